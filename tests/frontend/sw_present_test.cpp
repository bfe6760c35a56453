// The software present's sizes and its vertical-sync rule.
#include <gtest/gtest.h>

#include "frontend/sw_present.h"

namespace {

TEST(sw_present, sizes_table) {
  struct row {
    sw_present_inputs in;
    i32 lw, lh, tw, th;
    // At scale 3 this is 9 times 640x576, the full texture, but at scale 8 it stops at 16 times
    // while the texture keeps growing to 5120x4608.
    u64 pixels;
  };
  // The logical width follows the aspect, cut to whole pixels (480 * 16 / 9 = 853); the texture
  // stays a multiple of 640x576 whatever the aspect.
  const row rows[] = {
      {{3, 4, 3, false, false, false}, 1920, 1440, 1920, 1728, 9ull * 368640},
      {{8, 4, 3, false, false, false}, 5120, 3840, 5120, 4608, 16ull * 368640},
      {{4, 4, 3, false, true, false}, 640, 480, 640, 576, 368640},   // dual raster
      {{2, 4, 3, false, false, true}, 640, 480, 640, 576, 368640},   // scale-1 pin
      {{1, 16, 9, false, false, false}, 853, 480, 640, 576, 368640},
      {{2, 0, 0, true, false, false}, 640, 480, 640, 576, 368640},   // arranged, no aspect
      {{0, 21, 9, false, false, false}, 1120, 480, 640, 576, 368640},
  };
  for (const row& r : rows) {
    const sw_present_sizes s = sw_present_size(r.in);
    EXPECT_EQ(s.logical_width, r.lw) << r.in.internal_scale;
    EXPECT_EQ(s.logical_height, r.lh);
    EXPECT_EQ(s.texture_width, r.tw);
    EXPECT_EQ(s.texture_height, r.th);
    EXPECT_EQ(s.buffer_pixels, r.pixels);
  }
}

TEST(sw_present, vsync_rule) {
  // Base case that wants vsync: a 60 Hz panel is about 0.1 % from the 59.94 Hz guest. Each later
  // case starts from a fresh copy, so one changed field explains the result.
  const sw_present_vsync_inputs base{false, false, true, 1, 60.0, 1000.0 / 59.94};
  EXPECT_TRUE(sw_present_vsync_wanted(base));
  sw_present_vsync_inputs v = base;
  v.panel_hz = 59.94 * 1.02 + 0.01;
  EXPECT_FALSE(sw_present_vsync_wanted(v)) << "beyond 2 %";
  v = base;
  v.panel_hz = 59.94 * 1.019;
  EXPECT_TRUE(sw_present_vsync_wanted(v));
  for (i32 mode : {0, 2}) {
    v = base;
    v.vsync_mode = mode;
    EXPECT_FALSE(sw_present_vsync_wanted(v));
  }
  v = base;
  v.session_active = true;
  EXPECT_FALSE(sw_present_vsync_wanted(v));
  v = base;
  // A period of zero gives no guest rate to compare the panel with.
  v.guest_frame_ms = 0;
  EXPECT_FALSE(sw_present_vsync_wanted(v));
  EXPECT_EQ(net_dual_present_active(), 0);
}

TEST(sw_present, prepare_without_window) {
  EXPECT_EQ(net_sw_present_prepare(sw_present_inputs{1, 4, 3, false, false, false}, false), -1);
}

}  // namespace
