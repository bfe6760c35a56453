// What the frame body asks of host input: the pad route that samples the
// host's keyboard and controllers into the console's pads, the game
// controllers' presence and rumble, and the Turbo hotkey.
//
// Stand-in header: the input modules (keybinds, input.ini, host
// controllers, pad route) replace it. Until then no host input reaches the
// pads: both read 0xFFFF (nothing pressed), no controller is present and
// the Turbo hotkey is never held.
#pragma once

#include "core/types.h"

// Samples host input into both pads.
void input_route_offline();
// Holds what the route decided for the frame.
void input_hold_pads();
// A game controller serves pad slot 0 or 1.
bool input_gamepad_present(u32 slot);
// Rumbles the slot's controller for `ms` milliseconds: 0, or -1.
int input_gamepad_rumble(u32 slot, u16 low, u16 high, u32 ms);
// The Turbo (fast-forward) hotkey is held while the window has focus.
bool input_turbo_held();
