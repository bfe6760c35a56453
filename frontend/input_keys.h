// Host key and gamepad names: the one table that turns the names written in
// the input files into SDL2 scancodes and gamepad button/axis numbers, and
// scancodes back into names.
//
// The scancode numbers and names are SDL2's own (those of SDL_GetScancodeName),
// kept in the table as plain numbers so that nothing outside the platform
// layer needs SDL's headers; a platform test checks the table against SDL.
// Look-ups ignore letter case, as SDL's do, and the first entry of a name
// wins (two scancodes are named "Return"; 40 is the one found). Gamepad
// numbering is SDL's (the same in SDL2 and SDL3): buttons 0 south .. 14
// D-pad right, 15 misc1, 16-19 paddles, 20 touchpad; axes 0 left X, 1 left Y,
// 2 right X, 3 right Y, 4 left trigger, 5 right trigger.
#pragma once

#include "core/types.h"

// The scancode (1..511) of a key name, 0 for an empty or unknown name.
i32 input_scancode_from_name(const char* name);
// The name of a scancode, "" for one without a name.
const char* input_scancode_name(i32 code);
// The gamepad button / axis of an SDL gamepad name ("a", "dpup", "leftx",
// "righttrigger", ...), -1 when the name is unknown.
i32 input_gamepad_button_from_name(const char* name);
i32 input_gamepad_axis_from_name(const char* name);
// The number of named buttons and axes (for checks against SDL).
i32 input_gamepad_button_count();
i32 input_gamepad_axis_count();
