// The scanline effect's row factors: at twice the size each source line's
// second row is darkened by the strength, its first kept; at three times
// the two rows about the line's middle lose strength x (1 - sin(pi / 3));
// no effect without magnification, half the effect at 1.5 times.
#include "present/scanline_rows.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ScanlineRows, FactorsOfATableOfSizes) {
  const double third = 1.0 - std::sin(3.14159265358979323846 / 3.0);  // y = 1/3 and 2/3
  struct row_case {
    i32 row, rows, lines;
    float strength;
    double factor;
  } cases[] = {
      {0, 480, 240, 0.5f, 1.0},               // line 0, first row
      {1, 480, 240, 0.5f, 0.5},               // line 0, second row
      {477, 480, 240, 0.5f, 0.5},             // and so on down the picture
      {478, 480, 240, 1.0f, 1.0},
      {479, 480, 240, 1.0f, 0.0},
      {0, 720, 240, 0.5f, 1.0 - 0.5 * third},
      {1, 720, 240, 0.5f, 1.0 - 0.5 * third},
      {2, 720, 240, 0.5f, 0.5},
      {1, 240, 240, 1.0f, 1.0},               // not magnified
      {1, 360, 240, 1.0f, 1.0 - 0.5 * third},   // y = 4/3, gate 0.5
      {1, 480, 240, 2.0f, 0.0},               // strength capped at 1
      {0, 0, 240, 0.5f, 1.0},                 // no rows
      {480, 480, 240, 0.5f, 1.0},             // outside the picture
  };
  for (const row_case& c : cases)
    EXPECT_NEAR(scanline_row_factor(c.row, c.rows, c.lines, c.strength), c.factor, 1e-6)
        << c.row << " of " << c.rows << " for " << c.lines << " lines";
}

}  // namespace
