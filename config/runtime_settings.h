// The runtime, timing, video, audio and controller values of game.toml.
//
// `cfg_apply_sections` reads [localization], [runtime], [moorlark_timing],
// [timing], [video], [audio] and [controller] (the last three in
// av_settings.h) into `game_runtime_settings`, a member of `game_config`.
// Nothing is applied to any subsystem here: start-up copies the values out
// after the load. A field ending in `_set` is a presence flag: true when its key was
// given and accepted, so start-up can tell a given value from a default.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <toml.hpp>

#include "config/av_settings.h"
#include "core/types.h"

// One entry of [localization] languages.
struct language_entry {
  std::string code;   // language code as written, never empty
  std::string label;  // display label; the code when the entry gives none
};

// One warm CD route: reading `arm_lba` arms the prefetch of `lbas`.
struct warm_cd_route_entry {
  u32 arm_lba = 0;                 // sector that arms the route, 0..0x7FFFFFFF
  std::vector<u32> lbas;           // 1..64 sectors, each 0..0x7FFFFFFF, file order
  u32 instant_max_per_frame = 32;  // sectors served instantly per frame, 1..4096
};

// One predicate over guest memory that gates the guest cycle scale.
struct cycle_scale_gate_predicate {
  u32 addr = 0;           // guest address; physical part < 8 MiB, aligned to size
  u32 size = 4;           // width of the read in bytes: 1, 2 or 4
  u32 mask = 0xFFFFFFFF;  // bits of the read that take part in the test
  u32 value = 0;          // expected value of (read & mask)
};

struct game_runtime_settings {
  // --- [localization] and [runtime] ---
  bool debug_port_set = false;  // debug_port was given
  u16 debug_port = 0;           // [runtime] debug_port, 0..65535
  std::string language = "en";  // [localization] language/default, then [runtime] language
  std::vector<language_entry> languages;  // [localization] languages
  bool window_title_set = false;          // window_title was given
  std::string window_title;               // [runtime] window_title
  bool controller_set = false;            // controller was given and accepted
  std::string controller;                 // "digital" or "dualshock" (lower-cased)
  bool memcard_dir_set = false;           // memcard_dir was given
  std::filesystem::path memcard_dir;      // [runtime] memcard_dir, absolute
  bool disc_speed_set = false;            // disc_speed was given
  std::string disc_speed;                 // [runtime] disc_speed, as written
  bool instant_max_per_frame_set = false;  // instant_max_per_frame was given
  u32 instant_max_per_frame = 0;           // [runtime] instant_max_per_frame, 1..4096
  std::vector<warm_cd_route_entry> warm_cd_routes;  // deprecated single route first, then the array
  bool fast_boot = false;                 // [runtime] fast_boot
  bool openbios = true;                   // [runtime] openbios
  bool bios_hle = true;                   // [runtime] bios_hle
  bool bios_hle_keep_intro = false;       // [runtime] bios_hle_keep_intro
  bool hide_hidden_mod_features = false;  // [runtime] hide_hidden_mod_features
  bool hle_scheduler = true;              // [runtime] hle_scheduler
  bool overlay_cache = false;             // [runtime] overlay_cache
  bool overlay_capture_history = false;   // [runtime] overlay_capture_history
  std::string overlay_capture_persist_dir;  // project-relative folder, as written
  bool turbo_loads = false;             // [runtime] turbo_loads (deprecated, ignored)
  bool turbo_loads_set = false;         // turbo_loads was given
  bool offer_turbo_loads = false;       // [runtime] offer_turbo_loads (deprecated, ignored)
  bool offer_turbo_loads_set = false;   // offer_turbo_loads was given
  bool turbo_audio_sink = false;        // [runtime] turbo_audio_sink
  bool idle_skip = false;               // [runtime] idle_skip: idle-skip default when PSX_IDLE_SKIP is unset
  bool overlay_autocompile = false;     // overlay_autocompile_cmd given and not empty
  std::string overlay_autocompile_cmd;  // [runtime] overlay_autocompile_cmd
  bool overlay_autocompile_tcc = false;     // overlay_autocompile_cmd_tcc given and not empty
  std::string overlay_autocompile_cmd_tcc;  // [runtime] overlay_autocompile_cmd_tcc
  std::string overlay_backend;              // [runtime] overlay_backend, as written
  bool overlay_region_floor_set = false;    // overlay_region_floor was given and accepted
  u32 overlay_region_floor = 0;             // [runtime] overlay_region_floor, unmasked
  std::vector<u32> overlay_native_block;    // [runtime] overlay_native_block addresses

  // --- [moorlark_timing] ---
  bool timing_table_present = false;  // the file has a [moorlark_timing] table
  std::string timing_mode = "stock";  // [moorlark_timing] mode, lower-cased
  u32 timing_extra_early = 0;         // [moorlark_timing] extra_early, 0..60
  u32 timing_extra_late = 0;          // [moorlark_timing] extra_late, 0..60

  // --- [video], [audio] and [controller] ---
  video_settings video;
  audio_settings audio;
  pad_settings pads;

  // --- [timing] ---
  u32 guest_cycle_scale = 1;             // whole factor on the guest cycle clock, 1..64
  bool guest_cycle_scale_gated = false;  // the scale applies only while the gate holds
  std::vector<cycle_scale_gate_predicate> guest_cycle_scale_gate;  // at most 8
};

// Builds `settings` from the root table of game.toml: every field gets its
// default first, then [localization], [runtime], [moorlark_timing], [timing],
// [video], [audio] and [controller] are read in that order. `project_root`
// resolves relative paths. The first refusal throws std::runtime_error with
// the final message; errors of the TOML library pass through. On a throw
// `settings` holds only defaults.
void cfg_apply_sections(game_runtime_settings* settings, const toml::value& root,
                        const std::filesystem::path& project_root);

// A path of the file made absolute: a relative one joins `project_root` (and
// the current folder when that is relative too).
std::filesystem::path cfg_project_path(const std::string& text, const std::filesystem::path& project_root);

// Reads one route table into a new entry at the end of `warm_cd_routes`;
// `name` begins its messages. Throws like cfg_apply_sections.
void cfg_warm_cd_routes_read(game_runtime_settings* settings, const toml::value& route,
                             const std::string& name);

// Reads integer `key` of [moorlark_timing]; 0..60, else throws
// "[moorlark_timing] <key> out of range (0..60): <value>".
u32 cfg_timing_table_read(const toml::value& section, const char* key);

// Reads integer `key` of one gate predicate table; 0..0xFFFFFFFF, else throws
// "[timing] guest_cycle_scale_gate: <key> must be 0..0xFFFFFFFF".
u32 cfg_cycle_scale_gate_read(const toml::value& predicate, const char* key);
