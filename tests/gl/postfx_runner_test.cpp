// Post-effect presets on the GL chain runner (llvmpipe): a user preset
// chosen by post_shader and the built-in bloom run through the calls the
// present makes; a bad preset prints its message and leaves the picture
// as it was.
#include "gl/postfx/postfx_runner.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "gl/postfx/gl_postfx.h"
#include "gl/gl_startup.h"
#include "gl/gl_setting_commands.h"
#include "gl/postfx/postfx_slots.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

// The same size goes to window_up and to gl_postfx_apply, so the effects cover the whole window
// and the centre pixel the tests read lies inside the output rectangle.
constexpr i32 WW = 320, WH = 240;

class PostfxPresets : public tw_test::GlRendererOnWindow {
 protected:
  void SetUp() override {
    GlRendererOnWindow::SetUp();
    // A skip raised in the base SetUp only ends that function, so it has to be checked again here
    // before the window or the files are touched.
    if (IsSkipped()) return;
    ASSERT_TRUE(window_up(WW, WH));
    reset();
    std::ofstream(dir_.path() / "green.glsl") << "void main() { o = vec4(0.0, 1.0, 0.0, 1.0); }\n";
    std::ofstream(dir_.path() / "fill.pfx") << "pfx 1\npass fill\nshader green.glsl\n";
    std::ofstream(dir_.path() / "bad.pfx") << "pfx 1\npass fill\nshader green.glsl\nscale 9\n";
  }
  void TearDown() override {
    // The settings and slots are globals that outlive the fixture, so they are put back before the
    // base takes its renderer down.
    if (!IsSkipped()) reset();
    GlRendererOnWindow::TearDown();
  }
  // The environment variables go first because they override the settings. postfx_user is replaced
  // as a whole since a path taken from PSX_POST_SHADER stays chosen after the variable is unset.
  // The mask rule is worked out from these settings, so it is recomputed last.
  static void reset() {
    unsetenv("PSX_POST_SHADER");
    unsetenv("PSX_BLOOM");
    set_bloom(0.0f);
    gl_set_post_aa(0);
    postfx_slots_reset();
    postfx_user = postfx_user_choice{};
    postfx_mask_recompute();
  }
  std::string file(const char* name) const { return (dir_.path() / name).string(); }
  void fill_window(float r, float g, float b) {
    glBindFramebuffer(GL_FRAMEBUFFER, window_.fbo);
    // glClear obeys the scissor box, so one left on by earlier drawing would leave part of the
    // window unfilled.
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  std::vector<u8> pixel(i32 x, i32 y) {
    std::vector<u8> rgb(3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window_.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return rgb;
  }
  // What the present does after drawing the picture.
  void present_effects() {
    // The window's framebuffer is bound before the effects are applied. With no active effect
    // nothing is drawn, and the colour from fill_window remains for pixel to read.
    glBindFramebuffer(GL_FRAMEBUFFER, window_.fbo);
    if (gl_postfx_active()) gl_postfx_apply(true, true, 0, 0, WW, WH);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  tw_test::scratch_dir dir_{"postfx_presets"};
};

TEST_F(PostfxPresets, TheUserPresetRunsOnThePresent) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(post_shader(file("fill.pfx").c_str()), 1);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("(1 passes)"), std::string::npos) << log;
  fill_window(1.0f, 0.0f, 0.0f);
  present_effects();
  EXPECT_EQ(pixel(WW / 2, WH / 2), (std::vector<u8>{0, 255, 0}));
  EXPECT_EQ(gl_postfx_slot_loaded(POSTFX_SLOT_USER), 1);
  // Choosing none again leaves the picture alone.
  post_shader("");
  // The previous present left the window green, so it is painted red again; otherwise a preset
  // that was still running could not be told from the old picture.
  fill_window(1.0f, 0.0f, 0.0f);
  present_effects();
  EXPECT_EQ(pixel(WW / 2, WH / 2), (std::vector<u8>{255, 0, 0}));
}

TEST_F(PostfxPresets, ABadPresetPrintsItsMessageAndThePictureStays) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(post_shader(file("bad.pfx").c_str()), 0);
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("not loaded"), std::string::npos) << log;
  fill_window(1.0f, 0.0f, 0.0f);
  present_effects();
  EXPECT_EQ(pixel(WW / 2, WH / 2), (std::vector<u8>{255, 0, 0}));
  EXPECT_FALSE(gl_postfx_active());
}

TEST_F(PostfxPresets, TheBuiltInBloomIsHandedToTheRunner) {
  // This only stores the strength. The runner's own slot table, gl_postfx_slots, is looked at
  // after a present and compared with postfx_slots, where the preset comes from.
  set_bloom(2.0f);
  fill_window(0.0f, 0.0f, 0.0f);
  ASSERT_TRUE(gl_postfx_active());
  EXPECT_TRUE(gl_postfx_config.mask_needed) << "bloom reads the mask";
  present_effects();
  // The runner asked for the slot and got the built-in preset's passes.
  const post_effect_slot& g = gl_postfx_slots[POSTFX_SLOT_BLOOM];
  ASSERT_TRUE(g.loaded);
  EXPECT_FALSE(g.failed);
  EXPECT_STREQ(g.preset.name, postfx_slots[POSTFX_SLOT_BLOOM].preset.name);
  EXPECT_EQ(g.preset.pass_count, postfx_slots[POSTFX_SLOT_BLOOM].preset.pass_count);
  EXPECT_GT(g.preset.pass_count, 1);
  EXPECT_FLOAT_EQ(gl_postfx_config.bloom_strength, 2.0f);
  // Bloom off again: nothing runs.
  set_bloom(0.0f);
  EXPECT_FALSE(gl_postfx_active());
}

}  // namespace
