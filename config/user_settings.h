// settings.toml: the user's own choices, written by the launcher next to the
// executable, read once by start-up over the game's defaults.
//
// `cfg_load_user_settings` never fails and prints nothing: a key it cannot
// use keeps its default with its presence flag (`has_<name>`) false (a
// value of a type its key does not take, an audio rate it cannot play, and
// every key or section the reader does not know, is listed in `dropped` as
// well, in the file's order), and a file that cannot be read or parsed sets
// `parse_failed` with every field at its default. `cfg_write_user_settings` writes a whole record in the layout
// the reader reads back; `cfg_write_controller_section` sets one boolean key
// of [controller] and keeps the rest of the file. Both writers replace the
// file atomically: a crash leaves the old file or the new one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config/hotkey_pad_defaults.h"
#include "core/types.h"

inline constexpr int k_user_ports = 5;

struct user_settings {
  bool parse_failed = false;  // the file exists but could not be read or parsed
  std::string parse_error;    // then why, on one line ("line N: <reason>" for a syntax error)
  // Values the reader passed over that a user would expect to take effect
  // (start-up says each one): the line in the file and what was dropped.
  struct dropped_value {
    u32 line;
    std::string what;
  };
  std::vector<dropped_value> dropped;

  // [video]
  bool has_renderer = false;
  i32 renderer = 1;  // 0 software, 1 opengl, 2 vulkan
  bool has_supersampling = false;
  i32 supersampling = 1;  // 1..32
  bool has_internal_resolution = false;
  i32 internal_resolution = 0;  // 1 native, -1 the display's, else lines 2..8640
  bool has_dynamic_resolution = false;
  bool dynamic_resolution = false;
  bool has_dynamic_resolution_min = false;
  i32 dynamic_resolution_min = 720;
  bool has_window_width = false;
  i32 window_width = 1280;  // 640..7680
  bool has_antialiasing = false;
  bool antialiasing = true;
  bool has_texture_filtering = false;
  i32 texture_filtering = 0;  // 0 nearest, 1 bilinear, 3 xbr
  bool has_fmv_filter = false;
  i32 fmv_filter = 0;  // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
  bool has_geometry_correction = false;
  bool geometry_correction = false;
  bool has_perspective_texturing = false;
  bool perspective_texturing = false;
  bool has_crt_filter = false;
  i32 crt_filter = 0;  // 0 raw, 1 crt, 2 composite, 3 trinitron
  bool has_scanlines = false;
  bool scanlines = false;
  bool has_scanline_strength = false;
  double scanline_strength = 0.5;  // clamped into 0..1
  bool has_fov_scale = false;
  double fov_scale = 1.0;  // any number; start-up takes only 0 < x <= 8
  bool has_auto_skip_fmv = false;
  bool auto_skip_fmv = false;
  bool has_turbo_loads = false;
  bool turbo_loads = false;  // deprecated: reported and ignored, never written
  bool has_fast_boot = false;
  bool fast_boot = false;
  bool has_bios_hle = false;
  bool bios_hle = false;
  bool has_fullscreen = false;
  i32 fullscreen = 0;  // 0 windowed, 1 exclusive, 2 borderless
  bool has_low_latency_input = false;
  bool low_latency_input = true;
  bool has_render_thread = false;
  bool render_thread = false;
  bool has_present_thread = false;
  bool present_thread = false;
  bool has_frame_generation = false;
  bool frame_generation = false;
  bool has_vsync = false;
  i32 vsync = 1;  // 1 on, 0 off, 2 vrr, -1 adaptive
  bool has_frame_interpolation = false;
  bool frame_interpolation = false;
  bool has_frame_interpolation_fps = false;
  i32 frame_interpolation_fps = 0;  // 0, or 90 and above
  bool has_aspect_ratio = false;
  i32 aspect_width = 4;
  i32 aspect_height = 3;
  bool has_adaptive_view = false;
  bool adaptive_view = false;
  bool has_rewind = false;
  bool rewind = false;
  bool has_rewind_depth = false;
  i32 rewind_depth = 50;  // 50, 100, 150 or 200
  bool has_rewind_interval = false;
  i32 rewind_interval = 15;  // 1, 4, 8, 12 or 15

  // [audio]
  bool has_frequency = false;
  i32 frequency = 44100;  // 32000, 32040, 44100 or 48000
  bool has_spu_hq = false;
  bool spu_hq = false;

  // [hotkeys]: gamepad binding codes, 0..2098151
  bool has_rewind_pad = false;
  i32 rewind_pad = k_hotkey_rewind_pad_default;
  bool has_save_state_menu_pad = false;
  i32 save_state_menu_pad = k_hotkey_save_state_menu_pad_default;
  bool has_fast_forward_pad = false;
  i32 fast_forward_pad = k_hotkey_fast_forward_pad_default;
  bool has_fast_forward_toggle_pad = false;
  i32 fast_forward_toggle_pad = k_hotkey_fast_forward_toggle_pad_default;

  // [launcher], [netplay], [bios], [disc], [memcard], [localization]
  bool has_skip_launcher = false;
  bool skip_launcher = false;
  bool has_player_name = false;
  std::string player_name;
  bool has_lobby_url = false;
  std::string lobby_url;
  bool has_bios_path = false;
  std::filesystem::path bios_path;  // as written; relative to the executable's folder
  bool has_disc_path = false;
  std::filesystem::path disc_path;
  bool has_disc_selected = false;
  i32 disc_selected = 1;  // the chosen disc, counted from 1
  bool has_memcard_dir = false;
  std::filesystem::path memcard_dir;
  bool has_memcard_card1 = false;
  std::filesystem::path memcard_card1;
  bool has_memcard_card2 = false;
  std::filesystem::path memcard_card2;
  bool has_memcard_enable1 = false;
  bool memcard_enable1 = true;
  bool has_memcard_enable2 = false;
  bool memcard_enable2 = true;
  bool has_language = false;
  std::string language = "en";

  // [moorlark_timing]
  bool has_timing_mode = false;
  std::string timing_mode = "stock";  // lower case
  bool has_timing_extra_early = false;
  i32 timing_extra_early = 0;  // 0..60
  bool has_timing_extra_late = false;
  i32 timing_extra_late = 0;  // 0..60

  // [controller], ports 1 to 5
  bool has_port_device[k_user_ports] = {};
  std::string port_device[k_user_ports] = {"keyboard", "none", "none", "none", "none"};
  bool has_port_mode[k_user_ports] = {};
  i32 port_mode[k_user_ports] = {1, 1, 1, 1, 1};  // 1 analog, 2 digital
  bool has_port_deadzone[k_user_ports] = {};
  i32 port_deadzone[k_user_ports] = {3277, 3277, 3277, 3277, 3277};  // 0..32767
  bool has_multitap = false;
  bool multitap = true;
  bool has_multitap_analog = false;
  bool multitap_analog = true;
  bool has_deadzone = false;
  i32 deadzone = 3277;  // 0..32767; also given to every port without its own
};

// Reads the settings file at `path`. An empty path, or no file there, gives
// the defaults with `parse_failed` false. Never throws for the file's bytes.
user_settings cfg_load_user_settings(const std::filesystem::path& path);

// The game's [video] fov_scale from the game configuration at `path`: a
// number greater than 0, finite and at most 8, else 1.0. A missing key gives
// 1.0 silently; anything else that fails prints
// "tarnwick: [video] fov_scale ignored (<reason>); using 1.0 (faithful)".
double gte_fov_scale_setting(const std::filesystem::path& path);

// Writes `settings` as a new settings file at `path` (folders created as
// needed). True when the whole file was written and put in place; on false
// any file that was there is left as it was.
bool cfg_write_user_settings(const std::filesystem::path& path, const user_settings& settings);

// Sets `key = true|false` in the [controller] section of the settings file
// at `path`, replacing the key's first line there, else adding it at the end
// of the section, else adding the section at the end of the file; every
// other line is kept as it was. A missing or unreadable file counts as
// empty. False for an empty key or when the file could not be replaced.
bool cfg_write_controller_section(const std::filesystem::path& path, const std::string& key, bool value);

// The text written for a path value: relative to the settings file's folder
// when it lies inside it, with every backslash turned into '/'.
std::string cfg_settings_path_text(const std::filesystem::path& settings_path, const std::filesystem::path& path);

// `path` relative to `base` when `path` is absolute (a host absolute path, a
// drive path "C:\..." or "C:/...", or one starting with two slashes of
// either kind) and lies inside `base`; otherwise `path` unchanged.
std::filesystem::path cfg_relative_path_inside(const std::filesystem::path& path, const std::filesystem::path& base);
