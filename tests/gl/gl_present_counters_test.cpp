// The per-present latch: counts of the frame latched and reset, the extreme
// value reset, and a depth buffer that was used marked for its new-frame
// clear.
#include "gl/present/gl_present_counters.h"

#include <gtest/gtest.h>

#include "gl/draw/gl_pgxp_depth.h"
#include "gl/surfaces/gl_targets.h"

namespace {

TEST(PresentCounters, ARollLatchesAndResetsTheFrameCounts) {
  gl_frame_counts = gl_present_counts{7, 30};
  gl_present_latched.extreme = 12;
  gl_wide.width = 426;
  gl_wide.margin = 53;
  gl_pgxp_cfg.depth_used = 1;
  gl_pgxp_cfg.depth_valid = 1;
  gl_pgxp_cfg.reason = 0;
  gl_present_counters_roll(true);
  EXPECT_EQ(gl_present_latched.stretched, 7u);
  EXPECT_EQ(gl_present_latched.other, 30u);
  EXPECT_EQ(gl_present_latched.extreme, -999999);
  EXPECT_EQ(gl_present_latched.wide_width, 426);
  EXPECT_EQ(gl_present_latched.wide_margin, 53);
  EXPECT_EQ(gl_frame_counts.stretched, 0u);
  EXPECT_EQ(gl_frame_counts.other, 0u);
  EXPECT_EQ(gl_pgxp_cfg.depth_valid, 0) << "cleared before the next primitive";
  EXPECT_EQ(gl_pgxp_cfg.reason, 4);
  // Depth never used: left alone.
  gl_pgxp_cfg = gl_pgxp_settings{};
  gl_pgxp_cfg.depth_valid = 1;
  gl_present_counters_roll(false);
  EXPECT_EQ(gl_pgxp_cfg.depth_valid, 1);
  EXPECT_EQ(gl_present_latched.stretched, 0u);
  gl_wide = gl_wide_state{};
  gl_pgxp_cfg = gl_pgxp_settings{};
}

}  // namespace
