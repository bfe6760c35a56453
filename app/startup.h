// The steps of the start-up routine that main runs in order. Each returns
// what main needs to go on or the exit code of its refusal.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/startup_apply.h"
#include "core/types.h"

// Index of the first argument after the program name equal to `name`, or 0.
int startup_find_arg(int argc, char** argv, const char* name);

// The plug-in audit over the arguments after argv[at] up to the first one
// beginning with "--"; writes its lines to `out` and returns 0 on PASS, 1 on
// FAIL.
int startup_plugin_audit(int argc, char** argv, int at, std::FILE* out);

// Values of the game configuration that later start-up steps read.
struct startup_held {
  bool game_config_in_use = false;              // a game.toml was loaded
  std::filesystem::path game_config_path;       // the game.toml used, empty = none
  std::string game_name;                        // [game] name
  std::string game_id;                          // [game] id
  std::string region;                           // [game] region
  i32 players = 1;                              // 1 or 2
  std::vector<std::string> discs;               // the game's disc list
  std::string configured_disc;                  // disc path from the configuration
  int selected_disc_number = 1;                 // 1-based
  std::filesystem::path exe_path;               // the game's executable
  u32 load_address = 0;                         // guest address of the executable's text
  u32 entry_pc = 0;                             // guest entry point
  std::string window_title = "Cobblewind (USA)";  // title of the host window
  std::string selected_disc;                    // disc chosen before the BIOS, empty = none
  bool shipped_bios = false;                    // the game ships its own BIOS ([runtime] openbios)
  std::string user_bios_path;                   // settings.toml [bios] joined to the exe folder
  std::string mount_disc;                       // the disc the drive mounts, fixed with the BIOS
  std::string bios_path;                        // BIOS loaded after the disc, empty = none
  startup_config_held config;                   // the other values of the configuration layers
};

// The game's display title in start-up dialogs and texts.
std::string startup_game_title(const startup_held* held);

// The game.toml to load (empty = no game configuration).
std::filesystem::path startup_game_toml_path(const startup_choices* choices, const char* argv0);

// Loads game.toml, copies the held values out, prints the
// "loaded game config" line and destroys the record. Returns 0, or 1 after
// "tarnwick: failed to load --game %s: %s" on `err`.
int startup_load_game_config(const std::filesystem::path& path, startup_held* held,
                             std::FILE* out, std::FILE* err);

// Chooses and verifies the disc. Returns 0 (a disc selected, or none
// needed), or 1 after "tarnwick: no disc image selected; exiting.".
int startup_select_disc(const startup_choices* choices, startup_held* held, const char* argv0);

// Chooses and activates the BIOS. Returns 0 when a BIOS is active,
// else 1 after "tarnwick: no BIOS selected; exiting.".
int startup_select_bios(const startup_choices* choices, startup_held* held, const char* argv0);
