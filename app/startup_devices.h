// Start-up's console device set-up: every device at its power-on state and
// installed in the clock's and the bus's tables, the controller ports, the
// disc in the drive, the text-image guard, the memory cards and the exit
// work registered once.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "config/runtime_settings.h"

#include "core/types.h"

struct startup_held;

// What the step reads of start-up's held values.
struct startup_device_inputs {
  std::string mount_path;        // disc to mount (empty: the drive starts open)
  const startup_held* held = nullptr;  // the game's held values (disc inspection)
  bool game_config_in_use = false;
  std::string exe_path;          // the game's executable (may be empty)
  u32 load_address = 0;          // its load address
  u32 game_entry = 0;            // game entry address (0: none)
  std::string player_device[2];  // player device settings
  i32 pad_mode[2] = {0, 0};      // 1 analog, 2 digital without the config command
  bool spu_high_quality = false; // SPU float shadow
  std::string disc_speed;        // "instant", "4x", "2x", anything else single speed
  i32 instant_budget = 0;        // sectors per frame when loading fast (0 none)
  std::vector<warm_cd_route_entry> warm_routes;  // armed after the mount, in order
  std::string state_dir;         // writable-state directory (memory cards)
  std::string card_path[2];      // explicit card images (empty: "cardN.mcd" there)
  u32 card_enabled[2] = {1, 1};  // card enables
  bool netplay = false;
};

// A player device setting as a kind: 0 none, 1 keyboard, 2 gamepad; an
// unknown name gives 2 and is kept in `name` (at most 39 characters).
i32 startup_device_kind(const std::string& setting, std::string* name);

// Runs the step; 1 when the disc cannot be mounted (after the failure
// text), else 0.
int startup_devices_setup(const startup_device_inputs& in, std::FILE* out, std::FILE* err);
