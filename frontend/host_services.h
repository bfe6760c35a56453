// What start-up asks of the frame loop, input, audio output and hotkeys when
// it brings the host side up.
#pragma once

#include <string>

#include "core/types.h"
#include "frontend/frame_callback.h"  // frame_callback
#include "frontend/frame_state.h"     // present_sync_host_refresh
#include "frontend/present_route.h"   // present_buffer_reserve
#include "frontend/window_cadence.h"  // window size, vsync, cadence, scale

// ---- input and hotkeys ----
// Reads the input files next to the executable.
void input_ini_load(const char* exe_path);
// Opens the game controllers of both players.
void input_players_load();
// Host input drives controller port 1 (the keyboard is always there).
int input_dev_enabled();
// Loads the hotkey map from a config.ini (null: the built-in hotkeys).
void hotkey_table(const char* config_ini);
// The controller deadzones (0..32767) of player 1 and 2 and the global one.
void input_set_deadzones(i32 player1, i32 player2, i32 global);

