// Post effects on llvmpipe: a two-pass chain against the Python model of its
// passes, the clip that draws nothing, a pass that does not compile or
// cannot get its target switching only its slot off, target sizes, the
// slots of a generated frame with the reuse of passes, and the mask built
// from stencil bit value 2 of the presented surface.
#include "gl/postfx/gl_postfx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gl/present/gl_output.h"
#include "gl/postfx/postfx_runner.h"
#include "postfx_chain.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/scratch_dir.h"

namespace {

using tw_test::postfx_pass;
using tw_test::postfx_preset;

constexpr i32 WW = 400, WH = 300;

const char* const k_fill_green = "void main() { o = vec4(0.0, 1.0, 0.0, 1.0); }\n";
const char* const k_fill_red = "void main() { o = vec4(1.0, 0.0, 0.0, 1.0); }\n";
const char* const k_fill_blue_add =
    "void main() { o = vec4(texelFetch(Source, ivec2(gl_FragCoord.xy) - u_org, 0).rg, 1.0, 1.0); }\n";

class PostFx : public tw_test::GlRendererOnWindow {
 protected:
  void SetUp() override {
    GlRendererOnWindow::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(window_up(WW, WH));
    // The runner alone: the slots hold what each test puts there.
    gl_postfx_presets_detach();
    clear_window(0.0f, 0.0f, 0.0f);
  }
  void TearDown() override {
    for (i32 i = 0; i < POSTFX_SLOTS; ++i) gl_postfx_slot_set(i, nullptr);
    gl_postfx_config = gl_postfx_settings{};
    gl_postfx_stats = gl_postfx_counters{};
    GlRendererOnWindow::TearDown();
  }
  void clear_window(float r, float g, float b) {
    glBindFramebuffer(GL_FRAMEBUFFER, window_.fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  // RGB of (x, y, w, h) of the window, rows bottom-up.
  std::vector<u8> read(i32 x, i32 y, i32 w, i32 h) {
    std::vector<u8> rgb(static_cast<size_t>(w) * h * 3);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window_.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return rgb;
  }
  void upload(i32 x, i32 y, i32 w, i32 h, const std::vector<u8>& rgb) {
    glBindTexture(GL_TEXTURE_2D, window_.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  std::string apply(bool rebuild, bool real, i32 x, i32 y, i32 w, i32 h) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    gl_postfx_apply(rebuild, real, x, y, w, h);
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(PostFx, ATwoPassChainGivesThePictureOfItsModel) {
  constexpr i32 X = 40, Y = 30, W = 320, H = 240;
  std::vector<u8> src(W * H * 3);
  for (i32 y = 0; y < H; ++y)
    for (i32 x = 0; x < W; ++x) {
      u8* p = &src[(y * W + x) * 3];
      p[0] = static_cast<u8>(x * 7 + y * 3);
      p[1] = static_cast<u8>((x ^ y) * 5);
      p[2] = static_cast<u8>((x / 16 + y / 16) % 2 ? 230 : 20);
    }
  upload(X, Y, W, H, src);
  const post_effect_preset chain = tw_test::postfx_chain();
  gl_postfx_slot_set(1, &chain);
  gl_postfx_config.user_preset = true;
  const std::string log = apply(true, true, X, Y, W, H);
  EXPECT_EQ(log, "");
  EXPECT_EQ(gl_postfx_slots[1].pass[0].w, 160);
  EXPECT_EQ(gl_postfx_slots[1].pass[0].h, 120);
  const std::vector<u8> got = read(X, Y, W, H);
  tw_test::scratch_dir dir("postfx_chain");
  const std::vector<u8> want = tw_test::postfx_chain_model(dir.path().string(), src, W, H);
  ASSERT_EQ(want.size(), got.size());
  EXPECT_LE(tw_test::max_channel_difference(want, got), 1);
  // Outside the rectangle the window is untouched.
  EXPECT_EQ(read(X - 1, Y, 1, 1), (std::vector<u8>{0, 0, 0}));
}

TEST_F(PostFx, ARectangleClippedBelowEightPixelsDrawsNothingAndKeepsState) {
  const post_effect_preset red = postfx_preset("red", {postfx_pass("fill", k_fill_red, 1.0f, {})});
  gl_postfx_slot_set(1, &red);
  gl_postfx_config.user_preset = true;
  glEnable(GL_BLEND);
  glViewport(1, 2, 3, 4);
  struct {
    i32 x, y, w, h;
    bool draws;
  } cases[] = {{WW - 7, 0, 100, 100, false}, {0, WH - 7, 50, 100, false}, {-93, 0, 100, 100, false},
               {WW - 8, 0, 100, 100, true},  {0, -92, 100, 100, true}};
  for (auto c : cases) {
    clear_window(0, 0, 0);
    apply(true, true, c.x, c.y, c.w, c.h);
    const i32 px = std::max(c.x, 0), py = std::max(c.y, 0);
    EXPECT_EQ(read(px, py, 1, 1)[0], c.draws ? 255 : 0) << c.x << "," << c.y;
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], 3);
  }
  glDisable(GL_BLEND);
}

TEST_F(PostFx, APassThatDoesNotCompileSwitchesItsSlotOffAndTheNextSlotRuns) {
  const post_effect_preset broken =
      postfx_preset("broken", {postfx_pass("first", k_fill_red, 1.0f, {}), postfx_pass("second", k_fill_red, 1.0f, {}),
                               postfx_pass("third", "void main() { o = nonsense; }\n", 1.0f, {}),
                               postfx_pass("fourth", k_fill_red, 1.0f, {})});
  const post_effect_preset green = postfx_preset("fxaa", {postfx_pass("fill", k_fill_green, 1.0f, {})});
  gl_postfx_slot_set(1, &broken);
  gl_postfx_slot_set(2, &green);
  gl_postfx_config.user_preset = true;
  gl_postfx_config.aa_mode = 1;
  const std::string log = apply(true, true, 0, 0, WW, WH);
  EXPECT_NE(log.find("tarnwick: post effect 'broken' pass 'third' did not compile; effect off\n"), std::string::npos)
      << log;
  EXPECT_TRUE(gl_postfx_slots[1].failed);
  EXPECT_EQ(gl_postfx_slot_loaded(1), 0);
  EXPECT_EQ(read(10, 10, 1, 1), (std::vector<u8>{0, 255, 0})) << "the anti-aliasing slot still ran";
  EXPECT_EQ(gl_postfx_stats.aa_runs, 1u);
  // The slot stays off: no second message.
  EXPECT_EQ(apply(true, true, 0, 0, WW, WH).find("did not compile"), std::string::npos);
}

TEST_F(PostFx, ATargetGlRefusesSwitchesItsSlotOffWithTheSameMessage) {
  // 4000 times the window is beyond any texture size limit.
  const post_effect_preset huge = postfx_preset(
      "huge", {postfx_pass("big", k_fill_red, 4000.0f, {}), postfx_pass("show", k_fill_red, 1.0f, {{"Big", 0}})});
  const post_effect_preset green = postfx_preset("fxaa_hq", {postfx_pass("fill", k_fill_green, 1.0f, {})});
  gl_postfx_slot_set(0, &huge);
  gl_postfx_slot_set(3, &green);
  gl_postfx_config.bloom_strength = 1.0f;
  gl_postfx_config.aa_mode = 2;
  const std::string log = apply(true, true, 0, 0, WW, WH);
  EXPECT_NE(log.find("tarnwick: post effect 'huge' pass 'big' did not compile; effect off\n"), std::string::npos)
      << log;
  EXPECT_TRUE(gl_postfx_slots[0].failed);
  EXPECT_EQ(gl_postfx_slots[0].pass[0].texture, 0u);
  EXPECT_EQ(read(10, 10, 1, 1), (std::vector<u8>{0, 255, 0}));
}

TEST_F(PostFx, TargetSizesFollowTheScaleAndStayAtLeastOnePixel) {
  const post_effect_preset tiny = postfx_preset(
      "tiny", {postfx_pass("small", k_fill_red, 0.1f, {}), postfx_pass("show", k_fill_green, 1.0f, {{"Small", 0}})});
  gl_postfx_slot_set(1, &tiny);
  gl_postfx_config.user_preset = true;
  apply(true, true, 0, 0, 12, 200);
  EXPECT_EQ(gl_postfx_slots[1].pass[0].w, 1);
  EXPECT_EQ(gl_postfx_slots[1].pass[0].h, 20);
}

TEST_F(PostFx, AGeneratedFrameRunsNoAntiAliasingAndReusesMarkedPasses) {
  ::postfx_pass keep = postfx_pass("keep", k_fill_red, 0.5f, {});
  keep.generated = 1;
  const post_effect_preset bloom =
      postfx_preset("bloom", {keep, postfx_pass("show", k_fill_blue_add, 1.0f, {{"Source", POSTFX_INPUT_SOURCE}, {"K", 0}})});
  const post_effect_preset green = postfx_preset("fxaa", {postfx_pass("fill", k_fill_green, 1.0f, {})});
  const post_effect_preset user = postfx_preset("user", {postfx_pass("fill", k_fill_blue_add, 1.0f, {{"Source", POSTFX_INPUT_SOURCE}})});
  gl_postfx_slot_set(0, &bloom);
  gl_postfx_slot_set(1, &user);
  gl_postfx_slot_set(2, &green);
  gl_postfx_config.bloom_strength = 0.5f;
  gl_postfx_config.user_preset = true;
  gl_postfx_config.aa_mode = 1;
  apply(true, true, 0, 0, WW, WH);
  EXPECT_EQ(gl_postfx_stats.bloom_runs, 1u);
  EXPECT_EQ(gl_postfx_stats.aa_runs, 1u);
  EXPECT_EQ(gl_postfx_stats.reused, 0u);
  clear_window(1.0f, 0.0f, 0.0f);
  apply(false, false, 0, 0, WW, WH);
  EXPECT_EQ(gl_postfx_stats.bloom_runs, 2u);
  EXPECT_EQ(gl_postfx_stats.aa_runs, 1u) << "no anti-aliasing on a generated frame";
  EXPECT_EQ(gl_postfx_stats.reused, 1u);
  // The user slot ran after bloom: red and green kept, blue set.
  EXPECT_EQ(read(5, 5, 1, 1), (std::vector<u8>{255, 0, 255}));
}

// Stencil bit value 2 over the VRAM rectangle (x, y, w, h) of the surface,
// and in the user slot a preset that shows the effect mask in red.
void mask_preset_over(i32 x, i32 y, i32 w, i32 h) {
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, w, h);
  glStencilMask(0xFF);
  glClearStencil(2);
  glClear(GL_STENCIL_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  glClearStencil(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  static post_effect_preset masked;
  masked = postfx_preset(
      "masked",
      {postfx_pass("show", "void main() { o = vec4(texelFetch(Mask, ivec2(gl_FragCoord.xy) - u_org, 0).r, 0.0, 0.0, 1.0); }\n",
                   1.0f, {{"Mask", POSTFX_INPUT_MASK}})});
  gl_postfx_slot_set(1, &masked);
  gl_postfx_config.user_preset = true;
  gl_postfx_config.mask_needed = true;
}

TEST_F(PostFx, TheMaskIsStencilBitTwoOfThePresentedSurfaceTopRowsFirst) {
  // Stencil bit value 2 over VRAM rows 0..99 of columns 0..159 (GL rows
  // count like VRAM rows on the surface).
  mask_preset_over(0, 0, 160, 100);
  // Before any real frame built it, a generated frame skips the slot.
  clear_window(0, 0, 1);
  apply(false, false, 0, 0, 320, 240);
  EXPECT_EQ(read(10, 230, 1, 1), (std::vector<u8>{0, 0, 255}));
  // The displayed 320 x 240 at VRAM (0, 0) shown over the output (0, 0, 320, 240).
  gl_present_hires_window(gl_rs.vram_target.fbo, gl_rs.vram_target.texture, 1024, 512, 0, 0, 320, 240);
  apply(true, true, 0, 0, 320, 240);
  bool valid = false;
  gl_postfx_mask_texture(&valid);
  EXPECT_TRUE(valid);
  // VRAM rows 0..99 are the top of the picture: GL rows 140..239.
  EXPECT_EQ(read(10, 230, 1, 1)[0], 255);
  EXPECT_EQ(read(150, 141, 1, 1)[0], 255);
  EXPECT_EQ(read(170, 230, 1, 1)[0], 0) << "column 170 is outside";
  EXPECT_EQ(read(10, 130, 1, 1)[0], 0) << "row 109 is outside";
  // A generated frame at another output size: the mask is made anew and not
  // valid, so the slot is skipped.
  clear_window(0, 0, 1);
  apply(false, false, 0, 0, 300, 200);
  gl_postfx_mask_texture(&valid);
  EXPECT_FALSE(valid);
  EXPECT_EQ(read(10, 190, 1, 1), (std::vector<u8>{0, 0, 255}));
  // Without the mask needed, a registration does nothing.
  gl_postfx_config.mask_needed = false;
  gl_present_hires_window(gl_rs.vram_target.fbo, gl_rs.vram_target.texture, 1024, 512, 0, 0, 320, 240);
}

TEST_F(PostFx, ASecondMaskSourceFillsItsColumnsUnlessTheyComeOutEqual) {
  // Stencil bit value 2 only over VRAM columns 400..479, rows 0..99: outside
  // the primary source's area.
  mask_preset_over(400, 0, 80, 100);
  const u32 fbo = gl_rs.vram_target.fbo, tex = gl_rs.vram_target.texture;
  // The right half of the output shows VRAM columns 400..559.
  gl_present_hires_window(fbo, tex, 1024, 512, 0, 0, 320, 240);
  gl_present_hires_window_cropped(fbo, tex, 1024, 512, 400, 0, 160, 240, 160, 320);
  apply(true, true, 0, 0, 320, 240);
  EXPECT_EQ(read(170, 230, 1, 1)[0], 255);
  EXPECT_EQ(read(250, 230, 1, 1)[0], 0);
  EXPECT_EQ(read(10, 230, 1, 1)[0], 0);
  // Columns that round to the same output column: only the primary source.
  gl_present_hires_window(fbo, tex, 1024, 512, 0, 0, 320, 240);
  gl_present_hires_window_cropped(fbo, tex, 1024, 512, 400, 0, 1, 240, 0, 100000);
  apply(true, true, 0, 0, 320, 240);
  EXPECT_EQ(read(170, 230, 1, 1)[0], 0);
  EXPECT_EQ(read(0, 230, 1, 1)[0], 0);
}

}  // namespace
