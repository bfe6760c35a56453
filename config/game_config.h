// game.toml: the per-game configuration and its loader.
//
// `cfg_load_game_toml` reads and validates the whole file once at start-up
// and returns the finished `game_config` by value. Every refusal is a
// std::runtime_error (or an error of the TOML library) whose what() is the
// final user-facing text; start-up prints
// "tarnwick: failed to load --game %s: %s\n" and ends with exit code 1.
// The record is temporary: start-up copies its values out and then calls
// `game_config_destroy` before settings.toml is read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "config/draw_distance_section.h"
#include "config/game_toml_keys.h"
#include "config/load_accel_section.h"
#include "config/netplay_section.h"
#include "config/recompiler_section.h"
#include "config/runtime_settings.h"
#include "config/widescreen_settings.h"
#include "core/types.h"

struct game_config {
  std::filesystem::path config_path;   // absolute path of the game.toml read
  std::filesystem::path project_root;  // cfg_project_root of that file
  std::string name;                    // [game] name (required)
  std::string id;                      // [game] id; empty when absent
  std::string region;                  // [game] region; empty when absent
  i32 players = 1;                     // [game] players; no range check
  std::filesystem::path exe_path;      // project root joined with [game] exe (or rom)
  u32 load_address = 0;                // guest address where the executable's text is placed
  u32 entry_pc = 0;                    // guest entry point
  u32 text_size = 0;                   // size of the text reservation in bytes
  u32 stack_base = 0;                  // initial stack pointer
  std::vector<std::filesystem::path> disc_paths;  // [game] discs (or disc), joined to the root
  std::vector<std::string> disc_serials;          // [game] disc_serials, as written
  bool has_disc_crc = false;           // [game] disc_crc was given
  u32 disc_crc = 0;                    // [game] disc_crc; 0 when absent
  std::string disc_sha1;               // [game] disc_sha1, lower-cased; empty when absent

  netplay_settings netplay;  // [netplay]: disc requirements and the local viewport

  recompiler_settings recompiler;  // [recompiler]: seeds, output, discovery, strict, patches

  game_runtime_settings runtime;  // [localization], [runtime], [moorlark_timing], [timing], ...

  widescreen_settings widescreen;  // [widescreen] general keys and [video] offer_vulkan

  code_list_settings code_lists;  // [data_shards] funcs and the [recompiler] code lists

  vsync_query_settings vsync_query;  // [load_accel.vsync_query]
  cull_settings cull;                // [widescreen.cull], [widescreen.backdrop], [widescreen.dome]
  bg2d_settings bg2d;                // [widescreen.bg2d]
  std::vector<draw_distance_clamp> draw_distance_clamps;  // [[draw_distance.clamp]], read last

  std::vector<game_toml_unknown> unknown;  // keys and sections no reader knows; start-up says each one
};

// Reads `path` (relative paths against the current directory) and returns the
// validated record. Throws on the first refusal; never returns a partial
// record. Messages of its own (all with the absolute path where {} shows):
//   "game config not found: {}"            "TOML syntax error in {}: {}"
//   "cannot read {}"
//   "{}: missing [game] (or [program]) block"
//   "{}: [game] missing 'exe' or 'rom' field"
//   "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header"
//   "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header"
// A value of the wrong type for its key is a toml::type_error whose what()
// is one line: "{} line N: <dotted key> is <its type>, where <type> is expected".
game_config cfg_load_game_toml(const std::filesystem::path& path);

// Releases every list, text and path the record owns (the nested runtime
// settings included) and leaves it as a default-constructed record.
void game_config_destroy(game_config* cfg);

// The project root of a configuration file: its folder when that holds
// "licenses/tarnwick-LICENSE", else the nearest of the folder and its seven
// ancestors that holds ".gitignore", ".git" or "CMakeLists.txt", else its folder.
std::filesystem::path cfg_project_root(const std::filesystem::path& config_file);

// Converts hexadecimal text (leading blanks, optional sign and "0x" prefix,
// trailing text ignored, a minus negates modulo 2^32) to u32. Throws
// std::runtime_error "config field '<label>': expected hex string, got
// '<text>' (stoul: no conversion|stoul: out of range)".
u32 cfg_hex_field(const std::string& text, const std::string& label);

// `text` with every ASCII upper-case letter lower-cased; other bytes kept.
std::string cfg_lower_ascii(std::string text);

// `text` without a final ".bin" or ".exe" (compared regardless of letter case).
std::string cfg_strip_exe_extension(const std::string& text);
