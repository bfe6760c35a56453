// The dynamic-resolution scale switch on a real OpenGL renderer (headless
// EGL): enabling and its refusals, the level clamps, a 1x picture that
// survives 4 -> 1 -> 4 read back from the surface, the detailed areas that
// keep their full detail, a switch deferred while a render pass runs, the
// refused and the kept-larger allocation, native-wide surfaces redrawn at
// the new scale, and the hand-over to a (fake) render thread.
#include "gl/gl_startup.h"
#include "gl/surfaces/dynres_switch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_vram_track.h"
#include "gl/surfaces/gl_wide.h"
#include "gpu/gpu.h"
#include "tests/gl/gl_fixture.h"

namespace {

// Every 1x pixel its own colour: a pattern no wrong mapping keeps.
u16 pattern_word(i32 x, i32 y) {
  return static_cast<u16>(((x * 7 + y * 13) & 0x7FFF) | ((x ^ y) & 1 ? 0x8000 : 0));
}

class DynresSwitch : public tw_test::GlRenderer {
 protected:
  void SetUp() override {
    dynres_switch_reset();
    vram_ = static_cast<vram_image*>(std::calloc(1, sizeof(vram_image)));
    gl_vram = vram_;
  }
  void TearDown() override {
    dynres_switch_reset();
    tw_test::GlRenderer::TearDown();
    gl_vram = nullptr;
    std::free(vram_);
    unsetenv("PSX_DYNRES_TIMING");
  }
  // The renderer at `scale` with the pattern uploaded and dynamic
  // resolution on; false (test skipped) without GL.
  bool start(i32 scale) {
    for (i32 y = 0; y < 512; ++y)
      for (i32 x = 0; x < 1024; ++x) vram_->px[y][x] = pattern_word(x, y);
    if (!create(scale)) return false;
    EXPECT_EQ(gl_rs.gl_active, 1) << log_;
    gl_upload_dirty_rects();
    return true;
  }
  std::vector<u8> read_surface() {
    const i32 w = 1024 * gl_rs.hr_scale, h = 512 * gl_rs.hr_scale;
    std::vector<u8> v(static_cast<size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return v;
  }
  // Pixels of the surface (at its scale s) that differ from the 1x picture
  // `one` (1024 x 512 RGBA) blown up s times.
  size_t differing_from_1x(const std::vector<u8>& one) {
    const i32 s = gl_rs.hr_scale;
    const std::vector<u8> v = read_surface();
    size_t bad = 0;
    for (i32 y = 0; y < 512 * s; ++y)
      for (i32 x = 0; x < 1024 * s; ++x) {
        const size_t a = (static_cast<size_t>(y) * 1024 * s + x) * 4;
        const size_t b = (static_cast<size_t>(y / s) * 1024 + x / s) * 4;
        for (int c = 0; c < 4; ++c) bad += v[a + c] != one[b + c];
      }
    return bad;
  }
  dynres_switch_stats stats() {
    dynres_switch_stats st{};
    dynres_stats_snapshot(&st);
    return st;
  }
  // A small drawing area away from the display, so that the switch keeps
  // (and tests) only what it must.
  void small_drawing_area() {
    gl_rs.draw_area_left = 0, gl_rs.draw_area_top = 0;
    gl_rs.draw_area_right = 15, gl_rs.draw_area_bottom = 15;
  }
  vram_image* vram_ = nullptr;
};

TEST_F(DynresSwitch, EnablingNeedsAReadyRendererAtTwoOrMore) {
  // Before the renderer exists: !!on.
  EXPECT_EQ(set_dynamic_resolution(5), 1);
  EXPECT_EQ(set_dynamic_resolution(0), 0);
  EXPECT_EQ(dynres_ceiling_get(), 0);
  EXPECT_EQ(dynres_set_level(2), 0);
  // Enabled by start-up: the renderer builds the resources and says so.
  set_dynamic_resolution(1);
  if (!start(3)) GTEST_SKIP() << skipped_;
  EXPECT_TRUE(has("tarnwick: GL dynamic resolution: levels 1x..3x (surfaces allocated at the level, ceiling 3x)"))
      << log_;
  EXPECT_EQ(dynres_ceiling_get(), 3);
  EXPECT_EQ(set_dynamic_resolution(1), 3);
  // Off keeps the ceiling and asks for a return to it.
  ASSERT_EQ(dynres_set_level(1), 1);
  EXPECT_EQ(set_dynamic_resolution(0), 3);
  EXPECT_EQ(dynres_pending_level(), 3);
  EXPECT_EQ(dynres_ceiling_get(), 0);
}

TEST_F(DynresSwitch, UnavailableAtOneXAndUnderTheDualRaster) {
  if (!start(1)) GTEST_SKIP() << skipped_;
  EXPECT_EQ(set_dynamic_resolution(1), 0);
  EXPECT_EQ(dynres_set_level(1), 0);
  gl_renderer_teardown();
  dynres_switch_reset();
  gl_rs.cpu_authoritative = 1;
  if (!start(4)) GTEST_SKIP() << skipped_;
  EXPECT_EQ(set_dynamic_resolution(1), 0);
  gl_rs.cpu_authoritative = 0;
  EXPECT_EQ(stats().ceiling, 0);
}

TEST_F(DynresSwitch, APictureSurvivesFourToOneToFour) {
  if (!start(4)) GTEST_SKIP() << skipped_;
  ASSERT_EQ(set_dynamic_resolution(1), 4);
  small_drawing_area();
  // The 1x picture as the renderer holds it: the surface at 4x, sampled.
  const std::vector<u8> four = read_surface();
  std::vector<u8> one(1024 * 512 * 4);
  for (i32 y = 0; y < 512; ++y)
    for (i32 x = 0; x < 1024; ++x)
      for (int c = 0; c < 4; ++c)
        one[(static_cast<size_t>(y) * 1024 + x) * 4 + c] =
            four[(static_cast<size_t>(y) * 4 * 4096 + x * 4) * 4 + c];
  EXPECT_EQ(differing_from_1x(one), 0u) << "the upload fills whole 4x4 blocks";
  ASSERT_EQ(dynres_set_level(1), 1);
  EXPECT_EQ(gl_rs.hr_scale, 1);
  EXPECT_EQ(gl_rs.effective_scale, 1);
  EXPECT_EQ(gl_rs.vram_target.width, 1024);
  EXPECT_EQ(differing_from_1x(one), 0u);
  ASSERT_EQ(dynres_set_level(4), 1);
  EXPECT_EQ(gl_rs.vram_target.width, 4096);
  EXPECT_EQ(differing_from_1x(one), 0u);
  const dynres_switch_stats st = stats();
  EXPECT_EQ(st.steps, 2u);
  EXPECT_EQ(st.last_from, 1);
  EXPECT_EQ(st.last_to, 4);
  EXPECT_EQ(st.hr_reallocs, 2u);
  EXPECT_EQ(st.level, 4);
  EXPECT_EQ(st.ceiling, 4);
  EXPECT_FLOAT_EQ(gl_rs.shift_target, 0.5f / 4 - 1.0f / 64);
  // The copy scratch is trimmed to what 4x needs (2048 x 2048).
  EXPECT_LE(gl_rs.copy_scratch.width, 2048);
  EXPECT_LE(gl_rs.copy_scratch.height, 2048);
}

TEST_F(DynresSwitch, LevelsAreClampedAndTheCurrentLevelCostsNothing) {
  if (!start(4)) GTEST_SKIP() << skipped_;
  ASSERT_EQ(set_dynamic_resolution(1), 4);
  small_drawing_area();
  EXPECT_EQ(dynres_set_level(4), 1);
  EXPECT_EQ(stats().steps, 0u) << "no switch to the current level";
  EXPECT_EQ(dynres_set_level(0), 1);
  EXPECT_EQ(gl_rs.hr_scale, 1);
  EXPECT_EQ(dynres_set_level(-7), 1);
  EXPECT_EQ(stats().steps, 1u);
  EXPECT_EQ(dynres_set_level(40), 1);
  EXPECT_EQ(gl_rs.hr_scale, 4);
  EXPECT_EQ(dynres_switch_scale(9), 1);
  EXPECT_EQ(gl_rs.hr_scale, 4);
  EXPECT_EQ(stats().steps, 2u);
}

TEST_F(DynresSwitch, ASwitchDuringARenderPassIsDeferred) {
  if (!start(4)) GTEST_SKIP() << skipped_;
  ASSERT_EQ(set_dynamic_resolution(1), 4);
  gl_rs.pass_active = 1;
  EXPECT_EQ(dynres_set_level(2), 0);
  gl_rs.pass_active = 0;
  EXPECT_EQ(gl_rs.hr_scale, 4);
  EXPECT_EQ(gl_rs.vram_target.width, 4096);
  dynres_switch_stats st = stats();
  EXPECT_EQ(st.deferred, 1u);
  EXPECT_EQ(st.pending, 2);
  EXPECT_EQ(st.steps, 0u);
  // After the pass the frame loop applies the pending level.
  EXPECT_EQ(dynres_set_level(dynres_pending_level()), 1);
  EXPECT_EQ(gl_rs.hr_scale, 2);
  EXPECT_EQ(dynres_pending_level(), 0);
}

TEST_F(DynresSwitch, TheDisplayedAndDrawingAreasKeepTheirDetail) {
  if (!start(4)) GTEST_SKIP() << skipped_;
  ASSERT_EQ(set_dynamic_resolution(1), 4);
  // Detail inside a 1x pixel: the right half of every 4x block white.
  std::vector<u8> white(2 * 4 * 4, 255);
  glBindTexture(GL_TEXTURE_2D, gl_rs.vram_target.texture);
  for (i32 y = 0; y < 16 * 4; ++y)
    for (i32 x = 0; x < 16; ++x) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 100 * 4 + x * 4 + 2, y, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                      white.data());
      glTexSubImage2D(GL_TEXTURE_2D, 0, 300 * 4 + x * 4 + 2, y, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                      white.data());
    }
  glBindTexture(GL_TEXTURE_2D, 0);
  // The drawing area over x 300..315; the display off.
  gl_rs.draw_area_left = 300, gl_rs.draw_area_top = 0;
  gl_rs.draw_area_right = 315, gl_rs.draw_area_bottom = 15;
  const dynres_switch_record off{2, 1, 100, 0, 320, 240};
  ASSERT_EQ(dynres_switch_run_record(&off), 1);
  EXPECT_EQ(stats().last_rects, 1);
  const std::vector<u8> v = read_surface();
  const auto px = [&](i32 x, i32 y) { return v[(static_cast<size_t>(y) * 2048 + x) * 4]; };
  // The drawing area: 4 -> 2 keeps the left and the right half of each pixel.
  EXPECT_EQ(px(300 * 2 + 1, 0), 255);
  EXPECT_NE(px(300 * 2, 0), 255);
  // Outside it the fold took the left (pattern) half only.
  EXPECT_NE(px(100 * 2 + 1, 0), 255);
  EXPECT_EQ(px(100 * 2 + 1, 0), px(100 * 2, 0));
}

TEST_F(DynresSwitch, TheDrawingAreaInsideTheDisplayIsKeptOnce) {
  if (!start(2)) GTEST_SKIP() << skipped_;
  ASSERT_EQ(set_dynamic_resolution(1), 2);
  dynres_switch_record display{2, 0, 0, 0, 320, 240};
  gl_rs.draw_area_left = 10, gl_rs.draw_area_top = 10;
  gl_rs.draw_area_right = 100, gl_rs.draw_area_bottom = 100;
  display.level = 1;
  EXPECT_EQ(dynres_switch_run_record(&display), 1);
  EXPECT_EQ(stats().last_rects, 1);
  gl_rs.draw_area_left = 400;
  gl_rs.draw_area_right = 500;
  display.level = 2;
  EXPECT_EQ(dynres_switch_run_record(&display), 1);
  EXPECT_EQ(stats().last_rects, 2);
  display.display_disabled = 1;
  display.level = 1;
  EXPECT_EQ(dynres_switch_run_record(&display), 1);
  EXPECT_EQ(stats().last_rects, 1) << "a disabled display keeps only the drawing area";
}

TEST_F(DynresSwitch, ASurfaceThatCannotBeMadeRefusesOrKeepsTheLargerOne) {
  if (!start(4)) GTEST_SKIP() << skipped_;
  ASSERT_EQ(set_dynamic_resolution(1), 4);
  small_drawing_area();
  gl_faults.fail_surface_from = 1;
  // 4 -> 2: the 4x surface stays and is drawn into at 2x.
  EXPECT_EQ(dynres_set_level(2), 1);
  EXPECT_EQ(gl_rs.hr_scale, 2);
  EXPECT_EQ(gl_rs.vram_target.width, 4096);
  EXPECT_EQ(stats().hr_reallocs, 0u);
  gl_faults.fail_surface_from = 0;
  ASSERT_EQ(dynres_set_level(1), 1);
  // 1 -> 3 with no 3x surface: refused, named, nothing changed.
  gl_faults.fail_surface_from = 3;
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(dynres_set_level(3), 0);
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tarnwick: dynamic resolution 1x -> 3x refused (the surface could not be allocated)"),
            std::string::npos)
      << out;
  EXPECT_EQ(gl_rs.hr_scale, 1);
  EXPECT_EQ(gl_rs.vram_target.width, 1024);
  EXPECT_EQ(stats().refused, 1u);
  gl_faults.fail_surface_from = 0;
}

TEST_F(DynresSwitch, NativeWideSurfacesAreRedrawnAtTheNewScale) {
  if (!start(4)) GTEST_SKIP() << skipped_;
  ASSERT_EQ(set_dynamic_resolution(1), 4);
  small_drawing_area();
  gl_wide.width = 128;
  const u32 fbo = gl_native_wide_surface_ensure(0);
  ASSERT_NE(fbo, 0u);
  // A picture of whole 4x blocks in the wide surface.
  std::vector<u8> src(128 * 4 * 512 * 4 * 4);
  for (i32 y = 0; y < 512 * 4; ++y)
    for (i32 x = 0; x < 128 * 4; ++x)
      for (int c = 0; c < 4; ++c) src[(static_cast<size_t>(y) * 512 + x) * 4 + c] = static_cast<u8>((x / 4) * 3 + (y / 4) * 5 + c);
  glBindTexture(GL_TEXTURE_2D, gl_wide.targets[0].surface.texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 2048, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  ASSERT_EQ(dynres_set_level(2), 1);
  const gl_wide_target& t = gl_wide.targets[0];
  EXPECT_EQ(t.surface.width, 256);
  EXPECT_EQ(t.surface.height, 1024);
  EXPECT_EQ(gl_wide_ops.slot_scale[0], 2);
  EXPECT_EQ(stats().wide_reallocs, 1u);
  std::vector<u8> v(256 * 1024 * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.surface.fbo);
  glReadPixels(0, 0, 256, 1024, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  size_t bad = 0;
  for (i32 y = 0; y < 1024; ++y)
    for (i32 x = 0; x < 256; ++x)
      bad += v[(static_cast<size_t>(y) * 256 + x) * 4] != static_cast<u8>((x / 2) * 3 + (y / 2) * 5);
  EXPECT_EQ(bad, 0u);
  gl_native_wide_release();
  gl_wide = gl_wide_state{};
}

TEST_F(DynresSwitch, NativeWideSurfacesWithoutReplacementsAreRescaledInPlace) {
  if (!start(4)) GTEST_SKIP() << skipped_;
  ASSERT_EQ(set_dynamic_resolution(1), 4);
  small_drawing_area();
  gl_wide.width = 128;
  ASSERT_NE(gl_native_wide_surface_ensure(0), 0u);
  std::vector<u8> src(512 * 2048 * 4);
  for (i32 y = 0; y < 2048; ++y)
    for (i32 x = 0; x < 512; ++x) src[(static_cast<size_t>(y) * 512 + x) * 4] = static_cast<u8>(x / 4 * 3 + y / 4 * 5);
  glBindTexture(GL_TEXTURE_2D, gl_wide.targets[0].surface.texture);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 2048, GL_RGBA, GL_UNSIGNED_BYTE, src.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  // Guest pixels of the surface's picture at scale s that are wrong.
  const auto wrong_at = [&](i32 s) {
    std::vector<u8> v(512 * 2048 * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_wide.targets[0].surface.fbo);
    glReadPixels(0, 0, 512, 2048, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    size_t bad = 0;
    for (i32 y = 0; y < 512 * s; ++y)
      for (i32 x = 0; x < 128 * s; ++x)
        bad += v[(static_cast<size_t>(y) * 512 + x) * 4] != static_cast<u8>(x / s * 3 + y / s * 5);
    return bad;
  };
  gl_faults.fail_wide_from = 1;
  // Shrinking top band first and growing bottom band first both keep it.
  ASSERT_EQ(dynres_set_level(2), 1);
  EXPECT_EQ(gl_wide.targets[0].surface.width, 512) << "rescaled inside the 4x surface";
  EXPECT_EQ(gl_wide_ops.slot_scale[0], 2);
  EXPECT_EQ(wrong_at(2), 0u);
  ASSERT_EQ(dynres_set_level(4), 1);
  EXPECT_EQ(wrong_at(4), 0u);
  EXPECT_EQ(stats().wide_reallocs, 0u);
  // A surface too small for the new scale is dropped.
  gl_faults.fail_wide_from = 0;
  ASSERT_EQ(dynres_set_level(1), 1);
  gl_faults.fail_wide_from = 2;
  ASSERT_EQ(dynres_set_level(2), 1);
  EXPECT_EQ(gl_wide.targets[0].used, 0);
  EXPECT_EQ(gl_wide.targets[0].surface.fbo, 0u);
  gl_faults.fail_wide_from = 0;
  gl_native_wide_release();
  gl_wide = gl_wide_state{};
}

// ---- the render thread's side, faked ----

struct fake_thread {
  bool running = true, on_thread = false, held = false, refuse = false;
  std::vector<dynres_switch_record> sent;
  std::vector<std::string> syncs;
};
fake_thread g_thread;
const dynres_thread_link k_link = {
    [] { return g_thread.running; },
    [] { return g_thread.on_thread; },
    [] { return g_thread.held; },
    [](const char* name) { g_thread.syncs.emplace_back(name); },
    [](const dynres_switch_record* r) {
      if (g_thread.refuse) return false;
      g_thread.sent.push_back(*r);
      return true;
    },
    nullptr,
};

TEST_F(DynresSwitch, TheRenderThreadGetsOneRecordPerNewLevel) {
  if (!start(4)) GTEST_SKIP() << skipped_;
  ASSERT_EQ(set_dynamic_resolution(1), 4);
  small_drawing_area();
  g_thread = fake_thread{};
  dynres_set_thread_link(&k_link);
  EXPECT_EQ(dynres_set_level(3), 1);
  EXPECT_EQ(dynres_set_level(3), 1);
  ASSERT_EQ(g_thread.sent.size(), 1u) << "the same level sends no second record";
  EXPECT_EQ(g_thread.sent[0].level, 3);
  EXPECT_EQ(gl_rs.hr_scale, 4) << "the render thread switches";
  EXPECT_EQ(stats().level, 3) << "the snapshot reports the requested level";
  // The executor runs the record on its thread.
  g_thread.on_thread = true;
  EXPECT_EQ(dynres_switch_run_record(&g_thread.sent[0]), 1);
  EXPECT_EQ(gl_rs.hr_scale, 3);
  g_thread.on_thread = false;
  // A refused record: "dyn_step", then the direct switch.
  g_thread.refuse = true;
  EXPECT_EQ(dynres_set_level(2), 1);
  EXPECT_EQ(gl_rs.hr_scale, 2);
  ASSERT_EQ(g_thread.syncs.size(), 1u);
  EXPECT_EQ(g_thread.syncs[0], "dyn_step");
  // With the context held the caller switches itself.
  g_thread.refuse = false;
  g_thread.held = true;
  EXPECT_EQ(dynres_set_level(1), 1);
  EXPECT_EQ(gl_rs.hr_scale, 1);
  EXPECT_EQ(g_thread.sent.size(), 1u);
  dynres_set_thread_link(nullptr);
}

TEST_F(DynresSwitch, TimingLogsEachPhase) {
  setenv("PSX_DYNRES_TIMING", "1", 1);
  dynres_switch_reset();
  if (!start(2)) GTEST_SKIP() << skipped_;
  ASSERT_EQ(set_dynamic_resolution(1), 2);
  small_drawing_area();
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(dynres_set_level(1), 1);
  std::fflush(stdout);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("tarnwick: dynamic resolution 2x -> 1x in "), std::string::npos) << out;
  EXPECT_NE(out.find("(drain "), std::string::npos) << out;
  EXPECT_GT(stats().last_ms, 0.0);
}

}  // namespace
