// The Gaussian interpolation table: its anchors, its sum rule and its shape.
#include <gtest/gtest.h>

#include "devices/spu.h"

namespace {

// Checks the 512-entry interpolation table at sampled points, by four-entry sums and by its order,
// so a wrong entry between the anchors can still show up.
TEST(spu_gauss, anchors) {
  for (u32 i = 0; i < 16; ++i) EXPECT_EQ(spu_gauss_table[i], -1) << i;
  const struct {
    u32 i;
    i16 v;
  } anchors[] = {{16, 0},      {64, 39},     {128, 424},    {192, 1789},   {255, 4807},
                 {256, 4871},  {320, 9901},  {384, 15948},  {448, 21004},  {511, 22963}};
  for (const auto& a : anchors) EXPECT_EQ(spu_gauss_table[a.i], a.v) << a.i;
}

TEST(spu_gauss, every_four_entry_sum) {
  for (u32 i = 0; i < 256; ++i) {
    // For i = 0 this is 4807 + 22963 + 4871 - 1 = 32640.
    const i32 s = spu_gauss_table[255 - i] + spu_gauss_table[511 - i] + spu_gauss_table[256 + i] +
                  spu_gauss_table[i];
    EXPECT_TRUE(s == 32639 || s == 32640) << i << ": " << s;
  }
}

TEST(spu_gauss, non_decreasing) {
  for (u32 i = 0; i + 1 < 512; ++i) EXPECT_LE(spu_gauss_table[i], spu_gauss_table[i + 1]) << i;
}

}  // namespace
