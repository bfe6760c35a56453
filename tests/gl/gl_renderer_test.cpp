// Creation of the OpenGL renderer on a windowless context: the entry points,
// the programs, the scale decision, the surfaces and the failure paths.
#include "gl/gl_renderer.h"
#include "gl/gl_startup.h"

#include <gtest/gtest.h>

#include "gl/gl_api.h"
#include "gl/surfaces/gl_scale.h"
#include "gl/draw/gl_vram_track.h"
#include "gl_fixture.h"

namespace {

using tw_test::GlRenderer;

// The baseline the other tests vary: scale 1 with no switches set, so each value here is a default
// or follows from the 1024x512 VRAM.
TEST_F(GlRenderer, CreatesAtScale1AndPrintsItsLines) {
  int r = 0;
  TW_GL_CREATE(1, {}, &r);
  ASSERT_EQ(r, 1) << log_;
  EXPECT_TRUE(has("tarnwick: OpenGL context created (")) << log_;
  EXPECT_TRUE(has("tarnwick: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture "
                  "window, GPU copy/upload)\n"))
      << log_;
  EXPECT_TRUE(has("tarnwick: GL textured batching = LLE\n")) << log_;
  EXPECT_FALSE(has("clamped")) << log_;
  EXPECT_EQ(gl_rs.gl_active, 1);
  EXPECT_EQ(gl_rs.vram_target.width, 1024);
  EXPECT_EQ(gl_rs.vram_target.height, 512);
  EXPECT_EQ(gl_rs.copy_scratch.width, 1024);
  EXPECT_GT(gl_rs.gl_max_dim, 0);
  EXPECT_EQ(gl_rs.budget_bytes, GL_DEFAULT_BUDGET_BYTES);
  EXPECT_FLOAT_EQ(gl_rs.shift_target, 0.5f - 1.0f / 64.0f);
  // The whole VRAM waits for upload and for presentation.
  ASSERT_EQ(gl_vram_dirty.count, 1);
  // Dirty bounds are inclusive, so the full 1024x512 area ends at 1023 and 511.
  EXPECT_EQ(gl_vram_dirty.entries[0].x1, 1023);
  EXPECT_EQ(gl_vram_dirty.entries[0].y1, 511);
  EXPECT_EQ(gl_vram_tiles.rows[31], ~0ull);
  // Both checks are needed: a program that was never built would have failed still at 0, and only
  // its zero id would show it.
  for (gl_program* p : {&gl_rs.prog_untextured, &gl_rs.prog_textured, &gl_rs.prog_copy,
                        &gl_rs.prog_wide_copy, &gl_rs.prog_pack, &gl_rs.prog_mask_stencil,
                        &gl_rs.prog_present, &gl_rs.prog_blend, &gl_rs.prog_rescale}) {
    EXPECT_FALSE(p->failed);
    EXPECT_NE(p->id, 0u);
  }
  // OpenGL gives location -1 for a uniform that is not active in the linked program, so 0 or more
  // proves that the name was found.
  EXPECT_GE(gl_rs.uni_textured.u_semimode, 0);
  EXPECT_GE(gl_rs.uni_untextured.u_badd, 0);
  // OpenGL keeps an error until it is read, so this one read at the end covers the calls made
  // during creation.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GlRenderer, AScaleOf2AllocatesTheScaledSurface) {
  int r = 0;
  TW_GL_CREATE(2, {}, &r);
  ASSERT_EQ(r, 1) << log_;
  EXPECT_EQ(gl_rs.hr_scale, 2);
  EXPECT_EQ(gl_rs.vram_target.width, 2048);
  EXPECT_EQ(gl_rs.vram_target.height, 1024);
  EXPECT_EQ(gl_rs.copy_scratch.width, 2048);
  EXPECT_EQ(gl_rs.copy_scratch.height, 1024);
  EXPECT_TRUE(has("internal scale 2x, mask-bit stencil")) << log_;
}

TEST_F(GlRenderer, TheWindowSwitchGoesWindowedEvenWhenTheSurfaceFits) {
  int r = 0;
  TW_GL_CREATE(2, {{"PSX_GL_HIRES_WINDOW", "1"}}, &r);
  ASSERT_EQ(r, 1) << log_;
  // In windowed mode the two scales part: hr_scale stays 1 and VRAM keeps its 1024 width, while
  // effective_scale holds the 2 that was asked for.
  EXPECT_EQ(gl_rs.windowed, 1);
  EXPECT_EQ(gl_rs.hr_scale, 1);
  EXPECT_EQ(gl_rs.effective_scale, 2);
  EXPECT_EQ(gl_rs.vram_target.width, 1024);
  EXPECT_EQ(gl_rs.hires_scratch.width, 64);
  EXPECT_TRUE(has("keeping VRAM at 1x and the displayed area at 2x (high-resolution window)"))
      << log_;
  EXPECT_TRUE(has("internal scale 2x windowed, mask-bit stencil")) << log_;
}

TEST_F(GlRenderer, TheLimitSwitchClampsTheSurface) {
  int r = 0;
  // Scale 4 needs a surface 4 * 1024 = 4096 wide; the limit of 2048 leaves 2048 / 1024 = 2. The
  // window switch is off so that the request is clamped instead of going windowed.
  TW_GL_CREATE(4, {{"PSX_GL_MAX_DIM", "2048"}, {"PSX_GL_HIRES_WINDOW", "0"}}, &r);
  ASSERT_EQ(r, 1) << log_;
  EXPECT_EQ(gl_rs.gl_max_dim, 2048);
  EXPECT_EQ(gl_rs.hr_scale, 2);
  EXPECT_EQ(gl_rs.gl_clamp_reason, 1);
  EXPECT_TRUE(has("tarnwick: GL internal scale 4x clamped to 2x (texture limit ; GPU max texture "
                  "2048, budget 2048 MiB)\n"))
      << log_;
}

TEST_F(GlRenderer, BudgetSwitchValues) {
  int r = 0;
  TW_GL_CREATE(1, {{"PSX_GL_VRAM_BUDGET_MB", "0"}}, &r);
  ASSERT_EQ(r, 1);
  // Zero is taken as a real value and does not select the default.
  EXPECT_EQ(gl_rs.budget_bytes, 0u);
  gl_renderer_teardown();
  TW_GL_CREATE(1, {{"PSX_GL_VRAM_BUDGET_MB", "12x"}}, &r);
  ASSERT_EQ(r, 1);
  // The trailing letter rejects the whole value: it is not read as 12, and the default budget
  // stays.
  EXPECT_EQ(gl_rs.budget_bytes, GL_DEFAULT_BUDGET_BYTES);
}

TEST_F(GlRenderer, ASurfaceFailingAt2IsRetriedAt1) {
  // Surfaces fail from this scale upwards, so 2x fails and the single retry at 1x succeeds. It
  // must be set before the creation that is to fail.
  gl_faults.fail_surface_from = 2;
  int r = 0;
  TW_GL_CREATE(2, {}, &r);
  ASSERT_EQ(r, 1) << log_;
  EXPECT_EQ(gl_rs.gl_alloc_retries, 1);
  EXPECT_EQ(gl_rs.hr_scale, 1);
  // Unlike in windowed mode, the effective scale drops along with the surface.
  EXPECT_EQ(gl_rs.effective_scale, 1);
  EXPECT_EQ(gl_rs.vram_target.width, 1024);
  EXPECT_TRUE(has("tarnwick: GL hr surface 2048x1024 (2x) failed to allocate; retrying at 1x\n"))
      << log_;
  EXPECT_TRUE(has("internal scale 1x, mask-bit stencil")) << log_;
}

TEST_F(GlRenderer, ASurfaceFailingAt1FallsBackToSoftware) {
  // With 1x failing too there is no lower scale to retry, so creation gives up.
  gl_faults.fail_surface_from = 1;
  // Starting at 1 makes the 0 below proof that the creation wrote its result.
  int r = 1;
  TW_GL_CREATE(1, {}, &r);
  EXPECT_EQ(r, 0);
  // The escapes are the UTF-8 bytes of a dash; the space after the last one ends the hex escape,
  // which would otherwise take in the f of "falling".
  EXPECT_TRUE(has("tarnwick: GL pipeline init failed \xE2\x80\x94 falling back to software "
                  "renderer\n"))
      << log_;
  EXPECT_EQ(gl_rs.gl_active, 0);
  EXPECT_EQ(gl_rs.context, nullptr);
  EXPECT_EQ(glCreateShader, nullptr);  // the entry points are gone with it
}

class BrokenProgram : public GlRenderer, public ::testing::WithParamInterface<i32> {};

TEST_P(BrokenProgram, CompileFailurePrintsTheLogAndFallsBack) {
  gl_faults.broken_program = GetParam();
  int r = 1;
  TW_GL_CREATE(1, {}, &r);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(has("tarnwick: GL shader compile failed: ")) << log_;
  EXPECT_TRUE(has("undefined_name")) << log_;  // the compiler's log names the fault
  EXPECT_TRUE(has("tarnwick: GL pipeline init failed \xE2\x80\x94 falling back to software "
                  "renderer\n"))
      << log_;
  EXPECT_FALSE(has("GL GPU pipeline ready")) << log_;
  EXPECT_EQ(gl_rs.gl_active, 0);
}

// Each value is a run of its own with one broken program, so a failure in any of these six has to
// stop the whole creation.
INSTANTIATE_TEST_SUITE_P(EachProgram, BrokenProgram,
                         ::testing::Values(GL_PROGRAM_PRESENT, GL_PROGRAM_BLEND,
                                           GL_PROGRAM_UNTEXTURED, GL_PROGRAM_TEXTURED,
                                           GL_PROGRAM_MASK_STENCIL, GL_PROGRAM_RESCALE));

TEST_F(GlRenderer, CreatingAgainReplacesTheFirstRenderer) {
  int r = 0;
  TW_GL_CREATE(1, {}, &r);
  ASSERT_EQ(r, 1);
  // There is no teardown in between: the second creation has to cope with a live renderer, and the
  // scale of 2 shows that its state replaced the first.
  TW_GL_CREATE(2, {}, &r);
  ASSERT_EQ(r, 1) << log_;
  EXPECT_EQ(gl_rs.hr_scale, 2);
}

}  // namespace
