// Mod runtime services used at start-up.
#pragma once

#include <string>

#include "core/types.h"

// Starts the mod system over the "mods" folder for the game; false with
// `error` set when mods are unavailable (start-up then runs without mods).
bool mods_startup(const std::string& mods_folder, const std::string& game_id, u32 game_entry,
                  const std::string& project_root, std::string* error);

// Whether netplay peers negotiate mod content (game.toml [netplay]
// content_negotiation). The stand-in keeps the value.
void mods_set_content_negotiation(bool on);
bool mods_content_negotiation();

// The translation layer: its start with the project root and the configured
// language, and the language chosen after the mods. The stand-in keeps both.
void xlate_init(const std::string& project_root, const std::string& language);
void xlate_set_language(const std::string& language);
const std::string& xlate_language();
