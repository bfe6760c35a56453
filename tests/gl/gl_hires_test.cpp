// High-resolution windows: placement, merging, the four-window limit, the
// budget, seeding from the 1x surface, and the native-wide centre copy.
#include "gl/surfaces/gl_hires.h"

#include <gtest/gtest.h>

#include <vector>

#include "gl/gl_api.h"
#include "gl_fixture.h"

namespace {

using tw_test::GlRenderer;

// Every test here runs at scale 2 with window mode on, so the pixel sizes and byte costs below
// assume 2x. The tests work on the globals gl_rs, gl_hires and gl_wide directly, which is how they
// force limits and budgets that the machine's GPU would not give.
class HiresWindows : public GlRenderer {
 protected:
  void SetUp() override {
    // A failed create skips the test and leaves SetUp at once, so the two assertions below are
    // reached only with a renderer in place.
    if (!create(2, {{"PSX_GL_HIRES_WINDOW", "1"}})) GTEST_SKIP() << skipped_;
    ASSERT_EQ(gl_rs.windowed, 1) << log_;
    ASSERT_EQ(gl_rs.effective_scale, 2);
  }
  // Spans come back in the order the windows are stored, not sorted by column, so the expected
  // lists depend on that order too.
  std::vector<std::pair<i32, i32>> spans() const {
    std::vector<std::pair<i32, i32>> v;
    for (int i = 0; i < gl_hires.count; ++i)
      v.emplace_back(gl_hires.windows[i].x0, gl_hires.windows[i].x1);
    return v;
  }
  using spans_t = std::vector<std::pair<i32, i32>>;
};

TEST_F(HiresWindows, ASpanIsAlignedTo64Columns) {
  ::testing::internal::CaptureStdout();
  // The start rounds down and the end rounds up to a multiple of 64: 100 becomes 64 and 300
  // becomes 320. That makes 256 columns, or 512 pixels at 2x.
  hires_window* w = gl_hires_window_fit(100, 300);
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(spans(), (spans_t{{64, 320}}));
  EXPECT_EQ(w->surface.width, 256 * 2);
  EXPECT_EQ(w->surface.height, 1024);
  EXPECT_NE(out.find("tarnwick: GL high-resolution window x=[64,320) at 2x: 512x1024 (4 MiB; 1 "
                     "tile)\n"),
            std::string::npos)
      << out;
  // A covered request allocates nothing.
  EXPECT_EQ(gl_hires_window_fit(64, 320), w);
  EXPECT_EQ(gl_hires.allocations, 1);
}

TEST_F(HiresWindows, TheRightEdgeEndsAt1024) {
  ASSERT_NE(gl_hires_window_fit(980, 1000), nullptr);
  EXPECT_EQ(spans(), (spans_t{{960, 1024}}));
  // Without the release, the window [960,1024) would already cover the next request and its
  // rounding would go untested.
  gl_hires_windows_release();
  ASSERT_NE(gl_hires_window_fit(1000, 1024), nullptr);
  EXPECT_EQ(spans(), (spans_t{{960, 1024}}));
  EXPECT_EQ(gl_hires_window_fit(1024, 2000), nullptr);  // empty after clamping
}

TEST_F(HiresWindows, AWindowJoiningTwoReplacesBoth) {
  const i32 limit = gl_rs.gl_max_dim;
  gl_rs.gl_max_dim = 1024;  // 960 columns at 2x do not fit: two windows
  ASSERT_NE(gl_hires_window_fit(0, 320), nullptr);
  ASSERT_NE(gl_hires_window_fit(640, 960), nullptr);
  EXPECT_EQ(spans(), (spans_t{{0, 320}, {640, 960}}));
  gl_rs.gl_max_dim = limit;
  // Aligned, the request is [256,704), which overlaps both windows. With the limit restored, the
  // union of 960 columns, 1920 pixels wide, can be allocated.
  ASSERT_NE(gl_hires_window_fit(300, 700), nullptr);
  EXPECT_EQ(spans(), (spans_t{{0, 960}}));
}

TEST_F(HiresWindows, WhenTheUnionIsRefusedTheSpanStandsAlone) {
  // 960 columns at 2x exceed the limit; 448 do not. Both windows overlap the
  // span, so the overlap union (all windows again) is not tried.
  gl_rs.gl_max_dim = 1024;
  ASSERT_NE(gl_hires_window_fit(0, 320), nullptr);
  ASSERT_NE(gl_hires_window_fit(640, 960), nullptr);
  // The new window is 896 pixels wide and fits the limit of 1024. It is added last, and the older
  // windows stay although they share columns with it.
  ASSERT_NE(gl_hires_window_fit(300, 700), nullptr);
  EXPECT_EQ(spans(), (spans_t{{0, 320}, {640, 960}, {256, 704}}));
}

TEST_F(HiresWindows, AFifthWindowIsRefusedAndTheDisplayPresentsAt1x) {
  // One 64-column window costs 1 MiB at 2x, so the budget is 4 MiB. The starts below lie 256
  // columns apart, so joining even two neighbours would take 320 columns, or 5 MiB.
  gl_rs.budget_bytes = gl_hires_window_cost(0, 64, 2) * 4;  // room for four, no merging
  for (i32 x : {0, 256, 512, 768}) ASSERT_NE(gl_hires_window_fit(x, x + 64), nullptr) << x;
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(gl_hires_window_fit(896, 960), nullptr);
  EXPECT_EQ(gl_hires_window_fit(640, 704), nullptr);  // the line is printed once
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "tarnwick: GL high-resolution window [896,960) at 2x does not fit beside 4 tiles "
                 "(GPU limit " + std::to_string(gl_rs.gl_max_dim) +
                 ", 4 MiB budget); that display presents at 1x\n");
  EXPECT_EQ(gl_hires.count, 4);
}

TEST(HiresCost, ScaleSquaredTimesColumnsTimes4096) {
  EXPECT_EQ(gl_hires_window_cost(0, 512, 4), 32ull << 20);
  EXPECT_EQ(gl_hires_window_cost(0, 1024, 4), 64ull << 20);
  // A scale of 0 is costed as 1.
  EXPECT_EQ(gl_hires_window_cost(0, 64, 0), 64ull * 4096);
}

TEST_F(HiresWindows, ANewWindowIsSeededFromTheSurfaceAndKeepsSharperColumns) {
  // The 1x surface red, the first window green over [0, 64).
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
  // glClear honours the scissor box, so a leftover one would leave part of the surface without the
  // red.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  hires_window* first = gl_hires_window_fit(0, 64);
  ASSERT_NE(first, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, first->surface.fbo);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  // The union takes the place of the first window, so the pointer in first must not be used from
  // here on.
  hires_window* merged = gl_hires_window_fit(0, 128);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(spans(), (spans_t{{0, 128}}));
  u8 left[4], right[4];
  glBindFramebuffer(GL_READ_FRAMEBUFFER, merged->surface.fbo);
  // Reads are in scaled pixels: x 10 is column 5, inside the old window, and x 200 is column 100,
  // which only the 1x surface could supply.
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
  glReadPixels(200, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(left[1], 255);  // green kept from the old window
  EXPECT_EQ(left[0], 0);
  EXPECT_EQ(right[0], 255);  // red from the surface
  // The mask bits (alpha 1) were stamped into the new window's stencil.
  u8 st = 0;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, merged->surface.fbo);
  glReadPixels(200, 10, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &st);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(st & 1, 1);
}

TEST_F(HiresWindows, WindowModeOffFindsNothing) {
  gl_rs.windowed = 0;
  EXPECT_EQ(gl_hires_window_fit(0, 64), nullptr);
  gl_rs.windowed = 1;
}

TEST_F(HiresWindows, TheCentreCopyFillsBetweenTheMargins) {
  gl_wide.configured = 1;
  gl_wide.width = 426;
  // The margins and the display add up to the width: 53 + 320 + 53 = 426.
  gl_wide.margin = 53;
  gl_wide_target& t = gl_wide.targets[0];
  ASSERT_TRUE(gl_create_wide_target(gl_rs.effective_scale, &t.surface));
  t.used = 1;
  t.origin = 0;
  // Targets are looked up by origin, and an origin without a target gives 0.
  EXPECT_EQ(gl_wide_texture_for(0), t.surface.fbo);
  EXPECT_EQ(gl_wide_texture_for(320), 0u);
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  gl_wide_copy_center(t.surface.fbo, 0);
  // The copied rectangle is recorded in unscaled columns, 53 to 53 + 320 = 373, while the reads
  // below multiply by the scale.
  EXPECT_EQ(t.dx0, 53);
  EXPECT_EQ(t.dx1, 373);
  EXPECT_EQ(t.dy1, 512);
  u8 margin[4], centre[4];
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.surface.fbo);
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, margin);
  glReadPixels(53 * 2 + 5, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(margin[2], 0);  // margins stay transparent black
  EXPECT_EQ(centre[2], 255);
  // Drawing wide: no copy.
  gl_wide.active = 1;
  // Clearing the recorded extents first means that a dx1 still at 0 shows the copy was not made.
  t.dx0 = t.dx1 = 0;
  gl_wide_copy_center(t.surface.fbo, 0);
  EXPECT_EQ(t.dx1, 0);
}

}  // namespace
