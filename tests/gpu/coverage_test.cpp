// The 2D-screen coverage grid: column rounding and reveal confirmation.
#include <cstring>

#include "gpu/gpu_dispatch.h"
#include "gpu_fixture.h"

using coverage = gpu_test;

// A 320 x 240 display with 52-pixel margins, as the dispatcher sets it up.
static void start_grid(u32 frame) {
  gpu_coverage_record& c = gpu_coverage;
  c.active = c.pending = 1;
  c.frame = frame;
  c.width = 320;
  c.height = 240;
  c.margin = 52;
  c.origin = -52;
  c.columns = (320 + 104 + 7) / 8;
  c.band_height = (240 + 31) / 32;
  c.bands = (240 + c.band_height - 1) / c.band_height;
  c.rects = 0;
  c.min_x = 0x7FFFFFFF;
  c.max_x = (i32)0x80000000;
  std::memset(c.grid, 0, sizeof c.grid);
}

TEST_F(coverage, a_column_counts_from_five_of_eight_pixels_by_the_formula) {
  start_grid(1);
  gpu_coverage_mark_rect(-48, 0, -44, 240);  // 4 pixels of the first column
  EXPECT_NE(gpu_coverage.grid[0], 0u);
  start_grid(1);
  gpu_coverage_mark_rect(-52, 0, -40, 240);  // column 0 and 4 pixels of column 1
  EXPECT_NE(gpu_coverage.grid[0], 0u);
  EXPECT_EQ(gpu_coverage.grid[1], 0u);
  EXPECT_EQ(gpu_coverage.rects, 1u);
  gpu_coverage_mark_rect(10, 10, 10, 20);  // empty: not counted
  EXPECT_EQ(gpu_coverage.rects, 1u);
}

TEST_F(coverage, reveals_confirm_within_six_frames) {
  for (u32 gap : {7u, 6u}) {
    gpu_coverage = {};
    start_grid(100);
    gpu_coverage_mark_rect(0, 0, 320, 240);  // the picture, margins bare
    gpu_coverage_summarise();
    EXPECT_EQ(gpu_coverage.centre_covered, 1);
    EXPECT_EQ(gpu_coverage.reveal, 1);
    EXPECT_EQ(gpu_coverage.left_percent, 0);
    start_grid(100 + gap);
    gpu_coverage_mark_rect(0, 0, 320, 240);
    gpu_coverage_summarise();
    EXPECT_EQ(gpu_coverage.confirmed, gap == 6 ? 1 : 0) << gap;
    EXPECT_EQ(gpu_coverage.reveals, 2u);
  }
}

TEST_F(coverage, partial_cover_is_not_centre_covered) {
  start_grid(5);
  gpu_coverage_mark_rect(0, 0, 160, 240);
  gpu_coverage_summarise();
  EXPECT_EQ(gpu_coverage.centre_covered, 0);
  EXPECT_EQ(gpu_coverage.reveal, 0);
  EXPECT_EQ(gpu_coverage.summaries, 1u);
}
