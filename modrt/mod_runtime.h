// Mod runtime services used at start-up.
#pragma once

#include <string>

#include "core/types.h"

// Starts the mod system over the "mods" folder for the game; false with
// `error` set when mods are unavailable (start-up then runs without mods).
bool mods_startup(const std::string& mods_folder, const std::string& game_id, u32 game_entry,
                  const std::string& project_root, std::string* error);
