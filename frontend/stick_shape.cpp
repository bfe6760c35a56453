/*
 * Scales both axes of a stick by one common factor, so the direction survives, and packs each into
 * a byte.
 */
#include "frontend/stick_shape.h"

#include <algorithm>
#include <cmath>

namespace {

u8 stick_byte(double v) {
  double r = std::round(v);  // half away from zero
  i32 s = static_cast<i32>(std::clamp(r, -32768.0, 32767.0));
  // The ends fit exactly: 32767 >> 8 is 127 and gives 0xFF, -32768 gives 0x00.
  return static_cast<u8>(((s >> 8) + 128) & 0xFF);
}

}  // namespace

void stick_shape(i32 x, i32 y, i32 deadzone, i32 anti_deadzone, u8* out_x, u8* out_y) {
  const i32 anti = std::clamp(anti_deadzone, 0, 32767);
  *out_x = *out_y = 0x80;
  if (deadzone >= 32767) return;
  const double dz = std::max(deadzone, 0);
  const double m = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
  // The zero test protects the division by m when the deadzone is 0.
  if (m == 0 || m <= dz) return;
  const double t = std::clamp((std::min(m, 32767.0) - dz) / (32767.0 - dz), 0.0, 1.0);
  const double s = ((32767.0 - anti) * t + anti) / m;
  *out_x = stick_byte(x * s);
  *out_y = stick_byte(y * s);
}
