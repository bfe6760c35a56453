// The render passes' in-between present on llvmpipe: two frame textures
// composed with the pass's factor over the output rectangle and presented,
// nothing while blending is held off.
#include "gl/present/gl_present_compose.h"

#include <gtest/gtest.h>

#include <vector>

#include "gl/present/gl_blend.h"
#include "gl/present/present_gl.h"
#include "gl/render_pass/render_pass_gl.h"
#include "tests/gl/gl_fixture.h"

namespace {

int g_finished = 0;
// Set as the finish hook, this only counts, which lets the tests see whether a compose went
// through to its end or stopped early.
void finish(i32, i32, i32, i32, i32, i32) { ++g_finished; }

class PresentCompose : public tw_test::GlRendererOnWindow {
 protected:
  void SetUp() override {
    GlRendererOnWindow::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(window_up(320, 240));
    // Both structs are global and start from their defaults, so a held_off left by an earlier test
    // cannot block the captures.
    gl_blend_config = gl_blend_settings{};
    gl_blend_config.on = true;
    gl_blend_hooks = gl_blend_services{};
    gl_blend_hooks.finish = finish;
    g_finished = 0;
  }
  void TearDown() override {
    gl_blend_config = gl_blend_settings{};
    gl_blend_hooks = gl_blend_services{};
    GlRendererOnWindow::TearDown();
  }
  // Paints the 64 x 48 source area and captures it into the blend ring, so each call makes the
  // frame before it the previous one.
  void paint_and_capture(float r, float g, float b) {
    fill_surface(0, 0, 64, 48, r, g, b);
    ASSERT_EQ(gl_blend_capture_frame(gl_rs.vram_target.fbo, 0, 0, 64, 48, false, true, false, 0, 0, true), 1);
  }
  std::vector<u8> pixel(i32 x, i32 y) {
    std::vector<u8> px(4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window_.fbo);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
  }
};

TEST_F(PresentCompose, ThePassFramesAreMixedWithTheFactorAndPresented) {
  paint_and_capture(1.0f, 0.0f, 0.0f);
  paint_and_capture(0.0f, 1.0f, 0.0f);
  // After the two captures, previous is the red frame and newest the green one.
  const u32 lower = gl_rs.blend_ring[gl_blend.previous], upper = gl_rs.blend_ring[gl_blend.newest];
  // The factor is the share of the upper frame: red is 255 * 0.75 = 191.25 and green 255 * 0.25 =
  // 63.75, hence the tolerance of 1.
  ASSERT_EQ(gl_present_compose(lower, upper, 0.25, 0, 64, 48), 1);
  const std::vector<u8> px = pixel(160, 120);
  EXPECT_NEAR(px[0], 191, 1);
  EXPECT_NEAR(px[1], 64, 1);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(g_finished, 1);
  // The change-adaptive blend presents too.
  ASSERT_EQ(gl_present_compose(lower, upper, 0.5, 1, 64, 48), 1);
  EXPECT_EQ(g_finished, 2);
  gl_blend_config.held_off = true;
  EXPECT_EQ(gl_present_compose(lower, upper, 0.5, 0, 64, 48), 0);
  EXPECT_EQ(g_finished, 2);
}

TEST_F(PresentCompose, NothingBeforeAnyCapture) {
  // The factor and sizes are ones that compose after a capture; with none made, the call returns 0
  // and the finish hook is not reached.
  EXPECT_EQ(gl_present_compose(gl_rs.blend_ring[0], gl_rs.blend_ring[1], 0.5, 0, 64, 48), 0);
  EXPECT_EQ(g_finished, 0);
}

}  // namespace
