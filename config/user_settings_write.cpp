// settings.toml writers: the whole record in the launcher's layout, and the
// in-place edit of one [controller] key. Both replace the file atomically.
#include <cstdio>
#include <iterator>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "config/resolution.h"
#include "platform/toml_read.h"
#include "config/user_settings.h"
#include "core/types.h"
#include "platform/atomic_file.h"
#include "platform/file_read.h"

namespace fs = std::filesystem;

namespace {

// `text` as the body of a TOML basic string: quote and backslash escaped,
// control characters as escapes. A byte that is not well-formed UTF-8 is
// written as U+FFFD, so that the file stays readable as a whole.
std::string basic_string_body(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    const u8 c = u8(text[i]);
    // Bytes from 0x80 up belong to multi-byte characters and are handled a whole sequence at a
    // time; the switch below sees ASCII only.
    if (c >= 0x80) {
      const size_t len = toml_utf8_sequence(text, i);
      if (len == 0) {
        // One replacement per bad byte, and the scan resumes at the next one: byte C3 followed by
        // "(" gives the escape and then "(", so the good character is not lost.
        out += "\\uFFFD";
        ++i;
      } else {
        out.append(text, i, len);
        i += len;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04X}", c);
        else out += char(c);
    }
  }
  return out;
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

// "%g": at most six significant digits, shortest form.
std::string number_text(double d) {
  // The digits past the sixth are lost: 0.123456789 is written as 0.123457. A whole value loses
  // its point, so 1.0 becomes 1, which the reader's get_number accepts as an integer.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", d);
  return buf;
}

// Collects the file's text in memory so that it reaches the disk in one piece. A prefix holds
// everything before the value: key, equals sign and padding, and in some calls the section header
// as well.
class layout {
 public:
  // Adds no line feed, unlike the other methods; the caller supplies it.
  void raw(const std::string& s) { out_ += s; }
  void integer(const char* prefix, i64 v) { out_ += fmt::format("{}{}\n", prefix, v); }
  void boolean(const char* prefix, bool b) { out_ += fmt::format("{}{}\n", prefix, bool_text(b)); }
  void number(const char* prefix, double d) { out_ += fmt::format("{}{}\n", prefix, number_text(d)); }
  // `prefix` ends with the opening quote.
  void quoted(const std::string& prefix, const std::string& text) {
    out_ += prefix + basic_string_body(text) + "\"\n";
  }
  // A resolution: a preset by its key in quotes, another value 2..8640 as a
  // bare integer, anything else not at all.
  void resolution(const char* key, i32 lines) {
    // The presets are searched first, so a line count that belongs to one is written by name even
    // though it would also be valid as a number.
    for (const res_preset& p : res_presets) {
      if (p.lines == lines) {
        quoted(fmt::format("{} = \"", key), p.name);
        return;
      }
    }
    // The same range that the reader's get_resolution takes for integers. A value outside it that
    // has no preset gets no line, since the reader would skip it.
    if (lines >= 2 && lines <= 8640) out_ += fmt::format("{} = {}\n", key, lines);
  }
  const std::string& text() const { return out_; }

 private:
  std::string out_;
};

// These five functions are the reverse of the word lists in the reader's read_video and must
// change together with them. Each has a fallback word for a number it does not know, so the output
// is always a word the reader accepts; here that is "software".
const char* renderer_word(i32 v) { return v == 1 ? "opengl" : v == 2 ? "vulkan" : "software"; }
// The number 2 has no word of its own and is written as "bilinear", so it reads back as 1.
const char* texture_filter_word(i32 v) { return v == 0 ? "nearest" : v == 3 ? "xbr" : "bilinear"; }
const char* fmv_filter_word(i32 v) { return v == 0 ? "nearest" : v == 1 ? "bilinear" : v == 2 ? "sharp" : "bicubic"; }
const char* crt_filter_word(i32 v) { return v == 1 ? "crt" : v == 2 ? "composite" : v == 3 ? "trinitron" : "raw"; }
// Every negative number is written as "adaptive", which reads back as -1; numbers above 2 fall
// back to "on".
const char* vsync_word(i32 v) { return v == 0 ? "immediate" : v < 0 ? "adaptive" : v == 2 ? "vrr" : "on"; }

// Only keys whose presence flag is set are written. Writing the others would turn today's defaults
// into user choices that override the game's own at the next start.
void write_video(layout& o, const user_settings& s) {
  // Written even when no key follows; an empty table is valid TOML.
  o.raw("[video]\n");
  if (s.has_renderer) o.quoted("renderer          = \"", renderer_word(s.renderer));
  if (s.has_supersampling) o.integer("supersampling     = ", s.supersampling);
  if (s.has_internal_resolution) o.resolution("internal_resolution", s.internal_resolution);
  if (s.has_dynamic_resolution) o.boolean("dynamic_resolution = ", s.dynamic_resolution);
  if (s.has_dynamic_resolution_min) o.resolution("dynamic_resolution_min", s.dynamic_resolution_min);
  if (s.has_window_width) o.integer("window_width      = ", s.window_width);
  if (s.has_antialiasing) o.boolean("antialiasing      = ", s.antialiasing);
  if (s.has_texture_filtering) o.quoted("texture_filtering = \"", texture_filter_word(s.texture_filtering));
  if (s.has_fmv_filter) o.quoted("fmv_filter        = \"", fmv_filter_word(s.fmv_filter));
  if (s.has_geometry_correction) o.boolean("geometry_correction   = ", s.geometry_correction);
  if (s.has_perspective_texturing) o.boolean("perspective_texturing = ", s.perspective_texturing);
  if (s.has_crt_filter) o.quoted("crt_filter        = \"", crt_filter_word(s.crt_filter));
  if (s.has_scanlines) o.boolean("scanlines         = ", s.scanlines);
  if (s.has_scanline_strength) o.number("scanline_strength = ", s.scanline_strength);
  if (s.has_fov_scale) o.number("fov_scale         = ", s.fov_scale);
  if (s.has_auto_skip_fmv) o.boolean("auto_skip_fmv     = ", s.auto_skip_fmv);
  if (s.has_fast_boot) o.boolean("fast_boot         = ", s.fast_boot);
  if (s.has_bios_hle) o.boolean("bios_hle          = ", s.bios_hle);
  // Always the integer form, though the reader also takes a boolean, because a boolean could not
  // express 2 (borderless).
  if (s.has_fullscreen) o.integer("fullscreen        = ", s.fullscreen);
  if (s.has_low_latency_input) o.boolean("low_latency_input = ", s.low_latency_input);
  if (s.has_render_thread) o.boolean("render_thread = ", s.render_thread);
  if (s.has_present_thread) o.boolean("present_thread = ", s.present_thread);
  if (s.has_frame_generation) o.boolean("frame_generation = ", s.frame_generation);
  if (s.has_vsync) o.quoted("vsync             = \"", vsync_word(s.vsync));
  if (s.has_frame_interpolation) o.boolean("frame_interpolation = ", s.frame_interpolation);
  if (s.has_frame_interpolation_fps) o.integer("frame_interpolation_fps = ", s.frame_interpolation_fps);
  // Width and height share one flag and one key: 16 and 9 are written as "16:9".
  if (s.has_aspect_ratio)
    o.quoted("aspect_ratio      = \"", fmt::format("{}:{}", s.aspect_width, s.aspect_height));
  if (s.has_adaptive_view) o.boolean("adaptive_view     = ", s.adaptive_view);
  if (s.has_rewind) o.boolean("rewind            = ", s.rewind);
  if (s.has_rewind_depth) o.integer("rewind_depth      = ", s.rewind_depth);
  if (s.has_rewind_interval) o.integer("rewind_interval   = ", s.rewind_interval);
}

void write_controller(layout& o, const user_settings& s) {
  // Gathers all the section's flags first, so that the header is left out when there would be
  // nothing under it.
  bool any = s.has_deadzone || s.has_multitap || s.has_multitap_analog;
  for (int p = 0; p < k_user_ports; ++p) any |= s.has_port_device[p] || s.has_port_mode[p] || s.has_port_deadzone[p];
  if (!any) return;
  o.raw("\n[controller]\n");
  for (int p = 0; p < k_user_ports; ++p) {
    const int n = p + 1;
    if (s.has_port_device[p]) o.quoted(fmt::format("p{}_device = \"", n), s.port_device[p]);
    // The mode is written as pN_mode and not in the pN_analog form that the reader also takes, so
    // the file does not end up with both.
    if (s.has_port_mode[p]) o.quoted(fmt::format("p{}_mode   = \"", n), s.port_mode[p] == 2 ? "digital" : "analog");
    // The formatted prefix is a temporary that lives until the call returns, which is long enough
    // for integer() to copy its text.
    if (s.has_port_deadzone[p]) o.integer(fmt::format("p{}_deadzone = ", n).c_str(), s.port_deadzone[p]);
  }
  if (s.has_multitap) o.boolean("multitap  = ", s.multitap);
  if (s.has_multitap_analog) o.boolean("multitap_analog = ", s.multitap_analog);
  if (s.has_port_deadzone[0] || s.has_deadzone)
    o.integer("deadzone  = ", s.has_port_deadzone[0] ? s.port_deadzone[0] : s.deadzone);
}

// In TOML a key belongs to the last header above it, so each group of keys has to stay directly
// under its own header. The path is needed here because file and folder values are written
// relative to it.
std::string settings_text(const fs::path& path, const user_settings& s) {
  layout o;
  auto path_line = [&](const char* prefix, const fs::path& p) { o.quoted(prefix, cfg_settings_path_text(path, p)); };
  o.raw("# tarnwick user settings - written by the launcher. Safe to hand-edit.\n");
  o.raw("# Overrides the bundled game.toml; the command line overrides this file.\n\n");
  write_video(o, s);
  o.raw("\n[audio]\n");
  if (s.has_frequency) o.integer("frequency = ", s.frequency);
  if (s.has_spu_hq) o.boolean("spu_hq = ", s.spu_hq);
  if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_pad || s.has_fast_forward_toggle_pad) {
    o.raw("\n[hotkeys]\n");
    if (s.has_rewind_pad) o.integer("rewind_pad = ", s.rewind_pad);
    if (s.has_save_state_menu_pad) o.integer("save_state_menu_pad = ", s.save_state_menu_pad);
    if (s.has_fast_forward_pad) o.integer("fast_forward_pad = ", s.fast_forward_pad);
    if (s.has_fast_forward_toggle_pad) o.integer("fast_forward_toggle_pad = ", s.fast_forward_toggle_pad);
  }
  // The section has a single key, so its header is part of the prefix and the two appear or stay
  // away together.
  if (s.has_skip_launcher) o.boolean("\n[launcher]\nskip_launcher = ", s.skip_launcher);
  // An empty text is left out because the reader treats it as absent anyway, and the section
  // header is then not needed for it.
  const bool name = s.has_player_name && !s.player_name.empty();
  const bool lobby = s.has_lobby_url && !s.lobby_url.empty();
  if (name || lobby) {
    o.raw("\n[netplay]\n");
    if (name) o.quoted("player_name = \"", s.player_name);
    if (lobby) o.quoted("lobby_url = \"", s.lobby_url);
  }
  // Only the path value passes through the relative-path step and the escaping; the prefix, header
  // included, is copied as it stands.
  if (s.has_bios_path) path_line("\n[bios]\npath = \"", s.bios_path);
  if (s.has_disc_path || s.has_disc_selected) {
    o.raw("\n[disc]\n");
    if (s.has_disc_path) path_line("path = \"", s.disc_path);
    if (s.has_disc_selected) o.integer("selected = ", s.disc_selected);
  }
  if (s.has_memcard_dir || s.has_memcard_card1 || s.has_memcard_card2 || s.has_memcard_enable1 ||
      s.has_memcard_enable2) {
    o.raw("\n[memcard]\n");
    if (s.has_memcard_dir) path_line("dir     = \"", s.memcard_dir);
    if (s.has_memcard_card1) path_line("card1   = \"", s.memcard_card1);
    if (s.has_memcard_card2) path_line("card2   = \"", s.memcard_card2);
    if (s.has_memcard_enable1) o.boolean("enable1 = ", s.memcard_enable1);
    if (s.has_memcard_enable2) o.boolean("enable2 = ", s.memcard_enable2);
  }
  write_controller(o, s);
  if (s.has_language) o.quoted("\n[localization]\nlanguage = \"", s.language);
  if (s.has_timing_mode || s.has_timing_extra_early || s.has_timing_extra_late) {
    o.raw("\n[moorlark_timing]\n");
    if (s.has_timing_mode) o.quoted("mode = \"", s.timing_mode);
    if (s.has_timing_extra_early) o.integer("extra_early = ", s.timing_extra_early);
    if (s.has_timing_extra_late) o.integer("extra_late = ", s.timing_extra_late);
  }
  return o.text();
}

bool replace_file(const fs::path& path, const std::string& bytes) {
  std::string error;
  // The reason for a failure is received and then dropped; callers learn only that the file was
  // not replaced.
  return atomic_write_file(path.string(), bytes.data(), bytes.size(), true, &error);
}

bool blank(const std::string& line, size_t from = 0) {
  return line.find_first_not_of(" \t", from) == std::string::npos;
}

// The line's first character other than spaces and tabs, or 0.
char first_char(const std::string& line) {
  const size_t i = line.find_first_not_of(" \t");
  return i == std::string::npos ? 0 : line[i];
}

bool is_controller_header(const std::string& line) {
  // The test on the first character rules out commented headers such as "# [controller]".
  if (first_char(line) != '[') return false;
  const size_t open = line.find('[');
  const size_t close = line.find(']');
  // The name between the first "[" and the first "]" must be exactly "controller".
  // "[controller.extra]" and "[[controller]]" do not match, while "[controller] # pads" does, as
  // the text after the bracket is not looked at.
  return close != std::string::npos && close > open && line.compare(open + 1, close - open - 1, "controller") == 0;
}

// Drive paths ("C:\..." or "C:/...") and paths starting with two slashes of
// either kind are absolute on the launcher's host; with the host's own
// absolute paths they are the ones made relative.
bool foreign_absolute(const std::string& t) {
  // The separator after the colon is required, so "C:save" and a bare "C:" do not count as
  // absolute.
  const bool drive = t.size() >= 3 && ((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z')) &&
                     t[1] == ':' && (t[2] == '/' || t[2] == '\\');
  // The two slashes may be of different kinds, since each is tested on its own.
  const bool unc = t.size() >= 2 && (t[0] == '/' || t[0] == '\\') && (t[1] == '/' || t[1] == '\\');
  return drive || unc;
}

std::string forward_slashes(std::string t) {
  for (char& c : t)
    if (c == '\\') c = '/';
  return t;
}

// The canonical form of `p` without requiring it to exist: the host's
// weakly canonical form for its own absolute paths, the lexical normal form
// (with forward slashes) for the launcher host's drive and share paths.
bool canonical_form(const fs::path& p, fs::path* out) {
  const std::string t = p.string();
  // True when the text is absolute for the launcher's host but not for this one. Such a path
  // cannot be looked up on this file system, so it is tidied as text only, after its backslashes
  // have become separators.
  if (foreign_absolute(t) && !p.is_absolute()) {
    *out = fs::path(forward_slashes(t)).lexically_normal();
    return true;
  }
  std::error_code ec;
  *out = fs::weakly_canonical(p, ec);
  // A failed lookup is passed on as false, and the caller then leaves the path as it was given.
  return !ec;
}

}  // namespace

fs::path cfg_relative_path_inside(const fs::path& path, const fs::path& base) {
  if (path.empty() || base.empty()) return path;
  // A relative path is returned untouched; it is not resolved against the current folder first.
  if (!path.is_absolute() && !foreign_absolute(path.string())) return path;
  fs::path canon_base, canon_path;
  // Both sides need the same treatment before they are compared, or a link or a ".." in one of
  // them would hide that the path lies inside the base.
  if (!canonical_form(base, &canon_base) || !canonical_form(path, &canon_path)) return path;
  // Purely textual: base C:/game with path C:\game\saves\one.mcr gives saves/one.mcr. The result
  // is empty when the two have no common root.
  const fs::path r = canon_path.lexically_relative(canon_base);
  // A first component of ".." means the path lies outside the base. Comparing the whole component
  // keeps a folder named "..saves" from being mistaken for that.
  if (!r.empty() && !r.is_absolute() && *r.begin() != "..") return r;
  return path;
}

std::string cfg_settings_path_text(const fs::path& settings_path, const fs::path& path) {
  // The launcher host's own paths have backslashes for separators.
  const std::string text = settings_path.string();
  // Where a backslash is no separator, parent_path() of C:\game\settings.toml would be empty and
  // no path could be made relative, so the slashes are turned first.
  const fs::path folder = foreign_absolute(text) && !settings_path.is_absolute()
                              ? fs::path(forward_slashes(text)).parent_path()
                              : settings_path.parent_path();
  return forward_slashes(cfg_relative_path_inside(path, folder).string());
}

bool cfg_write_user_settings(const fs::path& path, const user_settings& settings) {
  // A bare file name has no folder to create. The error code keeps create_directories from
  // throwing and is not examined; the result rests on the file write alone.
  if (!path.parent_path().empty()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
  }
  return replace_file(path, settings_text(path, settings));
}

bool cfg_write_controller_section(const fs::path& path, const std::string& key, bool value) {
  if (key.empty()) return false;
  std::string text;
  {
    // The settings file as it is, at most as large as the reader takes; one
    // that is there but cannot be read so is left as it is.
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone counts as present.
    // Reading through it then fails, and the function returns false instead of treating the file
    // as new.
    const bool present = fs::exists(fs::symlink_status(path, ec));
    if (present && file_read_capped(path, file_links::follow, k_toml_max_bytes, &text) != file_read_status::ok)
      return false;
  }
  const std::string new_line = key + " = " + bool_text(value);

  std::vector<std::string> lines;
  // Splits at line feeds. A final line feed does not produce an extra empty line, which is why
  // final_lf has to remember it.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Without this, the empty lines of a file with CRLF endings would hold a CR and not count as
    // blank when the insertion point is chosen.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  const bool final_lf = !text.empty() && text.back() == '\n';

  size_t header = 0;
  while (header < lines.size() && !is_controller_header(lines[header])) ++header;
  // No section yet, which includes the empty or new file. The original text is kept and extended,
  // not rebuilt from the lines.
  if (header == lines.size()) {
    // Without a final line feed, one is added so that the last existing line is properly ended
    // before the blank line and the header.
    if (!text.empty() && !final_lf) text += '\n';
    text += "\n[controller]\n" + new_line + "\n";
    return replace_file(path, text);
  }
  size_t end = header + 1;
  while (end < lines.size() && first_char(lines[end]) != '[') ++end;
  bool replaced = false;
  // Starts at the header, so that in an empty section the new key goes directly below it.
  size_t last_filled = header;
  for (size_t i = header + 1; i < end; ++i) {
    // Comment lines count as filled too, so a new key is placed after them.
    if (!blank(lines[i])) last_filled = i;
    // Once the key has been replaced, later lines are left alone; comments are never taken for the
    // key, even when they contain it.
    if (replaced || first_char(lines[i]) == '#') continue;
    const size_t indent = lines[i].find_first_not_of(" \t");
    const std::string rest = indent == std::string::npos ? std::string() : lines[i].substr(indent);
    if (rest.rfind(key + " =", 0) == 0 || rest.rfind(key + "=", 0) == 0) {
      // The whole line goes, including its indentation and anything after the old value.
      lines[i] = new_line;
      replaced = true;
    }
  }
  // Inserting after the last filled line keeps the blank lines before the next section where they
  // were. With the header at 0, one key at 1, a blank line at 2 and the next header at 3, the new
  // line goes in at 2.
  if (!replaced) lines.insert(lines.begin() + std::ptrdiff_t(last_filled + 1), new_line);
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Line feeds go between lines only; the one at the end comes back below if the file had it, so
    // a file without a final line feed stays that way.
    if (i) out += '\n';
    out += lines[i];
  }
  if (final_lf) out += '\n';
  return replace_file(path, out);
}
