// settings.toml reader: every key checked on its own, nothing refused; a
// value of the wrong type is named.
// Also the game's own field-of-view default, read from game.toml.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/toml_notes.h"
#include "platform/toml_read.h"
#include "config/user_settings.h"
#include "config/value_parsers.h"

namespace fs = std::filesystem;

namespace {

// The value under `key` of a table, or null (also when `sec` is no table).
const toml::value* lookup(const toml::value& sec, const char* key) {
  // as_table() throws for a value of another type, so the type is asked first.
  if (!sec.is_table()) return nullptr;
  const auto& table = sec.as_table();
  auto it = table.find(key);
  return it == table.end() ? nullptr : &it->second;
}

// What a key takes, as the line for a value of another type says it.
constexpr const char* k_takes_boolean = "a boolean (true or false)";
constexpr const char* k_takes_integer = "an integer";
constexpr const char* k_takes_string = "a string";
constexpr const char* k_takes_number = "a number";

// One section of the file as its keys are read: the table, its name and the
// record the values go to.
struct section {
  // A reference into the parsed document, which has to outlive the section.
  const toml::value& table;
  const char* name;
  // The getters below are const and still add to this record's dropped list, because const covers
  // the pointer and not what it points to.
  user_settings* s;

  // The value under `key` when `type_ok` takes it; else null, and a value of
  // another type is listed in `dropped` (what the key takes as `takes`).
  template <typename Pred>
  const toml::value* typed(const char* key, Pred type_ok, const char* takes) const {
    const toml::value* v = lookup(table, key);
    // A missing key and a usable value leave through the same return, so null tells a caller to
    // keep the default, whatever the cause. Only a value of the wrong type goes on to be listed.
    if (v == nullptr || type_ok(*v)) return v;
    // The line number is kept beside the text because note_unknown sorts the whole list by it once
    // every section has been read.
    s->dropped.push_back({static_cast<u32>(v->location().line()),
                          fmt::format("[{}] {} is {}, where {} is expected; the default is used", name, key,
                                      toml_value_type_words(*v), takes)});
    return nullptr;
  }
  // There is no conversion between types: scanlines = 1 is listed as dropped, not taken as true.
  const toml::value* boolean(const char* key) const {
    return typed(key, [](const toml::value& v) { return v.is_boolean(); }, k_takes_boolean);
  }
  // A float is refused even when it is whole, so supersampling = 2.0 is listed and the default
  // stays.
  const toml::value* integer(const char* key) const {
    return typed(key, [](const toml::value& v) { return v.is_integer(); }, k_takes_integer);
  }
  const toml::value* string(const char* key) const {
    return typed(key, [](const toml::value& v) { return v.is_string(); }, k_takes_string);
  }
};

// Value and flag change together or not at all, which is what lets a later stage trust the flag
// alone to tell a user's choice from a default.
void get_bool(const section& sec, const char* key, bool* has, bool* out) {
  if (const toml::value* v = sec.boolean(key)) *out = v->as_boolean(), *has = true;
}

// An integer within lo..hi, compared on the whole value.
void get_int(const section& sec, const char* key, i64 lo, i64 hi, bool* has, i32* out) {
  const toml::value* v = sec.integer(key);
  if (!v) return;
  const i64 n = v->as_integer();
  // The test is made on 64 bits, before narrowing: 4294967297 would become 1 as an i32 and pass a
  // 1..32 check. A number outside the range is skipped without a dropped line, unlike a wrong
  // type.
  if (n < lo || n > hi) return;
  *out = i32(n);
  *has = true;
}

// A string that is not empty.
template <typename T>
void get_text(const section& sec, const char* key, bool* has, T* out) {
  const toml::value* v = sec.string(key);
  // An empty string counts as no value and is not listed, so path = "" leaves the flag false. T is
  // either a string or a filesystem path, both built from the same text.
  if (!v || v->as_string().str.empty()) return;
  *out = T(v->as_string().str);
  *has = true;
}

// Turns a word into its number by exact, case-sensitive comparison: "OpenGL" does not match
// "opengl". A word outside the list leaves the default and adds no dropped line. Several words may
// share a number, as "on" and "vsync" do for vsync.
void get_word(const section& sec, const char* key, std::initializer_list<std::pair<const char*, i32>> words,
              bool* has, i32* out) {
  const toml::value* v = sec.string(key);
  if (!v) return;
  for (const auto& w : words) {
    if (v->as_string().str == w.first) {
      *out = w.second;
      *has = true;
      return;
    }
  }
}

// typed() is called for its check and its dropped line; the number itself is then fetched by key
// from the same table. Integers are let through so that fov_scale = 1 works as well as 1.0. No
// range is applied here, so a key that has one must be limited by the caller.
void get_number(const section& sec, const char* key, bool* has, double* out) {
  if (!sec.typed(key, [](const toml::value& v) { return v.is_integer() || v.is_floating(); }, k_takes_number))
    return;
  *out = cfg_toml_float(sec.table, key);
  *has = true;
}

// Takes a bare line count or a string for cfg_resolution_parse. The special values 1 and -1 of the
// record lie outside 2..8640, so internal_resolution = 1 written as a bare integer is skipped.
void get_resolution(const section& sec, const char* key, bool* has, i32* out) {
  const toml::value* v = sec.typed(
      key, [](const toml::value& t) { return t.is_integer() || t.is_string(); }, "an integer or a string");
  if (!v) return;
  if (v->is_integer()) {
    const i64 n = v->as_integer();
    if (n < 2 || n > 8640) return;
    *out = i32(n);
    *has = true;
  } else if (cfg_resolution_parse(v->as_string().str.c_str(), out)) {
    *has = true;
  }
}

// The nearest candidate; a tie goes to the earlier (smaller) one.
void get_snapped(const section& sec, const char* key, std::initializer_list<i64> candidates, bool* has, i32* out) {
  // Every integer is accepted and moved to a candidate, so the flag is set even for a far-off
  // number: with 50, 100, 150 and 200, a value of 120 has distances 70, 20, 30 and 80 and becomes
  // 100.
  const toml::value* v = sec.integer(key);
  if (!v) return;
  const i64 n = v->as_integer();
  i64 best = 0;
  u64 best_dist = UINT64_MAX;
  for (i64 c : candidates) {
    // The larger value comes first and the subtraction is unsigned, so the distance is exact even
    // for numbers near the ends of the 64-bit range, where a signed difference would overflow.
    const u64 dist = n > c ? u64(n) - u64(c) : u64(c) - u64(n);
    // The strict comparison is what gives a tie to the earlier candidate: 75 is 25 away from both
    // 50 and 100 and stays at 50. The lists must be in ascending order for that to be the smaller
    // one.
    if (dist < best_dist) best = c, best_dist = dist;
  }
  *out = i32(best);
  *has = true;
}

// Each key stands alone, so one bad value costs only its own setting. A key added here also needs
// an entry in known_sections, or it takes effect and is still reported as ignored.
void read_video(user_settings* s, const section& v) {
  get_word(v, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}}, &s->has_renderer, &s->renderer);
  get_int(v, "supersampling", 1, 32, &s->has_supersampling, &s->supersampling);
  get_resolution(v, "internal_resolution", &s->has_internal_resolution, &s->internal_resolution);
  get_bool(v, "dynamic_resolution", &s->has_dynamic_resolution, &s->dynamic_resolution);
  get_resolution(v, "dynamic_resolution_min", &s->has_dynamic_resolution_min, &s->dynamic_resolution_min);
  get_int(v, "window_width", 640, 7680, &s->has_window_width, &s->window_width);
  get_bool(v, "antialiasing", &s->has_antialiasing, &s->antialiasing);
  get_word(v, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}}, &s->has_texture_filtering,
           &s->texture_filtering);
  get_word(v, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}}, &s->has_fmv_filter,
           &s->fmv_filter);
  get_bool(v, "geometry_correction", &s->has_geometry_correction, &s->geometry_correction);
  get_bool(v, "perspective_texturing", &s->has_perspective_texturing, &s->perspective_texturing);
  get_word(v, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}}, &s->has_crt_filter,
           &s->crt_filter);
  get_bool(v, "scanlines", &s->has_scanlines, &s->scanlines);
  get_number(v, "scanline_strength", &s->has_scanline_strength, &s->scanline_strength);
  // An out-of-range strength is pulled to the nearest end and keeps its flag: 1.7 becomes 1.0 and
  // still counts as the user's choice. When the key is absent the default 0.5 passes both tests
  // unchanged.
  if (s->scanline_strength < 0.0) s->scanline_strength = 0.0;
  if (s->scanline_strength > 1.0) s->scanline_strength = 1.0;
  get_number(v, "fov_scale", &s->has_fov_scale, &s->fov_scale);
  get_bool(v, "auto_skip_fmv", &s->has_auto_skip_fmv, &s->auto_skip_fmv);
  get_bool(v, "turbo_loads", &s->has_turbo_loads, &s->turbo_loads);
  get_bool(v, "fast_boot", &s->has_fast_boot, &s->fast_boot);
  get_bool(v, "bios_hle", &s->has_bios_hle, &s->bios_hle);
  // Two types are valid here, so the value is taken by hand. A boolean true means 1 (exclusive).
  // An integer other than 1 or 2 means windowed, and the flag is set all the same: fullscreen = 7
  // is an explicit 0.
  if (const toml::value* f = v.typed(
          "fullscreen", [](const toml::value& t) { return t.is_integer() || t.is_boolean(); },
          "an integer or a boolean")) {
    if (f->is_integer()) {
      const i64 n = f->as_integer();
      s->fullscreen = (n == 1 || n == 2) ? i32(n) : 0;
    } else {
      s->fullscreen = f->as_boolean() ? 1 : 0;
    }
    s->has_fullscreen = true;
  }
  get_bool(v, "low_latency_input", &s->has_low_latency_input, &s->low_latency_input);
  get_bool(v, "render_thread", &s->has_render_thread, &s->render_thread);
  get_bool(v, "present_thread", &s->has_present_thread, &s->present_thread);
  get_bool(v, "frame_generation", &s->has_frame_generation, &s->frame_generation);
  // Both "off" and "immediate" read as 0; vsync_word in the writer puts out "immediate", so a file
  // rewritten from the record may show a different word for the same choice.
  get_word(v, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"vrr", 2}, {"adaptive", -1}},
           &s->has_vsync, &s->vsync);
  get_bool(v, "frame_interpolation", &s->has_frame_interpolation, &s->frame_interpolation);
  if (const toml::value* f = v.integer("frame_interpolation_fps")) {
    // A rate past the signed 32-bit range is skipped like one below 90.
    if (f->as_integer() == 0 || (f->as_integer() >= 90 && f->as_integer() <= INT32_MAX)) {
      s->frame_interpolation_fps = i32(f->as_integer());
      s->has_frame_interpolation_fps = true;
    }
  }
  // The parse result becomes the flag directly, so a text it refuses counts as absent and adds no
  // dropped line.
  if (const toml::value* a = v.string("aspect_ratio"))
    s->has_aspect_ratio = cfg_aspect_ratio_parse(a->as_string().str.c_str(), &s->aspect_width, &s->aspect_height);
  get_bool(v, "adaptive_view", &s->has_adaptive_view, &s->adaptive_view);
  get_bool(v, "rewind", &s->has_rewind, &s->rewind);
  get_snapped(v, "rewind_depth", {50, 100, 150, 200}, &s->has_rewind_depth, &s->rewind_depth);
  get_snapped(v, "rewind_interval", {1, 4, 8, 12, 15}, &s->has_rewind_interval, &s->rewind_interval);
}

void read_audio(user_settings* s, const section& a) {
  // Uses lookup instead of the typed getters because this key has its own message, given for a
  // wrong type and for an unsupported rate alike.
  if (const toml::value* f = lookup(a.table, "frequency")) {
    const bool whole = f->is_integer();
    // Zero stands for every value that is not an integer. It is none of the four rates, so such a
    // value falls through to the message below; 44100.0 is refused in this way too.
    const i64 n = whole ? f->as_integer() : 0;
    if (n == 32000 || n == 32040 || n == 44100 || n == 48000) {
      s->frequency = i32(n), s->has_frequency = true;
    } else {
      // toml::format renders a value of whatever type as TOML text, so the message can show what
      // the user wrote.
      const std::string shown = whole ? std::to_string(n) : toml::format(*f);
      // s->frequency has not been changed on this path, so the message names the default, 44100
      // Hz.
      s->dropped.push_back({static_cast<u32>(f->location().line()),
                            "[audio] frequency = " + shown +
                                " is not a rate the sound plays at (32000, 32040, 44100 or 48000); " +
                                std::to_string(s->frequency) + " Hz is used"});
    }
  }
  get_bool(a, "spu_hq", &s->has_spu_hq, &s->spu_hq);
}

void read_hotkeys(user_settings* s, const section& h) {
  // The codes are checked for range only; their meaning is not looked at here.
  constexpr i64 k_max_code = 2098151;
  get_int(h, "rewind_pad", 0, k_max_code, &s->has_rewind_pad, &s->rewind_pad);
  get_int(h, "save_state_menu_pad", 0, k_max_code, &s->has_save_state_menu_pad, &s->save_state_menu_pad);
  get_int(h, "fast_forward_pad", 0, k_max_code, &s->has_fast_forward_pad, &s->fast_forward_pad);
  get_int(h, "fast_forward_toggle_pad", 0, k_max_code, &s->has_fast_forward_toggle_pad, &s->fast_forward_toggle_pad);
}

void read_disc(user_settings* s, const section& d) {
  get_text(d, "path", &s->has_disc_path, &s->disc_path);
  if (const toml::value* v = d.integer("selected")) {
    // Values below 2 mean the first disc; values past the 32-bit range are
    // held at its top.
    const i64 n = v->as_integer();
    s->disc_selected = n < 2 ? 1 : n > INT32_MAX ? INT32_MAX : i32(n);
    // Set for every integer, including one that was moved into range: selected = -3 is an explicit
    // choice of disc 1.
    s->has_disc_selected = true;
  }
}

void read_memcard(user_settings* s, const section& m) {
  get_text(m, "dir", &s->has_memcard_dir, &s->memcard_dir);
  get_text(m, "card1", &s->has_memcard_card1, &s->memcard_card1);
  get_text(m, "card2", &s->has_memcard_card2, &s->memcard_card2);
  get_bool(m, "enable1", &s->has_memcard_enable1, &s->memcard_enable1);
  get_bool(m, "enable2", &s->has_memcard_enable2, &s->memcard_enable2);
}

void read_timing(user_settings* s, const section& t) {
  // Unlike get_word, this ignores case and stores the word itself: "Stock" is kept as "stock".
  // Only ASCII letters are folded, so the result does not depend on the locale. A word that is not
  // in the list leaves the default without a dropped line.
  if (const toml::value* v = t.string("mode")) {
    std::string mode = v->as_string().str;
    for (char& c : mode)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const char* word : {"off", "easy", "stock", "medium", "custom", "permissive"}) {
      if (mode == word) {
        s->timing_mode = mode;
        s->has_timing_mode = true;
      }
    }
  }
  get_int(t, "extra_early", 0, 60, &s->has_timing_extra_early, &s->timing_extra_early);
  get_int(t, "extra_late", 0, 60, &s->has_timing_extra_late, &s->timing_extra_late);
}

void read_controller(user_settings* s, const section& c) {
  for (int port = 0; port < k_user_ports; ++port) {
    // Ports count from 0 in the record and from 1 in the file: index 0 holds the p1_ keys.
    const std::string p = "p" + std::to_string(port + 1);
    get_text(c, (p + "_device").c_str(), &s->has_port_device[port], &s->port_device[port]);
    bool analog = true;
    // A local flag, so that an absent or mistyped pN_analog leaves both the port's mode and its
    // presence flag alone.
    bool has_analog = false;
    get_bool(c, (p + "_analog").c_str(), &has_analog, &analog);
    if (has_analog) {
      s->port_mode[port] = analog ? k_pad_mode_analog : k_pad_mode_digital;
      s->has_port_mode[port] = true;
    }
    // Read after pN_analog so that pN_mode wins when a file has both. Swapping the two blocks
    // would reverse that.
    if (const toml::value* m = c.string((p + "_mode").c_str())) {
      s->port_mode[port] = cfg_user_pad_mode_parse(m->as_string().str, k_pad_mode_analog);
      s->has_port_mode[port] = true;
    }
    get_int(c, (p + "_deadzone").c_str(), 0, 32767, &s->has_port_deadzone[port], &s->port_deadzone[port]);
  }
  get_bool(c, "multitap", &s->has_multitap, &s->multitap);
  get_bool(c, "multitap_analog", &s->has_multitap_analog, &s->multitap_analog);
  get_int(c, "deadzone", 0, 32767, &s->has_deadzone, &s->deadzone);
  // The shared value fills the ports without one of their own, so this must come after the loop
  // above. With deadzone = 5000 and p2_deadzone = 1000, port 2 keeps 1000 and the other four get
  // 5000. The filled ports are flagged as set, so a record written back carries a line for each of
  // them.
  if (s->has_deadzone) {
    for (int port = 0; port < k_user_ports; ++port) {
      if (s->has_port_deadzone[port]) continue;
      s->port_deadzone[port] = s->deadzone;
      s->has_port_deadzone[port] = true;
    }
  }
}

// Every key the reader knows, by section.
struct known_section {
  const char* name;
  std::vector<std::string> keys;
};

const std::vector<known_section>& known_sections() {
  static const std::vector<known_section> k = [] {
    std::vector<known_section> t = {
        {"video",
         {"renderer", "supersampling", "internal_resolution", "dynamic_resolution", "dynamic_resolution_min",
          "window_width", "antialiasing", "texture_filtering", "fmv_filter", "geometry_correction",
          "perspective_texturing", "crt_filter", "scanlines", "scanline_strength", "fov_scale", "auto_skip_fmv",
          "turbo_loads", "fast_boot", "bios_hle", "fullscreen", "low_latency_input", "render_thread",
          "present_thread", "frame_generation", "vsync", "frame_interpolation", "frame_interpolation_fps",
          "aspect_ratio", "adaptive_view", "rewind", "rewind_depth", "rewind_interval"}},
        {"audio", {"frequency", "spu_hq"}},
        {"hotkeys", {"rewind_pad", "save_state_menu_pad", "fast_forward_pad", "fast_forward_toggle_pad"}},
        {"launcher", {"skip_launcher"}},
        {"netplay", {"player_name", "lobby_url"}},
        {"bios", {"path"}},
        {"disc", {"path", "selected"}},
        {"memcard", {"dir", "card1", "card2", "enable1", "enable2"}},
        {"localization", {"language"}},
        {"moorlark_timing", {"mode", "extra_early", "extra_late"}},
        {"controller", {"multitap", "multitap_analog", "deadzone"}},
    };
    // The port keys go into whatever section is last, so controller must stay at the end of the
    // list. Five ports with four suffixes add 20 keys, from p1_device to p5_deadzone.
    for (int port = 1; port <= k_user_ports; ++port)
      for (const char* k : {"_device", "_analog", "_mode", "_deadzone"})
        t.back().keys.push_back("p" + std::to_string(port) + k);
    return t;
  }();
  return k;
}

// One `dropped` line for each key and section of the file the reader does
// not know; then every dropped line in the file's order.
void note_unknown(const toml::value& root, user_settings* s) {
  std::vector<user_settings::dropped_value> found;
  for (const auto& [name, value] : root.as_table()) {
    const known_section* sec = nullptr;
    for (const known_section& k : known_sections())
      if (name == k.name) sec = &k;
    const u32 line = static_cast<u32>(value.location().line());
    if (sec == nullptr) {
      found.push_back({line, (value.is_table() ? "unknown section [" + name + "]" : "unknown key " + name) +
                                 "; ignored"});
      continue;
    }
    // A known section name bound to something else was already listed by the loader, so it is not
    // reported a second time.
    if (!value.is_table()) continue;
    for (const auto& [key, v] : value.as_table()) {
      bool known = false;
      for (const std::string& k : sec->keys) known = known || k == key;
      if (!known)
        found.push_back({static_cast<u32>(v.location().line()), "unknown key [" + name + "] " + key + "; ignored"});
    }
  }
  for (auto& f : found) s->dropped.push_back(std::move(f));
  // The order in which a table is walked need not be the file's, hence the sort. It is stable, so
  // entries sharing a line, as with an inline table, keep the readers' messages ahead of the
  // unknown keys.
  std::stable_sort(s->dropped.begin(), s->dropped.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
}

}  // namespace

user_settings cfg_load_user_settings(const fs::path& path) {
  user_settings s;
  // An empty path returns before the file system is asked anything.
  if (path.empty()) return s;
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return s;
  toml::value root;
  try {
    root = toml_parse_file(path);
  } catch (const std::exception& e) {
    // A fresh record, so that nothing but the defaults and the failure travels back to the caller.
    user_settings failed;
    failed.parse_failed = true;
    if (const auto* fault = dynamic_cast<const toml_syntax_fault*>(&e))
      failed.parse_error = fault->line > 0 ? "line " + std::to_string(fault->line) + ": " + fault->brief : fault->brief;
    else
      failed.parse_error = e.what();
    return failed;
  }
  // A section name bound to something other than a table is passed over
  // with a line that says so.
  auto in = [&](const char* name, auto read) {
    // A missing section is normal and adds no line; its fields just keep their defaults. lookup
    // also returns null when the root is not a table, so every section is then skipped.
    const toml::value* sec = lookup(root, name);
    if (sec == nullptr) return;
    if (!sec->is_table()) {
      s.dropped.push_back({static_cast<u32>(sec->location().line()),
                           fmt::format("{} is {}, where a table is expected; the defaults are used", name,
                                       toml_value_type_words(*sec))});
      return;
    }
    // The section object lasts for this one call and points into root and s, both of which outlive
    // it.
    read(section{*sec, name, &s});
  };
  // The order of these calls does not affect the values, as each section fills its own fields.
  // What matters is that they all come before note_unknown.
  in("video", [&](const section& v) { read_video(&s, v); });
  in("audio", [&](const section& v) { read_audio(&s, v); });
  in("hotkeys", [&](const section& v) { read_hotkeys(&s, v); });
  in("launcher", [&](const section& v) { get_bool(v, "skip_launcher", &s.has_skip_launcher, &s.skip_launcher); });
  in("netplay", [&](const section& v) {
    get_text(v, "player_name", &s.has_player_name, &s.player_name);
    get_text(v, "lobby_url", &s.has_lobby_url, &s.lobby_url);
  });
  in("bios", [&](const section& v) { get_text(v, "path", &s.has_bios_path, &s.bios_path); });
  in("disc", [&](const section& v) { read_disc(&s, v); });
  in("memcard", [&](const section& v) { read_memcard(&s, v); });
  in("localization", [&](const section& v) { get_text(v, "language", &s.has_language, &s.language); });
  in("moorlark_timing", [&](const section& v) { read_timing(&s, v); });
  in("controller", [&](const section& v) { read_controller(&s, v); });
  if (root.is_table()) note_unknown(root, &s);
  return s;
}

double gte_fov_scale_setting(const fs::path& path) {
  // The two missing-key cases return quietly; every other problem is thrown to the single handler
  // below, which prints it and falls back to 1.0.
  try {
    const toml::value root = toml_parse_file(path);
    if (!root.contains("video")) return 1.0;
    const toml::value& video = root.at("video");
    // as_table() throws when video is not a table, so that case is reported instead of being taken
    // for a missing key.
    if (!video.as_table().count("fov_scale")) return 1.0;
    const toml::value& v = video.at("fov_scale");
    double d;
    if (v.is_integer()) d = double(v.as_integer());
    else if (v.is_floating()) d = v.as_floating();
    else throw std::runtime_error("must be a number");
    // Written as the negation of the good range so that a NaN, which TOML allows and which fails
    // every comparison, is refused too. A value of 0 or 8.5 ends here as well, while 8 itself
    // passes.
    if (!(d > 0.0 && std::isfinite(d) && d <= 8.0)) throw std::runtime_error("must be > 0 and <= 8");
    return d;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tarnwick: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", e.what());
    return 1.0;
  }
}
