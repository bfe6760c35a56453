// One generated in-between frame on llvmpipe: between two synthetic real
// frames (a block moving over a still background) the in-between frame lies
// inside their range pixel by pixel, and equals them wherever nothing moved;
// the generated present places the picture upright by the output rectangle
// rule; slots that do not match are refused; the generation target follows
// the VRAM target's scale; the snapshots hold a frame's displayed rows; a
// native-wide frame with a solved view is reprojected across its whole
// native-wide picture, margins included.
#include "gl/framegen/gl_framegen_generate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "gl/draw/gl_batch.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/framegen/gl_framegen_deadline.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/framegen/gl_reproject.h"
#include "gl/thread/gl_ring_records.h"
#include "gl/surfaces/gl_wide.h"
#include "gl/surfaces/gl_targets.h"
#include "platform/host_gl.h"
#include "gl/framegen/framegen_control.h"
#include "tests/gl/gl_fixture.h"
#include "tests/present/framegen_scene.h"

namespace {

using tw_test::GlRendererOnWindow;

constexpr i32 kW = 320, kH = 240;

class FramegenGenerate : public GlRendererOnWindow {
 protected:
  void SetUp() override {
    GlRendererOnWindow::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(window_up(640, 480));
    // Two real frames in the two display buffers: the same grey background
    // and blue top strip, the red block 20 pixels further right in the
    // newer one.
    for (i32 y : {0, 256}) {
      fill_surface(0, y, kW, kH, 0.25f, 0.25f, 0.25f);
      fill_surface(0, y, kW, 20, 0.0f, 0.0f, 1.0f);
    }
    fill_surface(40, 100, 40, 40, 1.0f, 0.0f, 0.0f);
    fill_surface(60, 256 + 100, 40, 40, 1.0f, 0.0f, 0.0f);
    slot(0, 0);
    slot(1, 256);
  }
  void TearDown() override {
    gl_generation_release();
    gl_capture_reset();
    GlRendererOnWindow::TearDown();
  }
  static void slot(i32 i, i32 y) {
    gl_capture_slot& s = gl_capture.slots[i];
    s.valid = 1;
    s.display_x = 0;
    s.display_y = y;
    s.display_w = kW;
    s.display_h = kH;
    s.effective_scale = 1;
  }
  std::vector<u8> window_pixels() {
    std::vector<u8> px(static_cast<size_t>(window_.width) * window_.height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, window_.fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, window_.width, window_.height, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
  }
  // The real frame of display row y as the generated present shows it.
  std::vector<u8> shown(i32 y) {
    EXPECT_EQ(gl_present_generated(gl_rs.vram_target.texture, 1, 0, y, kW, kH, false, true), 1);
    return window_pixels();
  }
  static gl_generated_frame frame(i32 older, i32 newer, double x) {
    gl_generated_frame f{};
    f.older = older;
    f.newer = newer;
    f.fraction = x;
    f.fit_43 = true;
    return f;
  }
};

TEST_F(FramegenGenerate, TheInBetweenFrameLiesBetweenTheTwoRealFrames) {
  const std::vector<u8> a = shown(0), b = shown(256);
  ASSERT_NE(a, b) << "the block moved";
  glBindFramebuffer(GL_FRAMEBUFFER, window_.fbo);
  glClearColor(0.0f, 1.0f, 0.0f, 1.0f);  // a colour neither frame has
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  const u64 copied = gl_gen.copied;
  ASSERT_EQ(gl_framegen_draw_generated(frame(0, 1, 0.5)), 1);
  const std::vector<u8> g = window_pixels();
  EXPECT_EQ(gl_gen.copied, copied + 1) << "without a solve the newer frame's picture is the base";
  size_t outside = 0, still = 0, still_changed = 0;
  for (size_t i = 0; i < g.size(); i += 4) {
    bool same = true;
    for (size_t c = 0; c < 3; ++c) {
      const u8 lo = std::min(a[i + c], b[i + c]), hi = std::max(a[i + c], b[i + c]);
      if (g[i + c] < lo || g[i + c] > hi) ++outside;
      same = same && a[i + c] == b[i + c];
    }
    if (same) {
      ++still;
      for (size_t c = 0; c < 3; ++c) still_changed += g[i + c] != a[i + c] ? 1 : 0;
    }
  }
  EXPECT_EQ(outside, 0u) << "every channel within the two frames' range";
  EXPECT_GT(still, g.size() / 8) << "most of the picture did not move";
  EXPECT_EQ(still_changed, 0u) << "where nothing moved the in-between frame is the real one";
}

TEST_F(FramegenGenerate, TheGeneratedPresentIsUprightAndFitted) {
  const std::vector<u8> px = shown(0);
  const auto at = [&](i32 x, i32 y) { return &px[(static_cast<size_t>(y) * window_.width + x) * 4]; };
  // GL rows run up: the window's top row is the last one read. VRAM row 0
  // (the blue strip) is at the top, the red block at VRAM (40..80, 100..140)
  // at twice the size.
  EXPECT_EQ(at(320, 479)[2], 255);
  EXPECT_EQ(at(320, 479)[0], 0);
  EXPECT_EQ(at(120, 479 - 240)[0], 255) << "the block";
  EXPECT_EQ(at(120, 479 - 240)[2], 0);
  EXPECT_EQ(at(320, 0)[0], 64) << "the background at the bottom";
}

TEST_F(FramegenGenerate, SlotsThatDoNotMatchAreRefused) {
  struct edit {
    const char* what;
    void (*change)(gl_capture_slot& older);
  };
  const edit cases[] = {
      {"invalid older frame", [](gl_capture_slot& s) { s.valid = 0; }},
      {"another display x", [](gl_capture_slot& s) { s.display_x = 8; }},
      {"another width", [](gl_capture_slot& s) { s.display_w = 256; }},
      {"other row count", [](gl_capture_slot& s) { s.display_h = 224; }},
      {"rows outside VRAM", [](gl_capture_slot& s) { s.display_y = 512; }},
  };
  for (const edit& e : cases) {
    slot(0, 0);
    // The solve moving the older list makes it the source that must match.
    gl_generated_frame f = frame(0, 1, 0.5);
    f.source_older = true;
    e.change(gl_capture.slots[0]);
    EXPECT_EQ(gl_framegen_draw_generated(f), 0) << e.what;
  }
  slot(0, 0);
  EXPECT_EQ(gl_framegen_draw_generated(frame(1, 1, 0.5)), 0) << "one slot twice";
  EXPECT_EQ(gl_framegen_draw_generated(frame(-1, 1, 0.5)), 0) << "no older slot";
  gl_capture.slots[1].wide_width = 428;
  gl_capture.slots[1].wide_present = 1;
  EXPECT_EQ(gl_framegen_draw_generated(frame(0, 1, 0.5)), 0) << "a native-wide newer frame, the renderer 4:3";
  gl_capture.slots[1].wide_width = 0;
  gl_capture.slots[1].wide_present = 0;
  EXPECT_EQ(gl_framegen_draw_generated(frame(0, 1, 0.5)), 1);
}

TEST_F(FramegenGenerate, TheGenerationTargetFollowsTheVramScale) {
  ASSERT_EQ(gl_reproject_targets_ensure(false), 1);
  EXPECT_EQ(gl_gen.target_scale, 1);
  EXPECT_EQ(gl_gen.target.width, 1024);
  EXPECT_EQ(gl_gen.target.height, 512);
  const u32 fbo = gl_gen.target.fbo;
  ASSERT_EQ(gl_reproject_targets_ensure(false), 1);
  EXPECT_EQ(gl_gen.target.fbo, fbo) << "kept while the scale is the same";
  EXPECT_EQ(gl_reproject_targets_ensure(true), 0) << "no native-wide width";
  gl_rs.hr_scale = 2;
  ASSERT_EQ(gl_reproject_targets_ensure(false), 1);
  EXPECT_EQ(gl_gen.target_scale, 2);
  EXPECT_EQ(gl_gen.target.width, 2048);
  gl_rs.hr_scale = 1;
  // The native-wide one follows the native-wide width.
  gl_set_native_wide(424, 52);
  ASSERT_EQ(gl_reproject_targets_ensure(true), 1);
  EXPECT_EQ(gl_gen.wide_target.width, 424 * gl_gen.wide_scale);
  EXPECT_EQ(gl_gen.wide_target.height, 512 * gl_gen.wide_scale);
  const u32 wide = gl_gen.wide_target.fbo;
  ASSERT_EQ(gl_reproject_targets_ensure(true), 1);
  EXPECT_EQ(gl_gen.wide_target.fbo, wide) << "kept while scale and width are the same";
  gl_set_native_wide(480, 80);
  ASSERT_EQ(gl_reproject_targets_ensure(true), 1);
  EXPECT_EQ(gl_gen.wide_width, 480);
  EXPECT_EQ(gl_gen.wide_target.width, 480 * gl_gen.wide_scale);
  gl_set_native_wide(0, 0);
}

// A frame presented native-wide: the in-between frame is drawn into the
// native-wide generation target from the display buffer's native-wide
// buffer (its margins) and the generated 4:3 centre, and presented from
// it across the display aspect's rectangle; the buffer itself is left as
// it was. A renderer at another native-wide width, or without a buffer for
// the display origin, refuses the frame.
TEST_F(FramegenGenerate, ANativeWideFrameIsGeneratedAndPresentedFromTheWideTarget) {
  constexpr i32 kWide = 424, kMargin = 52;
  gl_set_native_wide(kWide, kMargin);
  gl_wide.configured = 1;
  const u32 buffer = gl_native_wide_surface_ensure(0);
  ASSERT_NE(buffer, 0u);
  const i32 ws = gl_rs.effective_scale > 0 ? gl_rs.effective_scale : 1;
  const auto fill = [&](i32 x0, i32 x1, float r, float g, float b) {
    glBindFramebuffer(GL_FRAMEBUFFER, buffer);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x0 * ws, 256 * ws, (x1 - x0) * ws, kH * ws);
    glClearColor(r, g, b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  };
  fill(0, kMargin, 0.0f, 1.0f, 0.0f);                     // green left margin
  fill(kMargin, kWide - kMargin, 0.0f, 1.0f, 1.0f);       // cyan centre (the real present's copy)
  fill(kWide - kMargin, kWide, 1.0f, 0.0f, 1.0f);         // magenta right margin
  gl_capture_slot& newer = gl_capture.slots[1];
  newer.wide_present = 1;
  newer.wide_width = kWide;
  EXPECT_TRUE(gl_framegen_wide_ready(newer));
  glBindFramebuffer(GL_FRAMEBUFFER, window_.fbo);
  glClearColor(0.5f, 0.5f, 0.5f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ASSERT_EQ(gl_framegen_draw_generated(frame(0, 1, 0.5)), 1);
  const std::vector<u8> px = window_pixels();
  const auto at = [&](i32 x, i32 y) { return std::vector<u8>(&px[(static_cast<size_t>(y) * window_.width + x) * 4],
                                                             &px[(static_cast<size_t>(y) * window_.width + x) * 4] + 3); };
  // 424 guest pixels across the 640-pixel window: the margins are 78.5 wide.
  const std::vector<u8> green{0, 255, 0}, magenta{255, 0, 255}, blue{0, 0, 255}, grey{64, 64, 64};
  EXPECT_EQ(at(10, 240), green) << "the left margin of the native-wide buffer";
  EXPECT_EQ(at(630, 240), magenta) << "its right margin";
  EXPECT_EQ(at(320, 479), blue) << "the generated centre: the top strip";
  EXPECT_EQ(at(320, 10), grey) << "the generated centre: the background";
  // The display buffer's own native-wide buffer is untouched.
  const i32 slot = gl_wide_slot_of(buffer);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(gl_wide.targets[slot].surface.fbo, buffer);
  u8 centre[4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, buffer);
  glReadPixels(kWide / 2 * ws, (256 + 120) * ws, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(centre[0], 0);
  EXPECT_EQ(centre[1], 255);
  EXPECT_EQ(centre[2], 255) << "still cyan";
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // Another native-wide width, or no native-wide buffer for the origin.
  newer.wide_width = kWide - 4;
  EXPECT_FALSE(gl_framegen_wide_ready(newer));
  EXPECT_EQ(gl_framegen_draw_generated(frame(0, 1, 0.5)), 0) << "a mismatched native-wide width";
  newer.wide_width = kWide;
  newer.display_x = 512;
  gl_capture.slots[0].display_x = 512;
  EXPECT_FALSE(gl_framegen_wide_ready(newer)) << "no native-wide buffer at x 512";
  EXPECT_EQ(gl_framegen_draw_generated(frame(0, 1, 0.5)), 0);
  gl_wide.configured = 0;
  gl_set_native_wide(0, 0);
}

// Two native-wide real frames of a camera moving left past a far wall: the
// wall's red ramp lies 16 guest pixels further right in the newer frame,
// a blue square of the HUD stays. The in-between frame at fraction 0.5 is
// the newer frame's native-wide picture reprojected by the solved view: the
// wall (margins included) 8 pixels back, the HUD where it was, every pixel
// within its two neighbours, and nothing of the 4:3 generation target
// copied over its centre.
TEST_F(FramegenGenerate, ANativeWideFrameWithASolvedViewIsReprojected) {
  constexpr i32 kWide = 424, kMargin = 52, kShift = 16;
  ASSERT_EQ(gl_rs.hr_scale, 1);
  ASSERT_EQ(gl_rs.effective_scale, 1);
  gl_set_native_wide(kWide, kMargin);
  gl_wide.configured = 1;
  const u32 buffer = gl_native_wide_surface_ensure(0);
  ASSERT_NE(buffer, 0u);
  const i32 buffer_slot = gl_wide_slot_of(buffer);
  ASSERT_GE(buffer_slot, 0);
  const auto wall = [](i32 u) { return static_cast<u8>(20 + (u + 32) / 2); };
  const auto hud = [](i32 x, i32 y) { return x >= kMargin + 10 && x < kMargin + 30 && y >= 10 && y < 30; };
  // One frame's native-wide picture (rows of display y), and its 4:3 centre
  // in VRAM as the guest drew it.
  const auto picture = [&](i32 y0, i32 shift) {
    std::vector<u32> px(static_cast<size_t>(kWide) * kH);
    for (i32 y = 0; y < kH; ++y)
      for (i32 x = 0; x < kWide; ++x)
        px[static_cast<size_t>(y) * kWide + x] =
            hud(x, y) ? 0xFFFF0000u : 0xFF00C800u | wall(x - shift);  // RGBA bytes, little-endian
    glBindTexture(GL_TEXTURE_2D, gl_wide.targets[buffer_slot].surface.texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, kWide, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, gl_rs.vram_target.texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, kWide);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, y0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data() + kMargin);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
  };
  picture(0, 0);
  picture(256, kShift);
  // The captured lists: the wall as two triangles at depth 100 beyond the
  // whole native-wide width (display x -52 .. 372), projected by a camera
  // of H 256 centred on (160, 120), then the HUD square as two flat ones.
  const auto capture = [&](gl_capture_slot& c, i32 shift) {
    const double k = 100.0 / fg_test::k_h, l = (-kMargin - 48 + shift - 160) * k;
    const double r = (kW + kMargin + 48 + shift - 160) * k;
    const double t = -120 * k, b = 120 * k;
    const u32 ids0[3] = {1, 2, 3}, ids1[3] = {2, 4, 3};
    const fg_test::vec3 a[3] = {{l, t, 100}, {r, t, 100}, {l, b, 100}};
    const fg_test::vec3 d[3] = {{r, t, 100}, {r, b, 100}, {l, b, 100}};
    framegen_capture_clear(&c.list);
    const framegen_primitive p0 = fg_test::triangle(ids0, a), p1 = fg_test::triangle(ids1, d);
    ASSERT_EQ(framegen_capture_push(&c.list, &p0), 1);
    ASSERT_EQ(framegen_capture_push(&c.list, &p1), 1);
    const i32 clip[4] = {0, 0, kW - 1, kH - 1};
    const float xs0[3] = {10, 30, 10}, ys0[3] = {10, 10, 30}, xs1[3] = {30, 30, 10}, ys1[3] = {10, 30, 30};
    const framegen_primitive h0 = fg_test::flat(xs0, ys0, 9, clip), h1 = fg_test::flat(xs1, ys1, 9, clip);
    ASSERT_EQ(framegen_capture_push(&c.list, &h0), 1);
    ASSERT_EQ(framegen_capture_push(&c.list, &h1), 1);
    c.wide_present = 1;
    c.wide_width = kWide;
    c.wide_margin = kMargin;
  };
  capture(gl_capture.slots[0], 0);
  capture(gl_capture.slots[1], kShift);
  ASSERT_NEAR(gl_capture.slots[1].list.items[0].sx[0], -kMargin - 48 + kShift, 1e-3);
  // The solve: the older frame's wall lies 6.25 units (16 pixels) left of
  // the newer one's; the view's rectangle runs on into the margins.
  framegen_solve_result solve{};
  solve.verdict = 1;
  solve.views = 1;
  solve.prims = 4;
  solve.view[0].ok = 1;
  solve.view[0].rotation[0] = 1;
  solve.view[0].translation[0] = kShift * 100.0 / fg_test::k_h;
  const float rect[4] = {0, 0, kW - 1, kH - 1};
  std::memcpy(solve.view[0].rect, rect, sizeof rect);
  ASSERT_EQ(fg_wide_view_extents(&solve, kW, kMargin), 1);
  std::vector<framegen_vertex_placement> placement(12, framegen_vertex_placement{FRAMEGEN_PLACE_CAMERA, 0, 1, 0, 0, 0});
  for (i32 v = 6; v < 12; ++v) placement[v] = {FRAMEGEN_PLACE_UNCHANGED, FRAMEGEN_NO_VIEW, 0, 0, 0, 0};
  // Both real frames kept as the plan keeps them.
  ASSERT_EQ(gl_framegen_snapshot_take(0), 1);
  ASSERT_EQ(gl_framegen_snapshot_take(1), 1);
  ASSERT_NE(gl_framegen_snapshot_of(1), nullptr);
  EXPECT_EQ(gl_framegen_snapshot_of(1)->wide, 1);
  EXPECT_EQ(gl_framegen_snapshot_of(1)->w, kWide) << "the whole native-wide width";
  gl_generated_frame f = frame(0, 1, 0.5);
  f.fit_43 = false;
  f.solve = &solve;
  f.placement = placement.data();
  f.reproject = true;
  const u64 reprojected = gl_gen.reprojected, counted = framegen_stats.reprojected.load();
  ASSERT_EQ(gl_framegen_draw_generated(f), 1);
  EXPECT_EQ(gl_gen.reprojected, reprojected + 1);
  EXPECT_EQ(framegen_stats.reprojected.load(), counted + 1);
  // The three pictures' rows.
  const auto rows = [&](u32 fbo, i32 y0) {
    std::vector<u32> px(static_cast<size_t>(kWide) * kH);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadPixels(0, y0, kWide, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
  };
  const std::vector<u32> older = rows(buffer, 0), newer = rows(buffer, 256), g = rows(gl_gen.wide_target.fbo, 256);
  size_t outside = 0, hud_changed = 0, margin_wrong = 0;
  for (i32 y = 0; y < kH; ++y)
    for (i32 x = 0; x < kWide; ++x) {
      const size_t i = static_cast<size_t>(y) * kWide + x;
      for (int c = 0; c < 32; c += 8) {
        const u32 a = older[i] >> c & 255, b = newer[i] >> c & 255, v = g[i] >> c & 255;
        if (v < std::min(a, b) || v > std::max(a, b)) ++outside;
      }
      if (hud(x, y) && g[i] != newer[i]) ++hud_changed;
      // Both margins: the wall 8 pixels back (the last 8 columns, which no
      // moved pixel reaches, keep the newer frame).
      const bool margin = x < kMargin || x >= kWide - kMargin;
      if (margin && g[i] != newer[i] && x >= kWide - kShift / 2) ++margin_wrong;
      if (margin && x < kWide - kShift / 2 && g[i] != newer[i + kShift / 2]) ++margin_wrong;
    }
  EXPECT_EQ(outside, 0u) << "every channel within the two real frames' range";
  EXPECT_EQ(hud_changed, 0u) << "where nothing moved the in-between frame is the newer one";
  EXPECT_EQ(margin_wrong, 0u) << "the margins are the reprojected wall";
  EXPECT_NE(g[static_cast<size_t>(120) * kWide + 10], newer[static_cast<size_t>(120) * kWide + 10])
      << "the left margin moved";
  EXPECT_EQ(g[static_cast<size_t>(120) * kWide + 200], newer[static_cast<size_t>(120) * kWide + 208])
      << "the centre moved the same";
  // The display buffer's own native-wide buffer is untouched.
  EXPECT_EQ(rows(buffer, 256), newer);
  EXPECT_EQ(gl_wide.targets[buffer_slot].surface.fbo, buffer);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // A native-wide frame whose display origin has no native-wide buffer
  // keeps no snapshot (its 4:3 rows are not the picture it showed).
  gl_capture.slots[1].display_x = 512;
  EXPECT_EQ(gl_framegen_snapshot_take(1), 0);
  gl_wide.configured = 0;
  gl_set_native_wide(0, 0);
}

// The borders a moved view leaves uncovered take the source frame's pixels,
// nearest, at the same place of the generation target; the rest of the
// target is untouched.
TEST_F(FramegenGenerate, TheMarginsOfAMovedViewTakeTheSourceFrame) {
  ASSERT_EQ(gl_reproject_targets_ensure(false), 1);  // cleared to transparent black
  gl_replay_margins m{};
  m.views = 1;
  const float rect[4] = {0, 0, 319, 239};
  std::memcpy(m.rect[0], rect, sizeof rect);
  // Moved 3.2 pixels in at the left and 7 at the bottom: strips of 5 and 8.
  m.gaps.edge[0][0] = 3.2f;
  m.gaps.edge[0][3] = 7.0f;
  m.gaps.edge[0][2] = -2.0f;  // moved out on the right: nothing to fill
  EXPECT_EQ(gl_framegen_fill_margins(m, gl_rs.vram_target.fbo, 0, 256, gl_gen.target.fbo, 0, 256, kW, kH, 1), 2);
  const auto at = [](i32 x, i32 y) {
    u8 px[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_gen.target.fbo);
    glReadPixels(x, 256 + y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return std::vector<u8>(px, px + 4);
  };
  const std::vector<u8> blue{0, 0, 255, 255}, grey{64, 64, 64, 255}, untouched{0, 0, 0, 0};
  struct probe {
    i32 x, y;
    const std::vector<u8>* want;
  };
  for (const probe p : {probe{0, 10, &blue}, probe{4, 10, &blue}, probe{4, 120, &grey}, probe{5, 120, &untouched},
                        probe{160, 231, &untouched}, probe{160, 232, &grey}, probe{319, 239, &grey},
                        probe{318, 120, &untouched}, probe{160, 10, &untouched}, probe{70, 120, &untouched}}) {
    const std::vector<u8> got = at(p.x, p.y);
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], (*p.want)[c], 1) << p.x << "," << p.y << " channel " << c;
  }
  // A refused source or no views: nothing.
  EXPECT_EQ(gl_framegen_fill_margins(m, 0, 0, 256, gl_gen.target.fbo, 0, 256, kW, kH, 1), 0);
  m.views = 0;
  EXPECT_EQ(gl_framegen_fill_margins(m, gl_rs.vram_target.fbo, 0, 256, gl_gen.target.fbo, 0, 256, kW, kH, 1), 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A native-wide frame's borders lie in its native-wide picture: a view
// across the whole display, run on into both 52-pixel margins, leaves its
// strips at the picture's own edges; one that stops inside leaves them
// the margin right of its display-relative place.
TEST_F(FramegenGenerate, TheBordersOfANativeWideFrameLieInItsWidePicture) {
  constexpr i32 kWide = 424, kMargin = 52;
  gl_set_native_wide(kWide, kMargin);
  const u32 buffer = gl_native_wide_surface_ensure(0);
  ASSERT_NE(buffer, 0u);
  ASSERT_EQ(gl_reproject_targets_ensure(true), 1);
  ASSERT_EQ(gl_gen.wide_scale, 1);
  glBindFramebuffer(GL_FRAMEBUFFER, buffer);
  glClearColor(1.0f, 1.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  const auto at = [](i32 x, i32 y) {
    u8 px[4] = {};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_gen.wide_target.fbo);
    glReadPixels(x, 256 + y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px[3] == 255 && px[0] == 255 && px[1] == 255;  // the source's yellow
  };
  struct row {
    const char* what;
    float rect[4];
    i32 filled[4];  // the first and last column of the left strip, then of the right one
  };
  const row rows[] = {
      {"a full-width view", {0, 0, kW - 1, kH - 1}, {0, 4, kWide - 8, kWide - 1}},
      {"a view inside", {20, 0, 200, kH - 1}, {kMargin + 20, kMargin + 24, kMargin + 193, kMargin + 200}},
  };
  for (const row& r : rows) {
    gl_clear_fbo(gl_gen.wide_target.fbo);
    framegen_solve_result solve{};
    solve.views = 1;
    std::memcpy(solve.view[0].rect, r.rect, sizeof r.rect);
    fg_wide_view_extents(&solve, kW, kMargin);
    gl_replay_margins m{};
    m.views = 1;
    std::memcpy(m.rect[0], solve.view[0].rect, sizeof m.rect[0]);
    m.gaps.edge[0][0] = 3.2f;  // strips of 5 at the left and 8 at the right
    m.gaps.edge[0][2] = 7.0f;
    EXPECT_EQ(gl_framegen_fill_wide_margins(m, kMargin, buffer, 256, gl_gen.wide_target.fbo, 256, kWide, kH, 1), 2)
        << r.what;
    for (i32 y : {0, 120, kH - 1}) {
      for (int k = 0; k < 4; ++k) EXPECT_TRUE(at(r.filled[k], y)) << r.what << " column " << r.filled[k] << " row " << y;
      if (r.filled[0] > 0) EXPECT_FALSE(at(r.filled[0] - 1, y)) << r.what;
      EXPECT_FALSE(at(r.filled[1] + 1, y)) << r.what;
      EXPECT_FALSE(at(r.filled[2] - 1, y)) << r.what;
      if (r.filled[3] < kWide - 1) EXPECT_FALSE(at(r.filled[3] + 1, y)) << r.what;
    }
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl_set_native_wide(0, 0);
}

TEST_F(FramegenGenerate, SnapshotsHoldTheDisplayedRowsAndAlternate) {
  ASSERT_EQ(gl_framegen_snapshot_take(1), 1);
  const gl_frame_snapshot* s1 = gl_framegen_snapshot_of(1);
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(s1->w, kW);
  EXPECT_EQ(s1->h, kH);
  EXPECT_EQ(s1->surface.width, kW);
  u8 strip[4] = {}, block[4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s1->surface.fbo);
  glReadPixels(10, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, strip);   // VRAM (10, 256)
  glReadPixels(70, 120, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, block);  // VRAM (70, 376)
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_EQ(strip[2], 255) << "row 0 is the display's top row";
  EXPECT_EQ(block[0], 255);
  ASSERT_EQ(gl_framegen_snapshot_take(0), 1);
  ASSERT_NE(gl_framegen_snapshot_of(0), nullptr);
  EXPECT_NE(gl_framegen_snapshot_of(0), gl_framegen_snapshot_of(1)) << "both frames kept";
  slot(2, 0);
  ASSERT_EQ(gl_framegen_snapshot_take(2), 1);
  EXPECT_EQ(gl_framegen_snapshot_of(1), nullptr) << "a third frame replaces the oldest";
  ASSERT_NE(gl_framegen_snapshot_of(0), nullptr);
  ASSERT_EQ(gl_framegen_snapshot_take(2), 1);
  EXPECT_EQ(gl_framegen_snapshot_of(0), nullptr);
  ASSERT_NE(gl_framegen_snapshot_of(2), nullptr);
  EXPECT_EQ((gl_gen.snapshots[0].slot == 2 ? 1 : 0) + (gl_gen.snapshots[1].slot == 2 ? 1 : 0), 1)
      << "a frame taken again keeps one snapshot";
  gl_capture.slots[3] = gl_capture_slot{};
  EXPECT_EQ(gl_framegen_snapshot_take(3), 0) << "an invalid slot";
}

// Through the deadline work: a planned in-between frame is presented and
// GPU-timed; at the next flip its time is collected into the statistics.
TEST_F(FramegenGenerate, APlannedFrameIsPresentedTimedAndCollectedAtTheNextFlip) {
  gl_framegen_note_closed_slot(0);
  gl_framegen_note_closed_slot(1);
  fg_planner_init(&gl_exec_planner);
  framegen.enabled.store(1);  // switched off, the plan would end at once
  const u64 t = host_now_ns();
  fg_plan_start(&gl_exec_planner, 1, t, 33366700, 16683350, render_ring_producer_waits());
  u64 before = 0, after = 0;
  framegen_counters_get(&before, nullptr);
  const u64 next = present_deadline_callback(0, t);
  framegen_counters_get(&after, nullptr);
  EXPECT_EQ(after, before + 1) << "one generated frame";
  EXPECT_EQ(next, t + 16683350) << "the next one due an interval later";
  u64 timed_before = 0;
  framegen_timing_read(nullptr, &timed_before, nullptr);
  framegen_stats.gen_gpu_ms.store(0.0);
  glFinish();
  // The next flip's present of the newer frame's buffer.
  static u8 record[80] = {};
  const u32 words[4] = {0, 256, kW, kH};
  std::memcpy(record + 11 * 4, words, sizeof words);
  gl_framegen_plan_display_frame(31, record, sizeof record, false, [](i32, const u8*, u32) { return 1; });
  u64 timed_after = 0;
  framegen_timing_read(nullptr, &timed_after, nullptr);
  EXPECT_EQ(timed_after, timed_before + 1) << "the frame's time was collected";
  EXPECT_GT(framegen_stats.gen_gpu_ms.load(), 0.0) << "with its GPU time";
  framegen.enabled.store(0);
  for (int i = 0; i < 2; ++i) gl_framegen_note_closed_slot(-1);
  fg_planner_init(&gl_exec_planner);
}

// Two real frames drawn through the ring executor with frame generation's
// capture on: a grey background of two triangles and a yellow sprite that
// moves 20 pixels right from the older to the newer frame. The in-between
// frame redraws the newer frame's captured list with the sprite at the
// in-between time.
int framegen_on() { return 1; }

template <typename P>
void run(i32 kind, const P& payload) {
  alignas(16) u8 buf[256] = {};
  std::memcpy(buf, &payload, sizeof(P));
  const render_ring_record h{static_cast<u32>(render_ring_record_size(sizeof(P))), static_cast<i16>(kind), 0,
                             static_cast<u32>(sizeof(P)), 0};
  render_thread_execute(0, &h, buf);
}

constexpr u16 kGrey = 12 | 12 << 5 | 12 << 10, kYellow = 31 | 31 << 5;

class FramegenRedraw : public FramegenGenerate {
 protected:
  void SetUp() override {
    FramegenGenerate::SetUp();
    if (IsSkipped()) return;
    saved_svc_ = gl_exec_svc;
    gl_exec_svc.framegen_enabled = framegen_on;
    gl_capture_reset();
    gl_exec_reset();
  }
  void TearDown() override {
    if (!IsSkipped()) {
      gl_exec_svc = saved_svc_;
      gl_exec_reset();
      gl_exec_planner = fg_planner{};
    }
    FramegenGenerate::TearDown();
  }
  // Draws a real frame at display row y into capture slot `slot` with the
  // sprite's left edge at sprite_x, and closes it as the executor does.
  void real_frame(i32 slot, i32 y, i32 sprite_x) {
    tw_test::restart_capture_in_slot(slot);
    gl_exec_planner.buffers[0] = fg_rect{0, y, kW, kH};
    gl_exec_planner.buffer_count = 1;
    run(GL_REC_DRAW_AREA, gl_rec_draw_area{0, y, kW - 1, y + kH - 1});
    run(GL_REC_DRAW_OFFSET, gl_rec_draw_offset{0, y});
    run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{0, y, kW, y, 0, y + kH, kGrey});
    run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{kW, y, kW, y + kH, 0, y + kH, kGrey});
    run(GL_REC_FLAT_TRIANGLE, gl_rec_flat_triangle{sprite_x, y + 100, sprite_x + 16, y + 100, sprite_x, y + 116,
                                                   kYellow});
    gl_flush_batches(0, 0);
    gl_framegen_capture_list_at(0, y, kW, kH);
  }
  gl_exec_services saved_svc_;
};

// The window columns where the sprite (red and green full, blue none) shows.
std::pair<i32, i32> sprite_columns(const std::vector<u8>& px, i32 w) {
  i32 lo = 1 << 30, hi = -1;
  for (size_t i = 0; i < px.size(); i += 4)
    if (px[i] > 200 && px[i + 1] > 200 && px[i + 2] < 50) {
      const i32 x = static_cast<i32>((i / 4) % static_cast<size_t>(w));
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  return {lo, hi};
}

TEST_F(FramegenRedraw, ClosedSlotsHoldTheExecutorsPrimitives) {
  real_frame(0, 256, 100);
  const gl_capture_slot& s = gl_capture.slots[0];
  ASSERT_TRUE(s.valid);
  ASSERT_EQ(s.list.count, 3u);
  EXPECT_FLOAT_EQ(s.list.items[2].sx[0], 100.0f) << "positions are relative to the display origin";
  EXPECT_FLOAT_EQ(s.list.items[2].sy[0], 100.0f);
  EXPECT_EQ(s.index_map[s.list.items[2].command], 2) << "the command maps to its entry";
  EXPECT_NE(s.list.items[0].key, s.list.items[2].key) << "colour is part of the key";
}

TEST_F(FramegenRedraw, TheMovingSpriteLandsBetweenItsTwoRealPlaces) {
  real_frame(1, 256, 100);
  const std::vector<u8> a = shown(256);
  real_frame(2, 0, 120);
  const std::vector<u8> b = shown(0);
  const auto ca = sprite_columns(a, window_.width), cb = sprite_columns(b, window_.width);
  ASSERT_EQ(cb.first - ca.first, 40) << "20 guest pixels at twice the size";
  const u64 replayed = gl_gen.replayed;
  ASSERT_EQ(gl_framegen_draw_generated(frame(1, 2, 0.5)), 1);
  EXPECT_EQ(gl_gen.replayed, replayed + 1);
  const std::vector<u8> g = window_pixels();
  const auto cg = sprite_columns(g, window_.width);
  EXPECT_EQ(cg.first, ca.first + 20) << "half way at fraction 0.5";
  EXPECT_EQ(cg.second - cg.first, cb.second - cb.first) << "the sprite keeps its size";
  size_t outside = 0, still_changed = 0;
  for (size_t i = 0; i < g.size(); i += 4) {
    const bool still = a[i] == b[i] && a[i + 1] == b[i + 1] && a[i + 2] == b[i + 2];
    const i32 x = static_cast<i32>((i / 4) % static_cast<size_t>(window_.width));
    const bool sprite_band = x >= ca.first && x <= cb.second;
    if (sprite_band) continue;
    for (size_t c = 0; c < 3; ++c) {
      if (g[i + c] < std::min(a[i + c], b[i + c]) || g[i + c] > std::max(a[i + c], b[i + c])) ++outside;
      if (still && g[i + c] != a[i + c]) ++still_changed;
    }
  }
  EXPECT_EQ(outside, 0u) << "beside the sprite every channel within the two frames' range";
  EXPECT_EQ(still_changed, 0u) << "where nothing moved the in-between frame is the real one";
}

}  // namespace
