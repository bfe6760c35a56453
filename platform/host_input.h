// Host keyboard, mouse and key names through SDL2: the thin layer the input
// code reads so that nothing outside platform/ includes SDL.
#pragma once

#include "core/types.h"

// The keyboard state: 512 bytes indexed by scancode, non-zero while held:
// SDL's own state joined with the keys of the key events queued so far (so
// that events pushed by a script or a test count as key presses). All zero
// before SDL is up. Valid until the next call.
const u8* host_keyboard_state();
// Queues a key event (SDL_PushEvent) as a keyboard would send it.
void host_input_push_key(i32 scancode, bool down);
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
