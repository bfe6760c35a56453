// Native-wide surfaces and operations: targets per display origin (four at
// most, within the GPU limit), width changes, the two fills with their exact
// colours and rows, the backdrop-stretch class and copy parameters, the
// dirty rectangle, the wide stencil's refresh and the wide binding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "diag/gpu_diag_services.h"
#include "widescreen/ws_config.h"
#include "gl/gl_api.h"
#include "gl/draw/gl_batch_link.h"
#include "gl/gl_services.h"
#include "gl/gl_startup.h"
#include "gl/surfaces/gl_wide.h"
#include "gl/present/present_gl_services.h"
#include "tests/gl/batch_recorder.h"
#include "tests/gl/gl_fixture.h"

namespace {

using tw_test::GlRenderer;

// Creates the renderer at a scale; ends the test when it was skipped.
#define WIDE_START(scale)                               \
  do {                                                  \
    start(scale);                                       \
    if (IsSkipped() || HasFatalFailure()) return;       \
  } while (0)


class Wide : public GlRenderer {
 protected:
  // A failed assertion or a skip in here returns from this helper alone, not from the test. That
  // is why the tests go through WIDE_START, which checks for both and leaves the test body. The
  // recorder goes in last, so it is installed on a renderer that already exists.
  void start(i32 scale) {
    TW_GL_CREATE(scale);
    ASSERT_EQ(gl_rs.gl_active, 1) << log_;
    gl_wide_ops = gl_wide_ops_state{};
    tw_test::batch_recorder_install();
  }
  // A native-wide width with the target of display origin 0 current.
  u32 at_origin0(i32 width, i32 margin) {
    // The width must be set before the origin is noted, because the target made for an origin
    // takes its size from the current width. The result is 0 when no target could be made.
    gl_set_native_wide(width, margin);
    gl_note_display_origin(0);
    return gl_wide_ops.current;
  }
  // Everything changed here is global, so whatever a test in this class sets must be put back or
  // it leaks into the next one. The environment switch is unset before gl_wide_env_forget, so that
  // the next look at it finds it unset.
  void TearDown() override {
    tw_test::batch_recorder_remove();
    gl_wide_ops = gl_wide_ops_state{};
    ws_backdrop_stretch_on = 1;
    ws_backdrop_stretch_pct = 0;
    ws_backdrop_stretch_thresh = 0;
    ws_backdrop_stretch_mode = 0;
    ws_config.flat_backdrop = false;
    ws_config.textured_edge_scale = 0;
    set_ws_ablate(0);
    unsetenv("PSX_GL_WIDE_STENCIL_FULL");
    gl_wide_env_forget();
    gl_rs.draw_area_left = gl_rs.draw_area_top = 0;
    gl_rs.draw_area_right = 1023;
    gl_rs.draw_area_bottom = 511;
    gl_rs.pass_active = 0;
    gl_rs.accurate_blending = 0;
    gl_rs.check_mask_bit = 0;
    GlRenderer::TearDown();
  }
  // RGBA of one native pixel of a framebuffer.
  static u32 pixel(u32 fbo, i32 x, i32 y) {
    // x and y go to glReadPixels as they are, so at scale 2 callers pass doubled coordinates:
    // native row 10 is read at 20. Red lands in the low byte and alpha in the high one, so opaque
    // red reads as 0xFF0000FF.
    u8 p[4] = {0, 0, 0, 0};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24);
  }
  static u32 stencil(u32 fbo, i32 x, i32 y) {
    u8 v = 0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &v);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return v;
  }
};

TEST_F(Wide, TheFifthDisplayOriginGetsNoTarget) {
  WIDE_START(1);
  gl_set_native_wide(426, 53);
  std::vector<u32> fbos;
  for (i32 origin : {0, 320, 640, 960}) {
    gl_note_display_origin(origin);
    ASSERT_NE(gl_wide_ops.current, 0u) << origin;
    fbos.push_back(gl_wide_ops.current);
  }
  for (size_t i = 0; i < fbos.size(); ++i)
    for (size_t j = i + 1; j < fbos.size(); ++j) EXPECT_NE(fbos[i], fbos[j]);
  // With the four targets taken, both ways of asking for a fifth are refused. The display origin
  // is still recorded as 100, but current drops to 0 rather than staying on the target of origin
  // 960.
  EXPECT_EQ(gl_native_wide_surface_ensure(100), 0u);
  EXPECT_EQ(gl_note_display_origin(100), nullptr);
  EXPECT_EQ(gl_wide_ops.current, 0u);
  EXPECT_EQ(gl_wide_ops.display_origin, 100);
  // A known origin keeps its target.
  gl_note_display_origin(320);
  EXPECT_EQ(gl_wide_ops.current, fbos[1]);
  // Targets fill the slots in the order their origins were first seen, so origin 320 owns slot 1.
  // The surface has the wide width and all 512 rows of VRAM.
  EXPECT_EQ(gl_wide.targets[1].surface.width, 426);
  EXPECT_EQ(gl_wide.targets[1].surface.height, 512);
  EXPECT_EQ(gl_wide_ops.slot_scale[1], 1);
  gl_end_wide_frame();
  EXPECT_EQ(gl_wide_ops.current, 0u);
}

TEST_F(Wide, AWidthChangeReleasesEveryTargetAndRearmsTheLimitLine) {
  WIDE_START(1);
  gl_set_native_wide(512, 64);
  for (i32 origin : {0, 320, 640, 960}) gl_note_display_origin(origin);
  for (const gl_wide_target& t : gl_wide.targets) ASSERT_TRUE(t.used);
  gl_set_native_wide(512, 32);  // same width: the targets stay, the margin changes
  for (const gl_wide_target& t : gl_wide.targets) EXPECT_TRUE(t.used);
  EXPECT_EQ(gl_wide.margin, 32);
  tw_test::batch_calls.clear();
  gl_set_native_wide(640, 64);
  // The recorded list is compared as a whole, so both its entries and their order are fixed: an
  // extra, missing or reordered call in the width change fails here.
  EXPECT_EQ(tw_test::batch_calls, (std::vector<i32>{200000 + 4753, 100000 + 7059, -1, -1}));
  for (const gl_wide_target& t : gl_wide.targets) {
    EXPECT_FALSE(t.used);
    EXPECT_EQ(t.surface.fbo, 0u);
  }
  EXPECT_EQ(gl_wide_ops.current, 0u);
  EXPECT_EQ(gl_wide.width, 640);
  // Over the GPU limit: one line per width.
  gl_rs.gl_max_dim = 600;
  ::testing::internal::CaptureStdout();
  // The width of 640 is over the limit of 600 while the height of 512 is within it. The second
  // request for the same width must stay silent, and the change to 700 allows one more line. The
  // captured text is compared in full, so a repeated line would fail.
  EXPECT_EQ(gl_native_wide_surface_ensure(0), 0u);
  EXPECT_EQ(gl_native_wide_surface_ensure(0), 0u);
  gl_set_native_wide(700, 64);
  EXPECT_EQ(gl_native_wide_surface_ensure(0), 0u);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "tarnwick: GL native-wide surface 640x512 at 1x exceeds the GPU limit 600; "
            "presenting 4:3\n"
            "tarnwick: GL native-wide surface 700x512 at 1x exceeds the GPU limit 600; "
            "presenting 4:3\n");
  // The dynamic-resolution ceiling counts against the limit too.
  gl_rs.gl_max_dim = 2048;
  // The size tested is the one at the ceiling, not at the current scale of 1: 800 x 4 is 3200,
  // over 2048, while 512 x 4 is exactly 2048 and would fit.
  gl_wide_ops.dynres_ceiling = 4;
  gl_set_native_wide(800, 64);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(gl_native_wide_surface_ensure(0), 0u);
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("3200x2048 at 4x"), std::string::npos);
  // Width 0 turns native-wide off, and the margin passed with it is dropped: 10 is stored as 0.
  gl_set_native_wide(0, 10);
  EXPECT_EQ(gl_wide.width, 0);
  EXPECT_EQ(gl_wide.margin, 0);
  EXPECT_EQ(gl_native_wide_surface_ensure(0), 0u);
}

TEST_F(Wide, FillsClearWholeRowsToTheExactColour) {
  WIDE_START(2);
  gl_set_native_wide(400, 40);
  struct fill_case {
    i32 accurate;
    u16 colour;
    u32 rgba;
    u32 stencil;
  };
  // In the 15-bit colour, red is the low five bits and bit 15 is the mask bit, which must reach
  // both the alpha and stencil bit 0. Without accurate blending a channel is n / 31, so 1 becomes
  // 255 / 31, about 8. With it the channel is n * 8, so 31 becomes 248, or 0xF8, and never full
  // 255.
  const fill_case cases[] = {
      {0, 0x801F, 0xFF0000FFu, 1},   // red 31 as 31/31, mask bit set
      {1, 0x801F, 0xFF0000F8u, 1},   // red 31 as 31 * 8 / 255
      {0, 0x0421, 0x00080808u, 0},   // 1/31 each
      {1, 0x7C00, 0x00F80000u, 0},   // blue 31 accurate
  };
  for (const fill_case& c : cases) {
    gl_rs.accurate_blending = c.accurate;
    gl_wide_fill(0, 10, 5, c.colour);
    const u32 fbo = gl_native_wide_surface_ensure(0);
    ASSERT_NE(fbo, 0u);
    // The first, a middle and the last column of the 800 pixel wide surface: this fill ignores the
    // margins and spans the whole row.
    for (i32 x : {0, 399, 799}) {
      EXPECT_EQ(pixel(fbo, x, 20), c.rgba) << c.colour << " x " << x;
      EXPECT_EQ(pixel(fbo, x, 29), c.rgba);
      EXPECT_EQ(stencil(fbo, x, 20) & 1, c.stencil);
    }
    EXPECT_EQ(pixel(fbo, 5, 19), 0u);  // rows at scale 2: [20, 30)
    EXPECT_EQ(pixel(fbo, 5, 30), 0u);
  }
  gl_rs.accurate_blending = 0;
  // Rows past the bottom are clipped to the target; ablation mode 1 skips.
  gl_wide_fill(0, 510, 10, 0x001F);
  // Native rows 510 to 519 are cut at 512, so the last surface row at scale 2 is 1023 and must
  // hold the red. The green fill under ablation is aimed at the same rows, so red still standing
  // there shows that it was skipped.
  const u32 fbo = gl_native_wide_surface_ensure(0);
  EXPECT_EQ(pixel(fbo, 0, 1023), 0x000000FFu);
  set_ws_ablate(1);
  gl_wide_fill(0, 510, 10, 0x03E0);
  EXPECT_EQ(pixel(fbo, 0, 1023), 0x000000FFu);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Wide, FlagFillsClearOnlyTheMarginsAndNeedAMargin) {
  WIDE_START(1);
  gl_set_native_wide(400, 0);
  tw_test::batch_calls.clear();
  // Both flags are set, yet without a margin there is nothing to fill. The check on the slot shows
  // that the call gives up before it creates a target for origin 0.
  gl_wide_fill_flags(0, 0, 10, 0x001F, 3);  // margin 0: nothing at all
  EXPECT_TRUE(tw_test::batch_calls.empty());
  EXPECT_FALSE(gl_wide.targets[0].used);
  gl_set_native_wide(400, 40);
  tw_test::batch_calls.clear();
  gl_wide_fill_flags(0, 0, 10, 0x001F, 1);
  EXPECT_EQ(tw_test::batch_calls, (std::vector<i32>{7120, 100000 + 7121, -1}));
  const u32 fbo = gl_native_wide_surface_ensure(0);
  // Flag 1 selects the left margin and flag 2 the right. With width 400 and margin 40 these are
  // columns 0 to 39 and 360 to 399, so columns 39, 40, 359 and 360 are read to catch an error of
  // one pixel. Row 10 is the first below the fill.
  EXPECT_EQ(pixel(fbo, 0, 5), 0x000000FFu);
  EXPECT_EQ(pixel(fbo, 39, 5), 0x000000FFu);
  EXPECT_EQ(pixel(fbo, 40, 5), 0u);
  EXPECT_EQ(pixel(fbo, 360, 5), 0u);
  gl_wide_fill_flags(0, 0, 10, 0x03E0, 2);
  EXPECT_EQ(pixel(fbo, 359, 5), 0u);
  EXPECT_EQ(pixel(fbo, 360, 5), 0x0000FF00u);
  EXPECT_EQ(pixel(fbo, 399, 5), 0x0000FF00u);
  EXPECT_EQ(pixel(fbo, 0, 5), 0x000000FFu);
  EXPECT_EQ(pixel(fbo, 0, 10), 0u);
}

TEST_F(Wide, TheBackdropStretchClass) {
  WIDE_START(1);
  gl_set_native_wide(426, 53);
  gl_wide_ops.display_origin = 100;
  // Inner width 320: x in [100, 420] is inside the 4:3 part.
  struct class_case {
    float x0, x1;
    i32 thresh, margin, on, flat, ignore;
    i32 want;
  };
  // The inner width is 426 - 2 * 53 = 320, starting at display origin 100, and both ends count as
  // inside. The guard widens it on each side: with 5, the range 95 to 425 still passes. A margin
  // of 213 leaves an inner width of 0, so nothing can fit. The last row shows that switching the
  // stretch off wins even over the flat-backdrop switch.
  const class_case cases[] = {
      {100, 420, 0, 53, 1, 0, 0, 1},   // exactly the 4:3 part
      {99, 200, 0, 53, 1, 0, 0, 0},    // one pixel left of it
      {150, 421, 0, 53, 1, 0, 0, 0},   // one right
      {95, 425, 5, 53, 1, 0, 0, 1},    // within the guard
      {100, 420, 0, 213, 1, 0, 0, 0},  // margin of half the width
      {0, 1000, 0, 213, 1, 1, 0, 1},   // the flat-backdrop switch decides first
      {0, 1000, 0, 53, 1, 1, 1, 0},    // ... unless overrides are ignored
      {100, 420, 0, 53, 0, 1, 0, 0},   // stretching off
  };
  for (const class_case& c : cases) {
    gl_wide.margin = c.margin;
    ws_backdrop_stretch_thresh = c.thresh;
    ws_backdrop_stretch_on = c.on;
    ws_config.flat_backdrop = c.flat != 0;
    // The third vertex lies midway between the other two, so it never widens the range and x0 and
    // x1 alone decide the class.
    const float v[6] = {c.x0, 5, c.x1, 7, (c.x0 + c.x1) / 2, 9};
    EXPECT_EQ(gl_prim_in_wide_view(v, 3, 2, c.ignore != 0), c.want)
        << c.x0 << ".." << c.x1 << " margin " << c.margin;
  }
  // x 200 would lie inside the 4:3 part, so the plain result comes from the width of 0 alone.
  gl_wide.width = 0;
  const float v[2] = {200, 0};
  EXPECT_EQ(gl_prim_in_wide_view(v, 1, 2, false), GL_WIDE_CLASS_PLAIN);
}

TEST_F(Wide, CopyParametersOfEachClass) {
  WIDE_START(1);
  gl_set_native_wide(426, 53);
  gl_wide_ops.display_origin = 100;
  gl_set_wide_rect(1, 7, 2, 3);
  float off, scale, centre;
  gl_wide_copy_params(GL_WIDE_CLASS_PLAIN, &off, &scale, &centre);
  // A plain copy moves x by margin plus shift minus display origin: 53 + 7 - 100 = -40.
  EXPECT_EQ(off, 53.0f + 7.0f - 100.0f);
  EXPECT_EQ(scale, 1.0f);
  EXPECT_EQ(centre, 0.0f);
  gl_wide_copy_params(GL_WIDE_CLASS_STRETCH, &off, &scale, &centre);
  // With no percentage set, the scale is what makes the 320 pixel inner part fill all 426 columns,
  // about 1.33. It works about the middle of the picture in VRAM coordinates, half of 320 plus the
  // origin 100. A percentage that is not zero replaces the computed scale.
  EXPECT_FLOAT_EQ(scale, 426.0f / 320.0f);
  EXPECT_EQ(centre, 160.0f + 100.0f);
  ws_backdrop_stretch_pct = 125;
  gl_wide_copy_params(GL_WIDE_CLASS_STRETCH, &off, &scale, &centre);
  EXPECT_FLOAT_EQ(scale, 1.25f);
  gl_wide_copy_params(GL_WIDE_CLASS_EDGE, &off, &scale, &centre);
  // The sign carries the class: a negative scale means that only the edges are stretched, by its
  // absolute value. The edge class has its own percentage, which takes precedence over the general
  // one once it is set.
  EXPECT_FLOAT_EQ(scale, -1.25f);
  ws_config.textured_edge_scale = 150;
  gl_wide_copy_params(GL_WIDE_CLASS_EDGE, &off, &scale, &centre);
  EXPECT_FLOAT_EQ(scale, -1.5f);
  // Two stretch and two edge requests were made above; the plain one is not counted.
  EXPECT_EQ(gl_wide_ops.stretched, 4u);
  // The batch record's scissor: insets and the drawing area.
  gl_rs.draw_area_top = -5;
  gl_rs.draw_area_bottom = 600;
  gl_wide_params p{};
  // The insets of 2 and 3 come off the width: 426 - 2 - 3 = 421. The drawing area from -5 to 600
  // is clamped to the 512 rows of the surface. While a pass is active, its own rows replace those
  // of the drawing area.
  gl_batch_wide_params(&p, GL_WIDE_CLASS_PLAIN, 0, 0);
  EXPECT_EQ(p.scissor[0], 2);
  EXPECT_EQ(p.scissor[1], 0);
  EXPECT_EQ(p.scissor[2], 426 - 5);
  EXPECT_EQ(p.scissor[3], 512);
  gl_rs.pass_active = 1;
  gl_rs.pass_y = 30, gl_rs.pass_h = 20;
  gl_batch_wide_params(&p, GL_WIDE_CLASS_PLAIN, 0, 0);
  EXPECT_EQ(p.scissor[1], 30);
  EXPECT_EQ(p.scissor[3], 20);
  gl_rs.pass_active = 0;
  // An unchanged rectangle flushes nothing; a disabled one stores zeros.
  tw_test::batch_calls.clear();
  gl_set_wide_rect(1, 7, 2, 3);
  EXPECT_TRUE(tw_test::batch_calls.empty());
  gl_set_wide_rect(0, 9, 9, 9);
  EXPECT_EQ(tw_test::batch_calls, (std::vector<i32>{7048, 100000 + 7048}));
  EXPECT_EQ(gl_wide_ops.rect_shift, 0);
  EXPECT_EQ(gl_wide_ops.rect_left, 0);
  tw_test::batch_calls.clear();
  // A disabled rectangle is reduced to zeros before it is compared with the stored one. Different
  // leftover numbers are therefore no change and must not flush the batch.
  gl_set_wide_rect(0, 1, 2, 3);
  EXPECT_TRUE(tw_test::batch_calls.empty());
}

TEST_F(Wide, DirtyRectanglesFollowTheShaderStretch) {
  WIDE_START(1);
  const u32 fbo = at_origin0(426, 53);
  ASSERT_NE(fbo, 0u);
  gl_wide_target& t = gl_wide.targets[gl_wide_slot_of(fbo)];
  const float v[9] = {10.5f, 20.25f, 0, 30.0f, 40.75f, 0, 12.0f, 22.0f, 0};  // x, y, pad
  gl_wide_dirty_from_prim(fbo, v, 3, 3, 53.0f, 1.0f, 0.0f, true);  // checks the mask: nothing
  // The rectangle is empty when dx0 is not below dx1, which is how this test sees that nothing was
  // added.
  EXPECT_GE(t.dx0, t.dx1);
  gl_wide_dirty_from_prim(fbo + 1000, v, 3, 3, 53.0f, 1.0f, 0.0f, false);  // not a slot
  EXPECT_GE(t.dx0, t.dx1);
  gl_wide_dirty_from_prim(fbo, v, 3, 3, 53.0f, 1.0f, 0.0f, false);
  EXPECT_EQ(t.dx0, 63);  // floor(10.5) + 53
  EXPECT_EQ(t.dx1, 83);
  EXPECT_EQ(t.dy0, 20);
  // The far sides are exclusive and rounded up: the lowest vertex at y 40.75 gives 41, while the
  // near side 20.25 is rounded down to 20.
  EXPECT_EQ(t.dy1, 41);
  // Scale 2 about 160: x' = (x - 160) * 2 + 160.
  const float w[6] = {100.0f, 0.0f, 200.0f, 1.0f};
  // Adding a primitive unites it with what is already dirty, so the rectangle is emptied first to
  // see this one alone. The ends then map to (100 - 160) * 2 + 160 = 40 and (200 - 160) * 2 + 160
  // = 240.
  t.dx0 = t.dx1 = t.dy0 = t.dy1 = 0;
  gl_wide_dirty_from_prim(fbo, w, 2, 2, 0.0f, 2.0f, 160.0f, false);
  EXPECT_EQ(t.dx0, 40);
  EXPECT_EQ(t.dx1, 240);
  // Edges only (scale -2): the band 160 +- 106.5 stays, beyond it doubles.
  t.dx0 = t.dx1 = t.dy0 = t.dy1 = 0;
  const float e[4] = {50.0f, 0.0f, 300.0f, 1.0f};
  gl_wide_dirty_from_prim(fbo, e, 2, 2, 0.0f, -2.0f, 160.0f, false);
  // The near side is rounded down and the far side up, so 46.5 gives 46 and 333.5 gives 334. The
  // rectangle may be slightly too large but never cuts off a drawn pixel.
  EXPECT_EQ(t.dx0, 46);   // 53.5 - (53.5 - 50) * 2 = 46.5
  EXPECT_EQ(t.dx1, 334);  // 266.5 + (300 - 266.5) * 2 = 333.5
}

TEST_F(Wide, DirtyRectanglesAreClampedAndUnited) {
  WIDE_START(1);
  at_origin0(426, 53);
  const i32 slot = gl_wide_slot_of(gl_wide_ops.current);
  ASSERT_EQ(slot, 0);
  gl_wide_dirty_rect_add(slot, -10, -10, 20, 30);
  // The two areas do not overlap, and each target keeps a single rectangle, so the result is the
  // box around both. Their outer corners lie beyond the surface and are cut to 0, 0 and 426, 512.
  gl_wide_dirty_rect_add(slot, 400, 500, 900, 900);
  const gl_wide_target& t = gl_wide.targets[slot];
  EXPECT_EQ(t.dx0, 0);
  EXPECT_EQ(t.dy0, 0);
  EXPECT_EQ(t.dx1, 426);
  EXPECT_EQ(t.dy1, 512);
  gl_wide_dirty_rect_add(7, 0, 0, 1, 1);  // no such slot: ignored
}

TEST_F(Wide, TheStencilIsRefreshedBeforeAMaskCheckingBatchUnlessFull) {
  WIDE_START(2);
  const u32 fbo = at_origin0(400, 40);
  ASSERT_NE(fbo, 0u);
  gl_wide_target& t = gl_wide.targets[0];
  // Colour with alpha (the mask bit) at native pixel 10, 10; stencil clear.
  gl_wide_fill(0, 5, 1, 0x8000);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glClearStencil(0);
  glClear(GL_STENCIL_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ASSERT_EQ(stencil(fbo, 20, 10) & 1, 0u);
  gl_rs.check_mask_bit = 1;
  // With the full-reseed switch the batch does not refresh.
  setenv("PSX_GL_WIDE_STENCIL_FULL", "1", 1);
  gl_wide_env_forget();
  gl_wide_dirty_rect_add(0, 0, 0, 400, 512);
  tw_test::batch_calls.clear();
  gl_wide_stencil_prepare();
  EXPECT_TRUE(tw_test::batch_calls.empty());
  EXPECT_EQ(stencil(fbo, 20, 10) & 1, 0u);
  // The skipped refresh must leave the rectangle dirty. Emptying it without rebuilding the stencil
  // would lose the record of what is out of date.
  EXPECT_LT(t.dx0, t.dx1);
  unsetenv("PSX_GL_WIDE_STENCIL_FULL");
  gl_wide_env_forget();
  // The fast native-wide path skips it while nothing wide is active.
  set_wide_fast(1);
  gl_wide_stencil_prepare();
  EXPECT_TRUE(tw_test::batch_calls.empty());
  EXPECT_LT(t.dx0, t.dx1);
  set_wide_fast(0);
  // Otherwise the dirty rectangle is rebuilt and emptied.
  gl_wide_stencil_prepare();
  EXPECT_EQ(tw_test::batch_calls, (std::vector<i32>{-1}));
  EXPECT_EQ(stencil(fbo, 20, 10) & 1, 1u);
  EXPECT_EQ(stencil(fbo, 20, 12) & 1, 0u);
  EXPECT_GE(t.dx0, t.dx1);
  // Nothing dirty, no mask check or at 1x: nothing happens.
  tw_test::batch_calls.clear();
  // The first call has the mask check on but nothing dirty; the second has a dirty rectangle but
  // no mask check. Either condition is enough to skip the refresh.
  gl_wide_stencil_prepare();
  gl_rs.check_mask_bit = 0;
  gl_wide_dirty_rect_add(0, 0, 0, 10, 10);
  gl_wide_stencil_prepare();
  EXPECT_TRUE(tw_test::batch_calls.empty());
}

TEST_F(Wide, KeepCentreRefreshesOnlyTheMargins) {
  WIDE_START(2);
  at_origin0(400, 40);
  gl_wide_target& t = gl_wide.targets[0];
  // The margins are native columns 0 to 39 and 360 to 399. Columns 10 to 39 of this rectangle are
  // refreshed and 40 to 99 remain, so a later full refresh still knows about them.
  gl_wide_dirty_rect_add(0, 10, 0, 100, 50);
  gl_wide_mask_refresh(&t, true);
  EXPECT_EQ(t.dx0, 40);  // the centre part stays dirty
  EXPECT_EQ(t.dx1, 100);
  gl_wide_mask_refresh(&t, true);  // nothing in the margins: the centre stays
  EXPECT_EQ(t.dx0, 40);
  t.dx0 = 0, t.dx1 = 30;
  gl_wide_mask_refresh(&t, true);  // margin only: emptied
  EXPECT_GE(t.dx0, t.dx1);
}

TEST_F(Wide, BindingTheWideTargetSetsViewportScissorAndUniforms) {
  WIDE_START(2);
  at_origin0(400, 40);
  gl_set_wide_rect(1, 0, 4, 6);
  gl_rs.draw_area_top = 16;
  gl_rs.draw_area_bottom = 239;
  const u32 p = gl_rs.prog_untextured.id;
  // The program is made current first because glUniform calls act on the program in use; the
  // binding writes its two uniforms there.
  glUseProgram(p);
  gl_bind_wide_target(-12.0f, gl_rs.uni_untextured.u_xoff, gl_rs.uni_untextured.u_xhalf);
  GLint fb = 0, vp[4], sc[4];
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
  glGetIntegerv(GL_VIEWPORT, vp);
  glGetIntegerv(GL_SCISSOR_BOX, sc);
  EXPECT_EQ(static_cast<u32>(fb), gl_wide_ops.current);
  // The viewport covers the whole surface at scale 2, and the scissor is scaled the same way: left
  // inset 4 gives 8 and top 16 gives 32. The bottom of the drawing area is inclusive, so its
  // height is 239 - 16 + 1 = 224 rows before scaling.
  EXPECT_EQ(vp[2], 800);
  EXPECT_EQ(vp[3], 1024);
  EXPECT_EQ(sc[0], 8);
  EXPECT_EQ(sc[1], 32);
  EXPECT_EQ(sc[2], (400 - 10) * 2);
  EXPECT_EQ(sc[3], 224 * 2);
  auto get_uniform = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(
      host_gl_proc(gl_rs.context, "glGetUniformfv"));
  ASSERT_NE(get_uniform, nullptr);
  float xoff = 0, xhalf = 0;
  get_uniform(p, gl_rs.uni_untextured.u_xoff, &xoff);
  get_uniform(p, gl_rs.uni_untextured.u_xhalf, &xhalf);
  EXPECT_EQ(xoff, -12.0f);
  // The half width is in native pixels, 400 / 2, and does not grow with the scale of 2.
  EXPECT_EQ(xhalf, 200.0f);
  // Ablation mode 3 keeps the binding.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  set_ws_ablate(3);
  gl_bind_wide_target(0.0f, gl_rs.uni_untextured.u_xoff, gl_rs.uni_untextured.u_xhalf);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fb);
  // Framebuffer 0 was bound just before, so finding it still bound shows that the call did not
  // switch to the wide target.
  EXPECT_EQ(fb, 0);
  glDisable(GL_SCISSOR_TEST);
  glUseProgram(0);
}

}  // namespace

namespace {

TEST_F(Wide, TeardownForgetsTheCurrentTarget) {
  WIDE_START(1);
  gl_set_native_wide(426, 53);
  gl_note_display_origin(0);
  ASSERT_NE(gl_wide_ops.current, 0u);
  // The framebuffer names belong to the renderer being torn down. One left in current or in a slot
  // could be mistaken for a live target by a renderer created later.
  gl_renderer_teardown();
  EXPECT_EQ(gl_wide_ops.current, 0u);
  EXPECT_FALSE(gl_wide.targets[0].used);
  EXPECT_EQ(gl_wide.targets[0].surface.fbo, 0u);
}

}  // namespace
