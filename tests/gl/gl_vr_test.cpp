// The VR desktop mirror switch over a table of values, the stub bridge that
// never enables it, and the capture callback copying the last present
// rectangle into a swapchain image (sRGB blit and linear-converting draw).
#include "gl/present/gl_vr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl/present/gl_output.h"
#include "gl/present/gl_present_slots.h"
#include "gl/present/gl_present_thread.h"
#include "tests/gl/gl_fixture.h"

namespace {

TEST(VrMirror, ModesOfTheSwitch) {
  struct {
    const char* value;
    i32 mode;
  } cases[] = {{nullptr, 1}, {"", 1},     {"0", 0},    {"0ff", 0},  {"00", 0},    {"sbs", 2},
               {"both", 2},  {"2", 2},    {"20", 1},   {"r", 3},    {"rr", 1},    {"right", 3},
               {"3", 3},     {"33", 1},   {"left", 1}, {"1", 1}};
  for (auto c : cases) EXPECT_EQ(gl_vr_mirror_mode_parse(c.value), c.mode) << (c.value ? c.value : "(unset)");
}

TEST(VrMirror, TheStubBridgeNeverEnablesTheMirror) {
  gl_vr_state_source = nullptr;
  EXPECT_EQ(gl_vr_state_read().views_available, 0u);
  EXPECT_EQ(gl_vr_desktop_mirror_enabled(), 0);
}

void views(gl_vr_state* s) { s->views_available = 1, s->swapchain_format = GL_SRGB8_ALPHA8; }
void views_linear(gl_vr_state* s) { s->views_available = 1, s->swapchain_format = GL_RGBA16F; }

class VrCapture : public tw_test::GlRendererOnVram {
 protected:
  void TearDown() override {
    gl_vr_state_source = nullptr;
    gl_window_fbo = 0;
    gl_last_present_rect = gl_present_rect{0, 0, 0, 0};
    GlRendererOnVram::TearDown();
  }
};

TEST_F(VrCapture, TheLastPresentRectangleIsCopiedIntoTheSwapchainImage) {
  gl_surface window, image;
  ASSERT_TRUE(gl_surface_create(&window, 64, 64, false));
  ASSERT_TRUE(gl_surface_create(&image, 16, 16, false));
  glBindFramebuffer(GL_FRAMEBUFFER, window.fbo);
  glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(8, 8, 16, 16);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_window_fbo = window.fbo;
  gl_last_present_rect = gl_present_rect{8, 8, 16, 16};
  gl_vr_state_source = views;
  EXPECT_EQ(gl_vr_desktop_mirror_enabled(), gl_vr_desktop_mirror_mode() != 0 ? 1 : 0);
  EXPECT_EQ(gl_vr_capture_cb(nullptr, image.texture, 16, 16), 1);
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST)) << "restored";
  glDisable(GL_SCISSOR_TEST);
  u8 px[4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, image.fbo);
  glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_NEAR(px[1], 128, 1);
  EXPECT_EQ(px[2], 0);
  // Another swapchain format: drawn through the scratch copy, sRGB to linear
  // (0.5 becomes about 0.214).
  gl_vr_state_source = views_linear;
  EXPECT_EQ(gl_vr_capture_cb(nullptr, image.texture, 16, 16), 1);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, image.fbo);
  glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(px[0], 255);
  EXPECT_NEAR(px[1], 55, 2);
  // Not a texture that can be drawn into: 0.
  EXPECT_EQ(gl_vr_capture_cb(nullptr, 0, 16, 16), 0);
  gl_surface_release(&window);
  gl_surface_release(&image);
}

u64 fake_present(u64, i32, u64 fence) {
  if (fence != 0) glDeleteSync(reinterpret_cast<GLsync>(fence));
  return 0;
}

TEST_F(VrCapture, WithThePresentThreadTheCurrentSlotsColourIsRead) {
  ASSERT_TRUE(tw_test::start_present_thread(fake_present));
  gl_surface image;
  ASSERT_TRUE(gl_surface_create(&image, 4, 4, false));
  // Framebuffer 0 is the slot's: the picture is drawn there.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The slot's read buffer set aside: only the capture's own choice of
  // read buffer makes its colour readable.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_NONE);
  glBindFramebuffer(GL_FRAMEBUFFER, image.fbo);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_last_present_rect = gl_present_rect{0, 0, 1, 1};
  gl_vr_state_source = views;
  EXPECT_EQ(gl_vr_capture_cb(nullptr, image.texture, 4, 4), 1);
  u8 px[4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, image.fbo);
  glReadPixels(2, 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255);
  EXPECT_NEAR(px[1], 128, 1);
  EXPECT_EQ(px[2], 0);
  present_thread_stop();
  gl_present_thread_on = 0;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  gl_surface_release(&image);
}

}  // namespace
