// The aspect rule and the layouts built on it: the rule's edge cases, the
// port settings' fill and output aspect, then a seeded table made by
// tests/present/cadence_model.py (the rule modelled from its description).
#include "gl/present/present_fit.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/port_display_set.h"

namespace {
// The port settings and present_display_aspect are globals, so they are set to the same starting
// state before and after each test; TearDown reuses SetUp for that. A null value removes a
// setting.
class present_fit_test : public ::testing::Test {
 protected:
  void SetUp() override {
    port_display_set("fill", nullptr);
    port_display_set("aspect", nullptr);
    present_display_aspect = {4, 3};
  }
  void TearDown() override { SetUp(); }
};
present_box fit(i32 w, i32 h, bool standard) { return present_fit_box(w, h, standard); }
void expect_box(present_box b, i32 x, i32 y, i32 w, i32 h, const char* what) {
  EXPECT_EQ(b.x, x) << what;
  EXPECT_EQ(b.y, y) << what;
  EXPECT_EQ(b.w, w) << what;
  EXPECT_EQ(b.h, h) << what;
}
}  // namespace

TEST_F(present_fit_test, four_three_in_1080p_is_1440_wide_at_240) {
  // The height limits the picture: 1080 * 4 / 3 = 1440 wide, and half of the remaining 480 columns
  // gives x = 240. In the square window below the width limits it, with 1000 * 3 / 4 = 750 lines
  // and 125 above.
  expect_box(fit(1920, 1080, true), 240, 0, 1440, 1080, "4:3");
  expect_box(fit(1920, 1080, false), 240, 0, 1440, 1080, "display aspect 4:3");
  present_display_aspect = {16, 9};
  expect_box(fit(1920, 1080, false), 0, 0, 1920, 1080, "display aspect 16:9");
  expect_box(fit(1920, 1080, true), 240, 0, 1440, 1080, "the standard flag ignores the display aspect");
  expect_box(fit(1000, 1000, true), 0, 125, 1000, 750, "letterboxed");
}

TEST_F(present_fit_test, output_aspect_and_fill_switches) {
  // Sizes are cut down to whole pixels: 21:9 in 1920 gives 822.86 lines, stored as 822, and (1080
  // - 822) / 2 = 129 above.
  struct row {
    const char* value;
    present_box want;
  } rows[] = {
      {"16:9", {0, 0, 1920, 1080}},
      {"21:9", {0, 129, 1920, 822}},
      {"16:10", {240, 0, 1440, 1080}},  // unknown values keep the starting aspect
      {"16:9 ", {240, 0, 1440, 1080}},  // exact match only
      {"", {240, 0, 1440, 1080}},
  };
  for (const row& r : rows) {
    port_display_set("aspect", r.value);
    expect_box(fit(1920, 1080, true), r.want.x, r.want.y, r.want.w, r.want.h, r.value);
  }
  port_display_set("aspect", nullptr);
  port_display_set("fill", "1");
  expect_box(fit(1920, 1080, true), 0, 0, 1920, 1080, "fill");
  expect_box(fit(333, 999, false), 0, 0, 333, 999, "fill whatever the aspect");
  port_display_set("fill", "yes");
  expect_box(fit(1920, 1080, true), 240, 0, 1440, 1080, "fill tests for 1");
  port_display_set("fill", nullptr);
  // The standard flag is false in the next call because only then is present_display_aspect used.
  present_display_aspect = {0, 3};
  expect_box(fit(640, 480, false), 0, 0, 640, 480, "an aspect term below 1 fills");
}

TEST_F(present_fit_test, matches_the_model) {
  // Both the size and the margin round down. For 2661 x 906 at 5:4 the width is 1132.5, kept as
  // 1132, and half of the remaining 1529 is 764.5, kept as 764.
  struct row {
    i32 W, H, aw, ah, x, y, w, h;
  } rows[] = {
    {2357, 441, 64, 27, 656, 0, 1045, 441},
    {2661, 906, 5, 4, 764, 0, 1132, 906},
    {2730, 671, 5, 4, 946, 0, 838, 671},
    {3614, 2457, 4, 3, 169, 0, 3276, 2457},
    {3853, 2246, 5, 4, 523, 0, 2807, 2246},
    {966, 1594, 64, 27, 0, 593, 966, 407},
    {2711, 1934, 64, 27, 0, 395, 2711, 1143},
    {656, 85, 21, 9, 229, 0, 198, 85},
    {1091, 1865, 0, 3, 0, 0, 1091, 1865},
    {1133, 1013, 4, 3, 0, 82, 1133, 849},
    {2465, 1058, 5, 4, 571, 0, 1322, 1058},
    {472, 1239, 64, 27, 0, 520, 472, 199},
    {3698, 489, 0, 3, 0, 0, 3698, 489},
    {3216, 2838, 16, 9, 0, 514, 3216, 1809},
    {3166, 2664, 21, 9, 0, 654, 3166, 1356},
    {966, 2273, 5, 4, 0, 750, 966, 772},
  };
  for (const row& r : rows) {
    // No expected value is negative, so a result the call failed to write shows up as -1.
    i32 x = -1, y = -1, w = -1, h = -1;
    present_fit_aspect(r.W, r.H, r.aw, r.ah, &x, &y, &w, &h);
    EXPECT_EQ(x, r.x) << r.W << "x" << r.H << " " << r.aw << ":" << r.ah;
    EXPECT_EQ(y, r.y);
    EXPECT_EQ(w, r.w);
    EXPECT_EQ(h, r.h);
  }
}

TEST_F(present_fit_test, short_frames_and_visible_width) {
  // Below 192 lines the height is a share of 240: 191 lines give 1080 * 191 / 240 = 859.5, cut to
  // 859, and a top margin of 110. A visible width of 160 out of 320 halves the box but keeps its
  // left edge at 240. A visible width of 0, or one above the image width, means the full width.
  struct row {
    i32 image_w, image_h, visible;
    present_box want;
    float u1;
  } rows[] = {
      {320, 160, 0, {240, 180, 1440, 720}, 1.0f - 0.5f / 320},   // 160 lines: 720 high at +180
      {320, 191, 0, {240, 110, 1440, 859}, 1.0f - 0.5f / 320},
      {320, 192, 0, {240, 0, 1440, 1080}, 1.0f - 0.5f / 320},    // 192 lines or more fill the box
      {320, 240, 320, {240, 0, 1440, 1080}, 1.0f - 0.5f / 320},  // the full width samples everything
      {320, 240, 160, {240, 0, 720, 1080}, 0.5f - 0.5f / 320},   // the left half
      {320, 240, 400, {240, 0, 1440, 1080}, 1.0f - 0.5f / 320},
  };
  for (const row& r : rows) {
    const present_cpu_layout l = present_cpu_image_layout(1920, 1080, r.image_w, r.image_h, r.visible, true);
    expect_box(l.rect, r.want.x, r.want.y, r.want.w, r.want.h, "cpu image");
    // Texture coordinates sit half a texel inside the image, so linear filtering does not reach
    // past the edge. For a visible width of 160 the right one is 160 / 320 less that half texel.
    EXPECT_FLOAT_EQ(l.uv[0], 0.5f / r.image_w);
    EXPECT_FLOAT_EQ(l.uv[1], 0.5f / r.image_h);
    EXPECT_FLOAT_EQ(l.uv[2], r.u1) << r.image_h << " " << r.visible;
  }
  // An image without size gets the plain 0 to 1 range, as a half texel cannot be worked out from a
  // width of 0.
  const present_cpu_layout empty = present_cpu_image_layout(640, 480, 0, 0, 0, true);
  EXPECT_EQ(empty.uv[2], 1.0f);
  EXPECT_EQ(empty.uv[0], 0.0f);
  port_display_set("fill", "1");
  expect_box(present_cpu_image_layout(1920, 1080, 320, 160, 0, true).rect, 0, 0, 1920, 1080, "fill: not shortened");
}

TEST_F(present_fit_test, captures_keep_their_own_aspect) {
  expect_box(present_fit_capture(640, 480, 1280, 960), 0, 0, 1280, 960, "equal ratios fill");
  expect_box(present_fit_capture(640, 480, 1920, 1080), 240, 0, 1440, 1080, "narrower: centred horizontally");
  // The height is 1000 * 1080 / 1920 = 562.5, cut to 562, which leaves 219 above. In the next case
  // the width comes out far below one pixel and is raised to 1, placed at (100 - 1) / 2 = 49.
  expect_box(present_fit_capture(1920, 1080, 1000, 1000), 0, 219, 1000, 562, "wider: centred vertically");
  expect_box(present_fit_capture(1, 100000, 100, 10), 49, 0, 1, 10, "at least one column");
}

TEST_F(present_fit_test, overlay_scale_margin_and_placement) {
  EXPECT_EQ(present_overlay_metrics(1600, 1200).scale, 2);
  EXPECT_EQ(present_overlay_metrics(1600, 1200).margin, 16);
  EXPECT_EQ(present_overlay_metrics(640, 400).scale, 1);
  EXPECT_EQ(present_overlay_metrics(640, 400).margin, 8);
  EXPECT_EQ(present_overlay_metrics(8000, 8000).scale, 8);
  // The scale of 2 doubles the 100 x 50 overlay, and the margin of 16 keeps it off the right edge;
  // vertically it is at (1200 - 100) / 2 = 550. In the next case the same sums would give -68 and
  // -50, so the position is held at the margin of 8 while the size is kept.
  expect_box(present_overlay_side_box(1600, 1200, 100, 50), 1600 - 200 - 16, 550, 200, 100, "right, centred");
  expect_box(present_overlay_side_box(640, 400, 700, 500), 8, 8, 700, 500, "too large: at the margin");
  expect_box(present_overlay_panel_box(1920, 1080, 40, 1.0f), 0, 1080 - 90, 1920, 90, "scaled panel");
  // The last argument is how far the panel has slid in. At 0.5, 20 of its 40 lines show, so its
  // top is at 80 - 20 = 60 and the rest lies below the window.
  expect_box(present_overlay_panel_box(640, 80, 40, 0.5f), 0, 60, 640, 40, "small: own height, half slid");
}
