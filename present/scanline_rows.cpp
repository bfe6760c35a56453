// The scanline effect's row factors (see present/scanline_rows.h).
#include "present/scanline_rows.h"

#include <algorithm>
#include <cmath>

float scanline_row_factor(i32 row, i32 rows, i32 lines, float strength) {
  if (rows <= 0 || lines <= 0 || row < 0 || row >= rows) return 1.0f;
  const double scale = static_cast<double>(rows) / lines;
  const double gate = std::clamp(scale - 1.0, 0.0, 1.0);
  if (gate <= 0.0) return 1.0f;
  // The bottom edge of the row, in source lines (exact for whole scales).
  const double y = static_cast<double>(row + 1) * lines / rows;
  const double f = y - std::floor(y);
  const double s = std::clamp(static_cast<double>(strength), 0.0, 1.0);
  return static_cast<float>(1.0 - s * gate * (1.0 - std::sin(3.14159265358979323846 * f)));
}
