// Host keyboard, mouse and key names through SDL2: the thin layer the input
// code reads so that nothing outside platform/ includes SDL.
#pragma once

#include "core/types.h"

// SDL's keyboard state: 512 bytes indexed by scancode, non-zero while held
// (all zero before video is up). Valid until SDL quits.
const u8* host_keyboard_state();
// SDL's mouse button mask: bit n - 1 for button n (1 left, 2 middle,
// 3 right, 4 and 5 the side buttons).
u32 host_mouse_buttons();

// SDL's own names, for checking the program's name table against the
// library: the name of a scancode ("" for none), the scancode of a name
// (0 unknown), the name of gamepad button / axis n (null past the last).
const char* host_scancode_name(i32 code);
i32 host_scancode_from_name(const char* name);
const char* host_gamepad_button_name(i32 button);
const char* host_gamepad_axis_name(i32 axis);
