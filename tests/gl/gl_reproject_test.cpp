// The reprojection passes on a real context (llvmpipe): a picture whose
// class map says "reprojectable at depth 100" is moved by its view's
// camera translation, cells moved away from keep the target, source-class
// areas take the source and moving-sprite areas the previous real frame;
// inside a native-wide picture the view's centre lies the offset further
// right, as the CPU form of the warp places it.
#include "gl/framegen/gl_reproject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gl/gl_api.h"
#include "gl/framegen/gl_reproject_rules.h"
#include "gl/gl_resources.h"
#include "gl/framegen/framegen_control.h"
#include "tests/gl/gl_fixture.h"

namespace {

constexpr i32 W = 32, H = 16;

u32 pixel_of(i32 x, i32 y) { return 0xFF000000u | static_cast<u32>(y * 8) << 8 | static_cast<u32>(x * 4); }

class Reproject : public tw_test::GlRenderer {
 protected:
  void SetUp() override {
    TW_GL_CREATE(1);
    ASSERT_EQ(gl_build_reproject_programs(), 1);
    std::vector<u32> src(W * H), prev(W * H, 0xFF00FF00u);
    for (i32 y = 0; y < H; ++y)
      for (i32 x = 0; x < W; ++x) src[y * W + x] = pixel_of(x, y);
    source_ = upload(src);
    previous_ = upload(prev);
    ASSERT_TRUE(gl_surface_create(&target_, W, H, true));
  }
  void TearDown() override {
    if (gl_rs.gl_active) {
      gl_reproject_release();
      gl_surface_release(&target_);
      glDeleteTextures(1, &source_);
      glDeleteTextures(1, &previous_);
    }
    gl_rp_vertices_free(&classes_);
    tw_test::GlRenderer::TearDown();
  }
  static u32 upload(const std::vector<u32>& px) {
    const u32 t = gl_create_texture(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
  }
  // A class rectangle over guest pixels [x0, x1) x [y0, y1).
  void area(float x0, float y0, float x1, float y1, u8 cls, float inv_z) {
    const float a[9] = {2 * x0, 2 * y0, inv_z, 2 * x1, 2 * y0, inv_z, 2 * x0, 2 * y1, inv_z};
    const float b[9] = {2 * x1, 2 * y0, inv_z, 2 * x1, 2 * y1, inv_z, 2 * x0, 2 * y1, inv_z};
    ASSERT_EQ(gl_reproject_append_triangle(&classes_, a, cls, 0), 1);
    ASSERT_EQ(gl_reproject_append_triangle(&classes_, b, cls, 0), 1);
  }
  // A job over the whole picture: view 0 centred with H 256, moved by
  // shift_x view-space units to the right.
  gl_reproject_job make_job(float shift_x, u32 previous) {
    gl_reproject_job job{};
    job.source_texture = source_;
    job.previous_texture = previous;
    job.target_fbo = target_.fbo;
    job.w = W;
    job.h = H;
    job.scale = 1;
    job.classes = &classes_;
    job.views[0] = {W / 2.0f, H / 2.0f, 256.0f, 1.0f};
    for (int k = 1; k < 4; ++k) job.views[k] = {0, 0, 1, 0};
    const float m[12] = {1, 0, 0, shift_x, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i) job.motion[0][i] = m[i];
    return job;
  }
  // Runs it over a target holding the marker and reads the target back.
  std::vector<u32> run(const gl_reproject_job& job) {
    glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
    glViewport(0, 0, W, H);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);  // a marker: what the target held
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(gl_reproject_run(&job), 1);
    std::vector<u32> out(W * H);
    glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return out;
  }
  std::vector<u32> run(float shift_x, u32 previous) { return run(make_job(shift_x, previous)); }
  u32 source_ = 0, previous_ = 0;
  gl_surface target_;
  gl_rp_vertices classes_{};
};

TEST_F(Reproject, ACameraTranslationShiftsTheReprojectablePicture) {
  area(0, 0, W, H, GL_RP_WARP, 1.0f / 100);
  // 1.5625 units at depth 100 with H 256: four pixels to the right.
  const std::vector<u32> out = run(100.0f * 4 / 256, 0);
  const u32 marker = 0xFFFF0000u;  // blue as RGBA bytes read little-endian
  for (i32 y = 1; y < H - 1; ++y) {
    for (i32 x = 5; x < W - 1; ++x) ASSERT_EQ(out[y * W + x], pixel_of(x - 4, y)) << x << "," << y;
    for (i32 x = 0; x < 3; ++x) ASSERT_EQ(out[y * W + x], marker) << x << "," << y;  // uncovered: kept
  }
  EXPECT_GE(gl_rp.successes, 1u);
}

// A move towards the camera that doubles the picture's size about the
// view's centre (12, 8), with the area shifted 4 pixels inside the target:
// every pixel takes the source texel the CPU form of the warp maps onto it.
TEST_F(Reproject, TheOffsetPlacesTheViewCentreInsideTheTarget) {
  area(0, 0, W, H, GL_RP_WARP, 1.0f / 100);
  const float m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -50};
  const gl_rp_view view{12.0f, 8.0f, 256.0f, 1.0f};
  for (const float ox : {4.0f, 0.0f}) {
    gl_reproject_job j = make_job(0.0f, 0);
    j.x_offset = ox;
    j.views[0] = view;
    for (int i = 0; i < 12; ++i) j.motion[0][i] = m[i];
    const std::vector<u32> out = run(j);
    // The CPU form is affine here: x' = a x + b (and the same in y).
    float p0[3], p1[3];
    gl_reproject_warp_point(0, 0, 1.0f / 100, &view, m, ox, p0);
    gl_reproject_warp_point(1, 1, 1.0f / 100, &view, m, ox, p1);
    const float ax = p1[0] - p0[0], bx = p0[0], ay = p1[1] - p0[1], by = p0[1];
    ASSERT_NEAR(ax, 2.0f, 1e-4);
    ASSERT_NEAR(bx, -12.0f - ox, 1e-4) << "the fixed column is the centre plus the offset";
    for (i32 y = 0; y < H; ++y)
      for (i32 x = 0; x < W; ++x) {
        const i32 sx = static_cast<i32>(std::floor((x + 0.5f - bx) / ax));
        const i32 sy = static_cast<i32>(std::floor((y + 0.5f - by) / ay));
        ASSERT_EQ(out[y * W + x], pixel_of(sx, sy)) << "offset " << ox << " at " << x << "," << y;
      }
  }
}

TEST_F(Reproject, SourceAndSpriteClassesFillFromTheirImages) {
  area(0, 0, 16, H, GL_RP_SOURCE, 0.0f);
  area(16, 0, W, H, GL_RP_SPRITE, 0.0f);
  std::vector<u32> out = run(0.0f, previous_);
  for (i32 y = 0; y < H; ++y) {
    for (i32 x = 0; x < 16; ++x) ASSERT_EQ(out[y * W + x], pixel_of(x, y)) << x << "," << y;
    for (i32 x = 16; x < W; ++x) ASSERT_EQ(out[y * W + x], 0xFF00FF00u) << x << "," << y;
  }
  // Without a previous real frame the sprites take the source.
  out = run(0.0f, 0);
  for (i32 y = 0; y < H; ++y)
    for (i32 x = 16; x < W; ++x) ASSERT_EQ(out[y * W + x], pixel_of(x, y)) << x << "," << y;
}

TEST_F(Reproject, KeptClassesLeaveTheTarget) {
  area(0, 0, W, H, GL_RP_KEEP, 1.0f / 100);
  const std::vector<u32> out = run(10.0f, 0);
  for (u32 p : out) ASSERT_EQ(p, 0xFFFF0000u);
}

TEST_F(Reproject, AnEmptyAreaFails) {
  gl_reproject_job job{};
  job.w = 0;
  job.h = H;
  job.scale = 1;
  const u64 failures = gl_rp.failures;
  EXPECT_EQ(gl_reproject_run(&job), 0);
  EXPECT_EQ(gl_rp.failures, failures + 1);
}

TEST_F(Reproject, ClearAndBlitHelpers) {
  // The blit copies a rectangle 1:1; the clear empties the target and makes
  // the cost estimator skip its next two samples.
  gl_surface src;
  ASSERT_TRUE(gl_surface_create(&src, W, H, false));
  glBindFramebuffer(GL_FRAMEBUFFER, src.fbo);
  glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  gl_clear_fbo(target_.fbo);
  gl_blit_rect_nearest(src.fbo, target_.fbo, 0, 0, 4, 2, 8, 3);
  std::vector<u32> out(W * H);
  glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
  glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (i32 y = 0; y < H; ++y)
    for (i32 x = 0; x < W; ++x) {
      const bool inside = x >= 4 && x < 12 && y >= 2 && y < 5;
      ASSERT_EQ(out[y * W + x], inside ? 0xFF0000FFu : 0u) << x << "," << y;
    }
  EXPECT_GE(framegen_render_estimator()->skip_next, 2);
  gl_surface_release(&src);
}

}  // namespace
