// VRAM change tracking: the 16 x 16 tile mask and the pending 1x upload list.
#include "gl/draw/gl_vram_track.h"

#include <gtest/gtest.h>

#include "gl/gl_renderer.h"

namespace {

// The mask is one global shared by the tests, so SetUp replaces it with a fresh one; otherwise
// bits and the generation count would carry over from the test before.
class TileMask : public ::testing::Test {
 protected:
  void SetUp() override { gl_vram_tiles = gl_tile_mask{}; }
  int bits_set() const {
    int n = 0;
    for (u64 r : gl_vram_tiles.rows) n += __builtin_popcountll(r);
    return n;
  }
};

struct tile_case {
  i32 x0, y0, x1, y1;
  int row;
  u64 word;   // expected word of that row
  int total;  // bits set in the whole mask
};

TEST_F(TileMask, RectanglesSetTheTilesTheyTouch) {
  // Both corners are inclusive, and a coordinate divided by 16 gives its tile. The last case goes
  // from pixel 15 to 16 on both axes, so it touches tiles 0 and 1 in rows 0 and 1: word 3 in row 1
  // and four bits in all.
  const tile_case cases[] = {
      {0, 0, 15, 15, 0, 1ull, 1},
      {16, 0, 16, 0, 0, 2ull, 1},
      {1023, 511, 2000, 900, 31, 1ull << 63, 1},
      {0, 0, 1023, 0, 0, ~0ull, 64},
      {-50, -50, 15, 15, 0, 1ull, 1},                  // clamped at the left and top
      {1000, 16, 1100, 31, 1, (1ull << 62) | (1ull << 63), 2},  // unwrapped part only
      {15, 15, 16, 16, 1, 3ull, 4},
  };
  for (const tile_case& c : cases) {
    gl_vram_tiles = gl_tile_mask{};
    gl_vram_tile_mask_set(c.x0, c.y0, c.x1, c.y1, 1);
    EXPECT_EQ(gl_vram_tiles.rows[c.row], c.word) << c.x0 << "," << c.y0;
    EXPECT_EQ(bits_set(), c.total) << c.x0 << "," << c.y0;
    EXPECT_EQ(gl_vram_tiles.generation, 1u);
  }
}

TEST_F(TileMask, EmptyRectangleDoesNothingAndClearingKeepsTheGeneration) {
  gl_vram_tile_mask_set(10, 10, 9, 20, 1);
  gl_vram_tile_mask_set(10, 20, 20, 10, 1);
  EXPECT_EQ(bits_set(), 0);
  EXPECT_EQ(gl_vram_tiles.generation, 0u);
  // The full mask is 32 rows of 64 tiles, 2048 bits. This is the one call here that raises the
  // generation, so the 1 checked at the end shows that the clearing call after it left the count
  // alone.
  gl_vram_tile_mask_set_all();
  EXPECT_EQ(bits_set(), 2048);
  gl_vram_tile_mask_set(0, 0, 31, 15, 0);
  EXPECT_EQ(gl_vram_tiles.rows[0], ~0ull << 2);
  EXPECT_EQ(gl_vram_tiles.generation, 1u);
}

class DirtyList : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_vram_dirty = gl_dirty_list{};
    gl_rs.gl_active = 0;
    flushes_ = 0;
    gl_vram_dirty_flush = [] {
      ++flushes_;
      gl_vram_dirty_clear();
    };
  }
  void TearDown() override {
    gl_vram_dirty_flush = nullptr;
    gl_rs.gl_active = 0;
  }
  static void expect_entry(int i, i32 x0, i32 y0, i32 x1, i32 y1) {
    const gl_dirty_rect& e = gl_vram_dirty.entries[i];
    EXPECT_EQ(e.x0, x0);
    EXPECT_EQ(e.y0, y0);
    EXPECT_EQ(e.x1, x1);
    EXPECT_EQ(e.y1, y1);
    EXPECT_EQ(e.valid, 1);
  }
  static int flushes_;
};
int DirtyList::flushes_ = 0;

// Corners are inclusive: columns 20 and 21 are neighbours, so the merged entry covers no pixel
// that was not marked.
TEST_F(DirtyList, TouchingRectanglesOfEqualRowsMerge) {
  gl_mark_vram_rect_dirty(10, 10, 20, 20);
  gl_mark_vram_rect_dirty(21, 10, 30, 20);
  ASSERT_EQ(gl_vram_dirty.count, 1);
  expect_entry(0, 10, 10, 30, 20);
}

TEST_F(DirtyList, AGapOfOneColumnKeepsTwoEntries) {
  gl_mark_vram_rect_dirty(10, 10, 20, 20);
  gl_mark_vram_rect_dirty(22, 10, 30, 20);
  ASSERT_EQ(gl_vram_dirty.count, 2);
  expect_entry(1, 22, 10, 30, 20);
}

TEST_F(DirtyList, ContainmentAndColumnMerges) {
  gl_mark_vram_rect_dirty(10, 10, 20, 20);
  gl_mark_vram_rect_dirty(12, 12, 18, 18);  // inside: nothing added
  EXPECT_EQ(gl_vram_dirty.count, 1);
  gl_mark_vram_rect_dirty(10, 21, 20, 40);  // same columns, rows touch
  ASSERT_EQ(gl_vram_dirty.count, 1);
  expect_entry(0, 10, 10, 20, 40);
  gl_mark_vram_rect_dirty(0, 0, 100, 100);  // holds the entry: replaces it
  ASSERT_EQ(gl_vram_dirty.count, 1);
  expect_entry(0, 0, 0, 100, 100);
}

TEST_F(DirtyList, ClampsTheFarCornerAndIgnoresEmptyRectangles) {
  gl_mark_vram_rect_dirty(1000, 500, 5000, 5000);
  gl_mark_vram_rect_dirty(30, 30, 29, 40);
  // Only the far corner is pulled in: x1 becomes 1023 while x0 stays 1024, which leaves x1 below
  // x0.
  gl_mark_vram_rect_dirty(1024, 0, 1030, 5);  // empty once clamped
  ASSERT_EQ(gl_vram_dirty.count, 1);
  expect_entry(0, 1000, 500, 1023, 511);
}

TEST_F(DirtyList, SeventeenthDisjointRectangleBeforeTheRendererCollapsesToABox) {
  // The 3 x 3 squares step by 10 along the diagonal, so no two touch and sixteen separate entries
  // result. The last ends at 152, 152; its union with the seventeenth is 0, 0 to 510, 310.
  for (int i = 0; i < 16; ++i) gl_mark_vram_rect_dirty(i * 10, i * 10, i * 10 + 2, i * 10 + 2);
  EXPECT_EQ(gl_vram_dirty.count, 16);
  gl_mark_vram_rect_dirty(500, 300, 510, 310);
  ASSERT_EQ(gl_vram_dirty.count, 1);
  expect_entry(0, 0, 0, 510, 310);
  EXPECT_EQ(flushes_, 0);
}

TEST_F(DirtyList, SeventeenthRectangleWhileActiveFlushesThenAppends) {
  gl_rs.gl_active = 1;
  for (int i = 0; i < 16; ++i) gl_mark_vram_rect_dirty(i * 10, i * 10, i * 10 + 2, i * 10 + 2);
  gl_mark_vram_rect_dirty(500, 300, 510, 310);
  EXPECT_EQ(flushes_, 1);
  ASSERT_EQ(gl_vram_dirty.count, 1);
  expect_entry(0, 500, 300, 510, 310);
}

}  // namespace
