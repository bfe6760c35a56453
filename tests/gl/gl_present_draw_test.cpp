// The bezel behind a picture that does not cover the window, host overlay
// images squeezed into the visible part of the window, and the scaled
// present through the scratch target.
#include "gl/present/gl_present_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "gl/present/gl_output.h"
#include "tests/gl/gl_fixture.h"

namespace {

class PresentDraw : public tw_test::GlRendererOnWindow {
 protected:
  void SetUp() override {
    GlRendererOnWindow::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(window_up(64, 48));
    glBindFramebuffer(GL_FRAMEBUFFER, window_.fbo);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  void TearDown() override {
    if (gl_rs.gl_active) gl_present_draw_release();
    GlRendererOnWindow::TearDown();
  }
  // RGBA at (x, y) from the window's top-left.
  std::vector<u8> at(i32 x, i32 y) {
    std::vector<u8> px(4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window_.fbo);
    glReadPixels(x, 48 - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
  }
};

TEST_F(PresentDraw, TheBezelIsDrawnOnlyBehindAPictureThatDoesNotCoverTheWindow) {
  std::vector<u8> bezel(4 * 4 * 4);
  for (size_t i = 0; i < bezel.size(); i += 4) bezel[i] = 200, bezel[i + 3] = 255;
  ASSERT_TRUE(gl_bezel_upload(bezel.data(), 4, 4));
  gl_present_texture(64, 48, 0, 0, 64, 48);  // covers: nothing
  EXPECT_EQ(at(1, 1)[0], 0);
  gl_present_texture(64, 48, 8, 0, 48, 48);
  EXPECT_EQ(at(1, 1)[0], 200);
  EXPECT_EQ(at(62, 46)[0], 200);
  ASSERT_TRUE(gl_bezel_upload(nullptr, 0, 0));
  EXPECT_EQ(gl_bezel_texture, 0u);
}

TEST_F(PresentDraw, AnOverlayPastTheRightEdgeIsSqueezedIntoTheVisiblePart) {
  i32 w = 0, h = 0;
  gl_present_image_clip(40, 10, 50, 40, 64, 48, &w, &h);
  EXPECT_EQ(w, 14);
  EXPECT_EQ(h, 8);
  gl_present_image_clip(40, 10, 64, 0, 64, 48, &w, &h);
  EXPECT_EQ(w, 0) << "nothing visible";
  // Left half green, right half blue: squeezed, both halves stay visible.
  std::vector<u32> img(8 * 2);
  for (i32 i = 0; i < 16; ++i) img[i] = (i % 8) < 4 ? 0xFF00FF00u : 0xFF0000FFu;
  gl_present_image(img.data(), 8, 2, 40, 10, 50, 40, 64, 48);
  EXPECT_EQ(at(52, 42)[1], 255);
  EXPECT_EQ(at(62, 42)[2], 255);
  EXPECT_EQ(at(49, 42)[1], 0) << "left of the overlay";
  // Nothing with an empty image or no pixels.
  gl_present_image(nullptr, 8, 2, 40, 10, 0, 0, 64, 48);
  EXPECT_EQ(at(1, 1)[1], 0);
}

TEST_F(PresentDraw, TheScaledPresentCopiesTheAreaIntoTheScratchTarget) {
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_present_scaled(gl_rs.vram_target.fbo, 0, 0, 32, 24, true, false);
  EXPECT_EQ(gl_scaled.source, 2);
  EXPECT_EQ(gl_scaled.w, 32);
  EXPECT_EQ(gl_scaled.h, 24);
  std::vector<u8> px(4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_scaled.fbo);
  glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(px[1], 255);
  EXPECT_TRUE(gl_scratch_target_ensure(0, 1));
  EXPECT_EQ(gl_scaled.w, 1) << "sides below 2 become 1";
  gl_present_scaled(0, 0, 0, 32, 24, true, false);  // no framebuffer: nothing
  EXPECT_EQ(gl_scaled.w, 1);
}

}  // namespace
