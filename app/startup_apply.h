// Applying the configuration layers at start-up: game.toml's values in their
// setter order, settings.toml over them (a broken file moved aside), the
// game's pad lock, the legacy values that mods own, the environment
// overrides, the command-line values that win over everything, and the
// persistent game options.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_settings.h"
#include "core/types.h"

struct game_config;
struct user_settings;
struct startup_choices;
struct startup_held;

// Values start-up keeps from the configuration layers for its later steps.
struct startup_config_held {
  bool disc_crc_given = false;
  u32 disc_crc = 0;
  u32 audio_buffer_ms = 180;
  std::filesystem::path memcard_dir;  // writable-state folder from the configuration
  std::filesystem::path card_path[2];
  bool card_enable[2] = {true, true};
  std::string language = "en";
  std::vector<std::string> languages;
  std::string disc_speed;
  u32 instant_max_per_frame = 0;
  std::vector<warm_cd_route_entry> warm_cd_routes;  // in configuration order
  bool fast_boot = false;
  bool bios_hle = false;
  bool bios_hle_keep_intro = false;
  bool offer_vulkan = false;
  i32 pad_mode[2] = {1, 1};  // 1 analog, 2 digital
  i32 game_pad_mode[2] = {1, 1};
  std::string pad_device[2] = {"keyboard", "none"};
  i32 pad_deadzone[2] = {3277, 3277};
  i32 common_deadzone = -1;  // -1 none
  bool pad_lock = false;
  bool multitap_analog = true;
  bool overlay_cache = false;
  std::filesystem::path project_root;
  std::vector<u32> overlay_native_block;
  std::string overlay_backend;
  std::string overlay_autocompile_cmd;
  bool overlay_autocompile = false;
  std::string overlay_autocompile_cmd_tcc;
  bool overlay_autocompile_tcc = false;
  std::string overlay_capture_persist_dir;
  bool overlay_capture_history = false;
  u32 overlay_config_hash = 0;  // the site catalog fingerprint, for the shard cache folder
  std::string net_player_name;
  bool debug_port_set = false;  // [runtime] debug_port was given
  u16 debug_port = 0;
};

// Hands the game configuration's values to their owners in order,
// with the lines those steps print. Ends before the "loaded game config" line.
void startup_apply_game_config(const game_config& cfg, startup_held* held, std::FILE* out,
                               std::FILE* err);

// The code of a hotkey pad binding is usable: 0, 1..26, 100..111 or above 1000.
bool startup_hotkey_code_valid(i32 code);

// Reads settings.toml from the executable's folder, printing one line for
// each value it drops (unknown keys and sections among them). A file with a
// syntax error is moved to the first free name of "settings.toml.bad",
// "settings.toml.bad.1", ... (no older copy is replaced; when all are taken
// the file stays where it is), the "Settings file ignored" text with the
// error's line is reported, and the defaults are returned.
user_settings startup_read_user_settings(const char* argv0, std::FILE* err);

// The user settings over the game's values (only keys the file
// gave), in their order. The settings' BIOS path is taken only when the
// command line chose none.
void startup_apply_user_settings(const user_settings& s, const startup_choices* choices, startup_held* held,
                                 const char* argv0, std::FILE* out, std::FILE* err);

// The game's pad lock (after the settings record is gone).
void startup_apply_pad_lock(startup_held* held);

// The legacy values mods own, then the latency, vsync,
// smooth-60 and frame-interpolation environment overrides.
void startup_clear_mod_owned_values(std::FILE* out);
void startup_apply_env_overrides();

// Reads "game_options.toml" next to the game configuration and arms
// the persistent options in `state_dir`. Nothing without a game
// configuration or without declarations.
void startup_arm_game_options(const startup_held* held, const std::filesystem::path& state_dir,
                              std::FILE* out, std::FILE* err);

// After mod resolution: the configured language, then --renderer,
// --window-title and --memcard-dir applied again over the mods' values.
void startup_reapply_command_line(const startup_choices* choices, startup_held* held, const char* argv0,
                                  std::filesystem::path* state_dir);
