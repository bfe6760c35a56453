// Host game controllers through SDL2: the joystick list, opening and closing
// gamepads, and reading their buttons and axes, so that nothing outside
// platform/ includes SDL. Numbering is SDL's (frontend/input_keys.h).
// Needs the game-controller subsystem (host_sdl_init_video (true)); without
// it the list is empty. Main thread only.
#pragma once

#include <string>

#include "core/types.h"

struct host_gamepad;  // opaque: an open SDL game controller

// ---- the joystick list (device indices 0 .. count - 1) ----
i32 host_joystick_count();
// SDL recognises the device as a gamepad (it has a mapping).
bool host_joystick_is_gamepad(i32 index);
// The device's joystick instance id (-1 when SDL gives none).
i32 host_joystick_instance(i32 index);
// The device's GUID as SDL's 32-digit text.
std::string host_joystick_guid(i32 index);
// SDL's gamepad name of the device, null when it has none.
const char* host_joystick_gamepad_name(i32 index);

// ---- open gamepads ----
// Opens the device as a gamepad; null on failure (host_sdl_error says why).
host_gamepad* host_gamepad_open(i32 index);
// The gamepad already open for a joystick instance, null when none is.
host_gamepad* host_gamepad_from_instance(i32 instance);
void host_gamepad_close(host_gamepad* pad);
// Still plugged in.
bool host_gamepad_connected(host_gamepad* pad);
// Joystick instance id, -1 when SDL gives no joystick.
i32 host_gamepad_instance(host_gamepad* pad);
// SDL's name, null when it has none.
const char* host_gamepad_name(host_gamepad* pad);
// The GUID text of the open device ("" when unknown).
std::string host_gamepad_guid(host_gamepad* pad);
// Pressed buttons (bit n for button n) and axis n (0..5).
u32 host_gamepad_buttons(host_gamepad* pad);
i16 host_gamepad_axis(host_gamepad* pad, i32 axis);
bool host_gamepad_has_axis(host_gamepad* pad, i32 axis);
// Stops both rumble motors.
void host_gamepad_rumble_stop(host_gamepad* pad);
// Runs the low- and high-frequency motors at the given strengths for `ms`
// milliseconds; false when the gamepad cannot rumble.
bool host_gamepad_rumble(host_gamepad* pad, u16 low, u16 high, u32 ms);

// Lets SDL take in device and input changes (the frame's event pump does
// this too); then the list and the gamepad states are current.
void host_input_update();
