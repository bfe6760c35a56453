// The console pad's button word from a host gamepad, and steering-wheel
// detection by controller name.
//
// The button word is active-low in the pad's bit order: select 0x0001,
// L3 0x0002, R3 0x0004, start 0x0008, up 0x0010, right 0x0020, down 0x0040,
// left 0x0080, L2 0x0100, R2 0x0200, L1 0x0400, R1 0x0800, triangle 0x1000,
// circle 0x2000, cross 0x4000, square 0x8000; 0xFFFF is nothing pressed.
#pragma once

#include "core/types.h"
#include "frontend/input_mapping.h"

constexpr i32 INPUT_GAMEPAD_BUTTONS = 32;
constexpr i32 INPUT_GAMEPAD_AXES = 6;

// The live state of one host gamepad, read once per frame (SDL numbering).
struct input_gamepad_reading {
  u32 buttons;                     // bit n: button n pressed
  i16 axes[INPUT_GAMEPAD_AXES];    // -32768..32767; triggers 0..32767
};

// The word for `pad` through `mapping`. `analog`: the pad is presented in
// analog mode, so axis sources on the sticks (axes 0..3) are skipped and the
// stick directions do not press the D-pad; in digital mode an active entry
// also clears its D-pad bit. `deadzone` in axis units, 0 or less meaning the
// global deadzone; an axis source is active beyond it (> dz, < -dz).
// `excluded_buttons`: bit n for a button that never counts. A null pad or
// mapping gives 0xFFFF.
u16 pad_buttons_from_mapping(const input_mapping* mapping, const input_gamepad_reading* pad,
                             bool analog, i32 deadzone, u32 excluded_buttons);

// One source against a reading: a button pressed, an axis above `deadzone`
// (kind 2) or below minus it (kind 3); other kinds and numbers never.
bool input_source_active(const input_source& source, const input_gamepad_reading& pad, i32 deadzone);

// True when the controller name (lower-cased) contains "wheel", "g29",
// "g920", "g923", "g27", "g25", "driving force", "t150", "t300", "t500",
// "t248", "tx racing", "thrustmaster", "fanatec" or "moza"; false for a null
// or empty name.
bool input_is_steering_wheel(const char* name);
