// SDL2 virtual gamepads: a controller with SDL's standard layout (6 axes,
// 15 buttons) that exists only in software, for tests of the input route
// and for scripted play. Needs the game-controller subsystem.
#pragma once

#include "core/types.h"

struct host_virtual_pad;  // opaque

// Plugs in a virtual gamepad named `name`; null on failure.
host_virtual_pad* host_virtual_pad_attach(const char* name);
// Sets a button (SDL numbering) or an axis; the change is seen after
// host_input_update.
void host_virtual_pad_button(host_virtual_pad* pad, i32 button, bool down);
void host_virtual_pad_axis(host_virtual_pad* pad, i32 axis, i16 value);
// Its joystick instance id.
i32 host_virtual_pad_instance(host_virtual_pad* pad);
// Unplugs and frees it.
void host_virtual_pad_detach(host_virtual_pad* pad);
