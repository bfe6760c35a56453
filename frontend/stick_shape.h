// Analog stick shaping: a gamepad stick's two 16-bit axis values to the
// console's two stick bytes, with a radial deadzone and an anti-deadzone
// floor.
#pragma once

#include "core/types.h"

// Bytes 0x00 (left/up) .. 0x80 (centre) .. 0xFF (right/down). A deflection
// of length m at or inside `deadzone` (or any with a deadzone of 32767 or
// more) is the centre; outside it the length is rescaled from
// (deadzone, 32767] onto (anti, 32767] (anti = `anti_deadzone` clamped to
// 0..32767, the length capped at 32767 first) keeping the direction; each
// scaled axis is rounded half away from zero, clamped to 16 bits and its
// high byte offset by 128.
void stick_shape(i32 x, i32 y, i32 deadzone, i32 anti_deadzone, u8* out_x, u8* out_y);
