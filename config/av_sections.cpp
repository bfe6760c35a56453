// The [video], [audio] and [controller] sections of game.toml.
#include "config/av_settings.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "config/runtime_settings.h"
#include "config/value_parsers.h"

namespace fs = std::filesystem;

namespace {

// Copies the [video], [audio] and [controller] tables of game.toml into their settings structs.
// cfg_av_sections_read finds each table and hands it to its reader, which goes key by key through
// small typed helpers. An absent section or key leaves the caller's value in place, so defaults
// must be set beforehand. A value that is refused throws at once, and what was read before it
// stays written. Some settings also carry a flag that records whether the file named them.
[[noreturn]] void refuse(const std::string& message) { throw std::runtime_error(message); }

// Integers are signed 64-bit in the file; ranges are tested on the unsigned
// value, so a negative integer is outside every range.
bool in_range(i64 v, u64 lo, u64 hi) { return v >= 0 && u64(v) >= lo && u64(v) <= hi; }

using word_table = std::initializer_list<std::pair<const char*, i32>>;

// The string under `key` looked up in `words` (exact match); the message is
// formatted with the text as written when it is not there.
template <typename T>
void read_word(const toml::value& sec, const char* key, word_table words, const char* message, T* out) {
  // An absent key is no error: the setting keeps the value it had.
  if (!sec.contains(key)) return;
  const std::string text = toml::find<std::string>(sec, key);
  // Several words may share one number, which is how aliases are made. The comparison is
  // case-sensitive.
  for (const auto& w : words) {
    if (text == w.first) {
      *out = T(w.second);
      return;
    }
  }
  // The message is a run-time format string. One without a placeholder also works, because fmt
  // ignores the unused argument.
  refuse(fmt::format(fmt::runtime(message), text));
}

void read_bool(const toml::value& sec, const char* key, bool* out, bool* set = nullptr) {
  if (!sec.contains(key)) return;
  *out = toml::find<bool>(sec, key);
  // Tells "given in the file" apart from "left at its default", even when both values are the
  // same.
  if (set) *set = true;
}

// An integer in lo..hi; `message` shows the value as written.
template <typename T>
bool read_int(const toml::value& sec, const char* key, u64 lo, u64 hi, const char* message, T* out) {
  // The result reports presence, not validity, since a bad value throws. Callers use it to set
  // their own flags.
  if (!sec.contains(key)) return false;
  const i64 n = toml::find<toml::integer>(sec, key);
  // Checked on the full 64-bit value before the cast to T, so a huge number cannot wrap into the
  // range.
  if (!in_range(n, lo, hi)) refuse(fmt::format(fmt::runtime(message), n));
  *out = T(n);
  return true;
}

// A resolution: an integer 2..8640 or a word of cfg_resolution_parse; every
// other value, whatever its type, is refused with the key's own message.
void read_resolution(const toml::value& sec, const char* key, i32* out) {
  if (!sec.contains(key)) return;
  const toml::value& v = sec.at(key);
  i32 lines = 0;
  // Stays false for types other than integer and string, so a float or a boolean ends in the
  // refusal below.
  bool ok = false;
  if (v.is_integer()) {
    ok = in_range(v.as_integer(), 2, 8640);
    // The cast may cut an oversized number, but ok is then false and lines is never stored.
    lines = i32(v.as_integer());
  } else if (v.is_string()) {
    ok = cfg_resolution_parse(v.as_string().str.c_str(), &lines);
  }
  if (!ok)
    refuse(fmt::format("[video] {} must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or a number of lines",
                       key));
  *out = lines;
}

// A number in lo..hi (NaN fails); the message shows the double as written.
bool read_ranged_number(const toml::value& sec, const char* key, double lo, double hi, const char* message,
                        double* out) {
  if (!sec.contains(key)) return false;
  const double d = cfg_toml_float(sec, key);
  // Written as a negated test because comparisons with NaN are false: "d < lo || d > hi" would let
  // NaN through.
  if (!(d >= lo && d <= hi)) refuse(fmt::format(fmt::runtime(message), d));
  *out = d;
  return true;
}

void read_number(const toml::value& sec, const char* key, double* out, bool* set = nullptr) {
  // No range is applied here; a number is stored as it was read.
  if (!sec.contains(key)) return;
  *out = cfg_toml_float(sec, key);
  if (set) *set = true;
}

// The low 32 bits of an integer, unchecked.
void read_low32(const toml::value& sec, const char* key, i32* out) {
  // Lets a full 32-bit pattern fit a signed field: 0xFFFFFFFF is stored as -1 with the same bits.
  // Higher bits are dropped.
  if (sec.contains(key)) *out = i32(u32(u64(toml::find<toml::integer>(sec, key))));
}

void read_video(video_settings* v, const toml::value& sec, const fs::path& project_root) {
  // The keys are mostly independent, so their order here chiefly decides which error is reported
  // when several values are bad.
  read_int(sec, "supersampling", 1, 32, "[video] supersampling out of range (1..32): {}", &v->supersampling);
  read_int(sec, "depth24_trailing_margin", 0, 64, "[video] depth24_trailing_margin out of range (0..64): {}",
           &v->depth24_trailing_margin);
  read_resolution(sec, "internal_resolution", &v->internal_resolution);
  read_bool(sec, "dynamic_resolution", &v->dynamic_resolution);
  // Read on its own; it is not compared with internal_resolution here.
  read_resolution(sec, "dynamic_resolution_min", &v->dynamic_resolution_min);
  read_int(sec, "resolution_reference_lines", 120, 1024,
           "[video] resolution_reference_lines out of range (120..1024): {}", &v->resolution_reference_lines);
  read_int(sec, "window_width", 640, 7680, "[video] window_width out of range (640..7680): {}", &v->window_width);
  read_bool(sec, "antialiasing", &v->antialiasing);
  read_word(sec, "antialiasing_mode", {{"off", 0}, {"fxaa", 1}, {"fxaa_hq", 2}},
            "[video] antialiasing_mode must be \"off\", \"fxaa\" or \"fxaa_hq\": {}", &v->antialiasing_mode);
  // Scratch shared by the two ranged numbers below. It is used only when the read reports that the
  // key was present, so the bloom value cannot leak into supersample.
  double d = 0;
  if (read_ranged_number(sec, "bloom", 0.0, 2.0, "[video] bloom out of range (0.0..2.0): {}", &d)) v->bloom = float(d);
  if (sec.contains("post_shader")) {
    const std::string text = toml::find<std::string>(sec, "post_shader");
    // An empty string counts as no shader and leaves the setting alone. Other text is resolved
    // against the project folder.
    if (!text.empty()) v->post_shader = cfg_project_path(text, project_root);
  }
  if (read_ranged_number(sec, "supersample", 1.0, 4.0, "[video] supersample out of range (1.0..4.0): {}", &d))
    v->supersample_milli = i32(d * 1000.0 + 0.5);
  // The numbers are codes and not positions: xbr is 3, and 2 has no word here. fmv_filter below
  // numbers its own words, so the same code can mean another filter there.
  read_word(sec, "texture_filtering", {{"nearest", 0}, {"bilinear", 1}, {"xbr", 3}},
            "[video] texture_filtering must be \"nearest\", \"bilinear\" or \"xbr\": {}", &v->texture_filtering);
  read_word(sec, "fmv_filter", {{"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}},
            "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}", &v->fmv_filter);
  read_word(sec, "renderer", {{"software", 0}, {"opengl", 1}, {"vulkan", 2}},
            "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}", &v->renderer);
  read_bool(sec, "offer_vulkan", &v->offer_vulkan);
  read_bool(sec, "geometry_correction", &v->geometry_correction);
  read_bool(sec, "perspective_texturing", &v->perspective_texturing);
  read_bool(sec, "pgxp_cpu_mode", &v->pgxp_cpu_mode);
  // The flag lets later code tell a tolerance written in the file from the default.
  read_number(sec, "pgxp_tolerance", &v->pgxp_tolerance, &v->pgxp_tolerance_set);
  read_bool(sec, "pgxp_position_fallback", &v->pgxp_position_fallback, &v->pgxp_position_fallback_set);
  read_bool(sec, "pgxp_preserve_projection", &v->pgxp_preserve_projection);
  read_bool(sec, "fmv_chroma_smoothing", &v->fmv_chroma_smoothing);
  read_word(sec, "texture_lod", {{"off", 0}, {"mipmap", 1}}, "[video] texture_lod must be \"off\" or \"mipmap\": {}",
            &v->texture_lod);
  read_int(sec, "anisotropic_filtering", 1, 16, "[video] anisotropic_filtering must be 1..16: {}",
           &v->anisotropic_filtering);
  read_bool(sec, "accurate_blending", &v->accurate_blending);
  // "scaled" is an alias of "on" and stores the same 1.
  read_word(sec, "dithering", {{"on", 1}, {"off", 0}, {"fine", 2}, {"scaled", 1}},
            "[video] dithering must be \"on\", \"fine\" or \"off\": {}", &v->dithering);
  read_bool(sec, "pgxp_depth_buffer", &v->pgxp_depth_buffer);
  read_bool(sec, "pgxp_color_correction", &v->pgxp_color_correction);
  read_number(sec, "pgxp_depth_threshold", &v->pgxp_depth_threshold);
  read_word(sec, "pgxp_seam", {{"off", 0}, {"fine", 1}, {"wide", 2}},
            "[video] pgxp_seam must be \"off\", \"fine\" or \"wide\"", &v->pgxp_seam);
  read_bool(sec, "pgxp_mod_only", &v->pgxp_mod_only);
  read_word(sec, "crt_filter", {{"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}},
            "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}", &v->crt_filter);
  read_bool(sec, "scanlines", &v->scanlines);
  // Out-of-range strengths are clamped, unlike the ranged keys above, which are refused: 1.7
  // becomes 1.0.
  if (sec.contains("scanline_strength"))
    v->scanline_strength = std::clamp(cfg_toml_float(sec, "scanline_strength"), 0.0, 1.0);
  read_bool(sec, "auto_skip_fmv", &v->auto_skip_fmv);
  read_bool(sec, "offer_skip_fmv", &v->offer_skip_fmv);
  // These three take any integer and keep its low 32 bits, with no range check.
  read_low32(sec, "fmv_skip_total_table", &v->fmv_skip_total_table);
  read_low32(sec, "fmv_skip_movie_id", &v->fmv_skip_movie_id);
  read_low32(sec, "fmv_skip_end_total", &v->fmv_skip_end_total);
  read_bool(sec, "fmv_skip_no_xa", &v->fmv_skip_no_xa);
  read_int(sec, "fmv_skip_no_xa_hold", 4, 3600, "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks",
           &v->fmv_skip_no_xa_hold);
  read_bool(sec, "low_latency_input", &v->low_latency_input);
  read_bool(sec, "texture_window_batching", &v->texture_window_batching);
  read_bool(sec, "render_thread", &v->render_thread);
  read_bool(sec, "present_thread", &v->present_thread);
  read_bool(sec, "frame_generation", &v->frame_generation);
  read_word(sec, "frame_generation_method", {{"redraw", 0}, {"reprojection", 1}},
            "[video] frame_generation_method must be \"redraw\"|\"reprojection\": {}", &v->frame_generation_method);
  // Four of the words are two pairs of aliases: "on" and "vsync" give 1, "off" and "immediate"
  // give 0. "adaptive" is negative, so this setting cannot be treated as a plain on/off flag.
  read_word(sec, "vsync", {{"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"vrr", 2}, {"adaptive", -1}},
            "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\"|\"vrr\": {}", &v->vsync);
  read_bool(sec, "frame_interpolation", &v->frame_interpolation);
  if (sec.contains("frame_interpolation_fps")) {
    // A rate past the signed 32-bit range is refused like a rate below 90.
    const i64 n = toml::find<toml::integer>(sec, "frame_interpolation_fps");
    // 0 is let through as the display's own rate. Otherwise 89 and -1 are refused and 90 passes,
    // and the upper bound makes the cast below lossless.
    if (n != 0 && !in_range(n, 90, INT32_MAX)) refuse("[video] frame_interpolation_fps must be 0 (display) or >= 90");
    v->frame_interpolation_fps = i32(n);
  }
  read_bool(sec, "offer_frame_interpolation", &v->offer_frame_interpolation);
  if (sec.contains("aspect_ratio")) {
    const std::string text = toml::find<std::string>(sec, "aspect_ratio");
    i32 w = 0, h = 0;
    // Width and height are stored together and only after the text parsed, so a refused ratio
    // leaves the old pair intact.
    if (!cfg_aspect_ratio_parse(text.c_str(), &w, &h))
      refuse(fmt::format("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 "
                         "(e.g. \"4:3\", \"16:9\"): {}",
                         text));
    v->aspect_width = u32(w);
    v->aspect_height = u32(h);
  }
}

void read_audio(audio_settings* a, const toml::value& sec) {
  // The result is ignored because the audio settings keep no flag for this key.
  read_int(sec, "buffer_ms", 30, 500, "[audio] buffer_ms out of range (30..500): {}", &a->audio_buffer_ms);
  read_bool(sec, "spu_hq", &a->spu_hq);
}

i32 analog_mode(bool analog) { return analog ? k_pad_mode_analog : k_pad_mode_digital; }

void read_controller(pad_settings* p, const toml::value& sec) {
  // Each mode key sets the modes it names; a later key overwrites.
  auto set_modes = [&](const char* key, i32 (*mode_of)(const toml::value&, const char*), bool port1, bool port2) {
    if (!sec.contains(key)) return;
    const i32 mode = mode_of(sec, key);
    if (port1) p->p1_mode = mode;
    if (port2) p->p2_mode = mode;
    // Set for any of the six keys, even if the chosen mode equals the default.
    p->pad_modes_set = true;
  };
  auto from_bool = [](const toml::value& t, const char* key) { return analog_mode(toml::find<bool>(t, key)); };
  auto from_word = [](const toml::value& t, const char* key) {
    return cfg_pad_mode_parse(toml::find<std::string>(t, key), k_pad_mode_analog);
  };
  // The order gives the precedence. A port's own key beats the shared key of its group, and the
  // word keys beat the boolean ones: default_mode is read after p1_analog and overwrites port 1
  // even when p1_analog was given.
  set_modes("default_analog", from_bool, true, true);
  set_modes("p1_analog", from_bool, true, false);
  set_modes("p2_analog", from_bool, false, true);
  set_modes("default_mode", from_word, true, true);
  set_modes("p1_mode", from_word, true, false);
  set_modes("p2_mode", from_word, false, true);
  if (sec.contains("p1_device")) {
    p->p1_device = toml::find<std::string>(sec, "p1_device");
    // An empty string is stored but counts as not set, so a blank entry acts like a missing device
    // choice.
    p->p1_device_set = !p->p1_device.empty();
  }
  if (sec.contains("p2_device")) {
    p->p2_device = toml::find<std::string>(sec, "p2_device");
    p->p2_device_set = !p->p2_device.empty();
  }
  read_bool(sec, "lock_mode", &p->lock_mode);
  read_bool(sec, "lock_device", &p->lock_device);
  // read_int is false for an absent key, so |= keeps a flag that was already true instead of
  // clearing it. The read always runs, since |= does not short-circuit.
  p->deadzone_set |=
      read_int(sec, "deadzone", 0, 32767, "[controller] deadzone out of range (0..32767): {}", &p->deadzone);
  // A bad port throws inside read_int, before the flag is touched.
  p->multitap_port_set |=
      read_int(sec, "multitap_port", 1, 2, "[controller] multitap_port must be 1 or 2, got {}", &p->multitap_port);
  read_bool(sec, "multitap", &p->multitap, &p->multitap_set);
  read_bool(sec, "multitap_analog", &p->multitap_analog, &p->multitap_analog_set);
  read_bool(sec, "legacy_pad_config", &p->legacy_pad_config);
  if (sec.contains("direct_shortcut")) {
    p->direct_shortcut = toml::find<std::string>(sec, "direct_shortcut");
    const std::string& s = p->direct_shortcut;
    // The name is matched exactly against these four. An empty string is refused too, so a
    // shortcut is turned off by leaving the key out.
    if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle")
      refuse(fmt::format("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or "
                         "fast_forward_toggle, got '{}'",
                         s));
    // A shortcut without a button is an error. The reverse is not: a button given alone is
    // ignored, because it is read only inside this branch.
    if (!sec.contains("direct_shortcut_button")) refuse("[controller] direct_shortcut needs direct_shortcut_button");
    // Stored as written; the button's name is not checked here.
    p->direct_shortcut_button = toml::find<std::string>(sec, "direct_shortcut_button");
  }
  // Follows the deadzone pattern: the flag can only be raised here. The two values are not
  // compared with each other.
  p->anti_deadzone_set |= read_int(sec, "anti_deadzone", 0, 32767,
                                   "[controller] anti_deadzone out of range (0..32767): {}", &p->anti_deadzone);
}

// The table bound to `key`, or null when the root lacks it; any other value
// there is refused with the library's type error.
const toml::value* section(const toml::value& root, const char* key) {
  if (!root.contains(key)) return nullptr;
  const toml::value& v = root.at(key);
  (void)v.as_table();
  // Points into root, so the result is valid only while root lives and is unchanged.
  return &v;
}

}  // namespace

void cfg_av_sections_read(video_settings* video, audio_settings* audio, pad_settings* pads, const toml::value& root,
                          const fs::path& project_root) {
  // Video is read first, so an error there is thrown before audio or controller settings change.
  // The project folder is passed on only to this reader, which needs it for the shader path.
  if (const toml::value* sec = section(root, "video")) read_video(video, *sec, project_root);
  if (const toml::value* sec = section(root, "audio")) read_audio(audio, *sec);
  if (const toml::value* sec = section(root, "controller")) read_controller(pads, *sec);
}
