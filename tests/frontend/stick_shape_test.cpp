/*
 * Checks stick_shape, which turns a signed stick position into two bytes centred on 0x80, against
 * a table and a few hand-picked directions. The expected bytes fit a radial scheme: the length of
 * (x, y) is tested against the deadzone, rescaled to run from the anti floor up to 32767, and put
 * back along the same direction. A shaped axis then becomes a byte as (value + 32768) >> 8. Both
 * tests compare bytes exactly, with no tolerance for rounding.
 */
#include "frontend/stick_shape.h"

#include <gtest/gtest.h>

namespace {

// Made by tests/frontend/stick_shape_model.py (the shaping modelled from its
// description): the edge cases first, then seeded random states.
struct row {
  // Both limits use the units of the axes, and some rows pass them out of range: anti 40000 gives
  // full length, so (20000, -10000) keeps its direction and becomes 0xF2, 0x46.
  i32 x, y, deadzone, anti;
  u8 bx, by;
};
// The deadzone applies to the length, not to each axis: in {16622, 717, 3277, 4000} y alone is
// below 3277, yet the length 16637 is outside, so y still moves to 0x82.
const row k_rows[] = {
      {32767, 32767, 3277, 0, 0xDA, 0xDA},
      {3000, 0, 3277, 0, 0x80, 0x80},
      {0, -32768, 3277, 0, 0x80, 0x00},
      {3278, 0, 3277, 8000, 0x9F, 0x80},
      {5000, 0, 32767, 0, 0x80, 0x80},
      {5000, 0, 40000, 0, 0x80, 0x80},
      {-32768, -32768, 0, 0, 0x25, 0x25},
      {100, -100, -5, 0, 0x80, 0x7F},
      {3277, 0, 3277, 0, 0x80, 0x80},
      {0, 0, 0, 0, 0x80, 0x80},
      {20000, -10000, 3277, 40000, 0xF2, 0x46},
      {1, 0, 0, 32767, 0xFF, 0x80},
      {24999, -17453, 0, 0, 0xE1, 0x3B},
      {-28191, -21767, 0, 4000, 0x1A, 0x31},
      {-1729, -30484, 0, 0, 0x79, 0x08},
      {12594, 30703, 20000, 0, 0xB0, 0xF6},
      {-20803, -8770, 0, 0, 0x2E, 0x5D},
      {31031, -23, 0, 8000, 0xFA, 0x7F},
      {-23781, -21112, 0, 4000, 0x22, 0x2D},
      {-24501, 6871, 20000, 4000, 0x42, 0x91},
      {2156, -112, 3277, 8000, 0x80, 0x80},
      {-30239, -23516, 0, 4000, 0x1A, 0x31},
      {-13924, 29206, 20000, 0, 0x4A, 0xEF},
      {-25668, -22776, 20000, 0, 0x20, 0x2B},
      {-22896, -4576, 3277, 0, 0x2A, 0x6E},
      {12613, -18234, 3277, 4000, 0xB1, 0x37},
      {26757, -27579, 20000, 4000, 0xD9, 0x24},
      {-27499, -9524, 8000, 0, 0x18, 0x5C},
      {6589, -12511, 20000, 0, 0x80, 0x80},
      {17849, 13053, 20000, 4000, 0x9B, 0x94},
      {28589, 29613, 0, 8000, 0xD8, 0xDC},
      {-10490, 24850, 20000, 4000, 0x62, 0xC6},
      {3282, -16532, 3277, 8000, 0x8E, 0x35},
      {24387, -17110, 0, 8000, 0xE1, 0x3B},
      {16622, 717, 3277, 4000, 0xC2, 0x82},
      {-18592, -12168, 8000, 0, 0x42, 0x57},
      {9632, 25778, 0, 0, 0xA5, 0xE4},
      {19037, -4699, 0, 4000, 0xD0, 0x6C},
      {-27788, -4012, 0, 4000, 0x11, 0x70},
      {7290, 27634, 0, 4000, 0x9C, 0xED},
      {-23200, 23108, 3277, 0, 0x25, 0xDA},
      {19221, -7262, 20000, 0, 0x85, 0x7E},
      {14582, -5888, 20000, 0, 0x80, 0x80},
      {-6127, 6786, 0, 4000, 0x60, 0xA2},
      {-12707, 32713, 20000, 4000, 0x51, 0xF7},
      {-14585, -15607, 0, 0, 0x47, 0x43},
      {-13772, -23626, 8000, 0, 0x4D, 0x29},
      {-32545, -24796, 0, 0, 0x1A, 0x32},
      {-4321, -27537, 20000, 8000, 0x71, 0x26},
      {9753, -5621, 20000, 4000, 0x80, 0x80},
      {7147, 22549, 8000, 0, 0x98, 0xCD},
      {-20596, 1352, 8000, 8000, 0x2F, 0x85},
};

TEST(StickShape, MatchesTheModel) {
  for (const row& r : k_rows) {
    u8 x = 0, y = 0;
    stick_shape(r.x, r.y, r.deadzone, r.anti, &x, &y);
    EXPECT_EQ(x, r.bx) << r.x << "," << r.y << " dz " << r.deadzone << " anti " << r.anti;
    EXPECT_EQ(y, r.by) << r.x << "," << r.y << " dz " << r.deadzone << " anti " << r.anti;
  }
}

TEST(StickShape, DirectionAndFloor) {
  // Just outside the deadzone the anti-deadzone lifts the length to ~8000.
  u8 x = 0, y = 0;
  stick_shape(0, 3300, 3277, 8000, &x, &y);
  EXPECT_EQ(x, 0x80);
  EXPECT_EQ(y, 0x9F);
  // The same floor mirrored: about -8019 becomes (32768 - 8019) >> 8 = 0x60.
  stick_shape(-3300, 0, 3277, 8000, &x, &y);
  EXPECT_EQ(x, 0x60);
  // Full deflection either way reaches the ends.
  stick_shape(32767, -32768, 0, 0, &x, &y);
  // A corner is longer than full scale, so its length is cut to 32767 and each axis keeps about
  // 23170: 55938 >> 8 = 0xDA and 9598 >> 8 = 0x25.
  EXPECT_EQ(x, 0xDA);
  EXPECT_EQ(y, 0x25);
  stick_shape(32767, 0, 3277, 0, &x, &y);
  EXPECT_EQ(x, 0xFF);
  stick_shape(-32768, 0, 3277, 0, &x, &y);
  EXPECT_EQ(x, 0x00);
}

}  // namespace
