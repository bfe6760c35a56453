// Precise-geometry depth of the OpenGL renderer: which triangles are depth
// tested, the lazy depth clears and their reasons, the seam dilation's
// geometry and re-interpolation, and the triangle log's on-switch file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "gl/gl_batch.h"
#include "gl/gl_direct.h"
#include "gl/gl_pgxp_depth.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "tests/support/scratch_dir.h"

namespace {

class GlPgxp : public tw_test::GlRenderer {
 protected:
  void TearDown() override {
    gl_pgxp_cfg = gl_pgxp_settings{};
    gl_pgxp = gl_pgxp_inputs{};
    gl_pgxp_tri_log_reset();
    unsetenv("PSX_PGXP_TRI_LOG");
    renderer_select(RENDERER_SOFTWARE);
    gpu_test_reset();
    tw_test::GlRenderer::TearDown();
  }
  bool start() {
    renderer_select(RENDERER_OPENGL);
    if (!create(1)) return false;
    gpu_test_reset();
    gpu_gp0_write(0xE3000000u);
    gpu_gp0_write(0xE4000000u | (511u << 10) | 1023u);
    return true;
  }
  // A flat opaque triangle with sub-pixel positions and the given depths.
  static void triangle(float z0, float z1, float z2) {
    const renderer_backend_ops* t = gpu_backend_ops;
    t->set_vertex_subpixel(1, 10 << 16, 10 << 16, 60 << 16, 10 << 16, 10 << 16, 60 << 16);
    t->set_vertex_depth(1, z0, z1, z2);
    t->draw_flat_triangle(10, 10, 60, 10, 10, 60, 0x001F);
  }
};

TEST_F(GlPgxp, OnlyOpaqueTrianglesBeyondTheNearLimitAreDepthTested) {
  if (!start()) GTEST_SKIP() << skipped_;
  set_pgxp_depth(1);
  triangle(1023, 4000, 4000);  // nearest vertex below the default limit 1024
  EXPECT_EQ(gl_ub.depth_mode, GL_BATCH_DEPTH_NONE);
  EXPECT_EQ(gl_pgxp_cfg.depth_used, 0);
  triangle(1024, 4000, 4000);
  EXPECT_EQ(gl_ub.depth_mode, GL_BATCH_DEPTH_TEST);
  EXPECT_EQ(gl_pgxp_cfg.depth_used, 1);
  EXPECT_EQ(gl_pgxp_cfg.depth_valid, 1);
  // The inputs are spent by the triangle.
  EXPECT_EQ(gl_pgxp.sub_valid, 0);
  EXPECT_EQ(gl_pgxp.z_valid, 0);
  // Semi-transparent: never tested.
  gpu_backend_ops->set_blend_mode(1, 0);
  triangle(5000, 5000, 5000);
  EXPECT_EQ(gl_ub.depth_mode, GL_BATCH_DEPTH_NONE);
}

TEST_F(GlPgxp, FillsAndAreaChangesClearTheDepthBufferOnTheNextTriangle) {
  if (!start()) GTEST_SKIP() << skipped_;
  set_pgxp_depth(1);
  set_pgxp_depth_threshold(0);
  triangle(2000, 2000, 2000);
  u64 counts[3];
  pgxp_depth_clear_reasons(counts);
  // The first clear has none of the three reasons.
  EXPECT_EQ(counts[0] + counts[1] + counts[2], 0u);
  EXPECT_EQ(gl_pgxp_cfg.depth_valid, 1);
  // A jump with threshold 0 does not clear.
  triangle(60000, 60000, 60000);
  pgxp_depth_clear_reasons(counts);
  EXPECT_EQ(counts[2], 0u);
  gpu_backend_ops->fill(0, 0, 16, 16, 0);
  EXPECT_EQ(gl_pgxp_cfg.depth_valid, 0);
  triangle(2000, 2000, 2000);
  pgxp_depth_clear_reasons(counts);
  EXPECT_EQ(counts[1], 1u);
  gpu_backend_ops->set_draw_area(0, 0, 511, 255);
  triangle(2000, 2000, 2000);
  pgxp_depth_clear_reasons(counts);
  EXPECT_EQ(counts[0], 1u);
  // With a threshold, a jump clears.
  set_pgxp_depth_threshold(1000);
  triangle(9000, 9000, 9000);
  pgxp_depth_clear_reasons(counts);
  EXPECT_EQ(counts[2], 1u);
}

TEST_F(GlPgxp, DepthTestingHidesOnlyWhatIsFarther) {
  if (!start()) GTEST_SKIP() << skipped_;
  set_pgxp_depth(1);
  // Near red, then a far green triangle over it: red stays; then a nearer
  // blue one draws.
  const renderer_backend_ops* t = gpu_backend_ops;
  t->set_vertex_subpixel(1, 10 << 16, 10 << 16, 60 << 16, 10 << 16, 10 << 16, 60 << 16);
  t->set_vertex_depth(1, 2000, 2000, 2000);
  t->draw_flat_triangle(10, 10, 60, 10, 10, 60, 0x001F);
  gl_flush_untextured_batch(1);
  t->set_vertex_subpixel(1, 10 << 16, 10 << 16, 60 << 16, 10 << 16, 10 << 16, 60 << 16);
  t->set_vertex_depth(1, 8000, 8000, 8000);
  t->draw_flat_triangle(10, 10, 60, 10, 10, 60, 0x03E0);
  gl_flush_untextured_batch(1);
  gl_vram_readback();
  EXPECT_EQ(gpu_vram.px[20][20], 0x001F);
  t->set_vertex_subpixel(1, 10 << 16, 10 << 16, 60 << 16, 10 << 16, 10 << 16, 60 << 16);
  t->set_vertex_depth(1, 1500, 1500, 1500);
  t->draw_flat_triangle(10, 10, 60, 10, 10, 60, 0x7C00);
  gl_vram_readback();
  EXPECT_EQ(gpu_vram.px[20][20], 0x7C00);
}

TEST(GlPgxpSeam, SeamOneAtOneTimesDoesNotDilate) {
  EXPECT_EQ(gl_pgxp_seam_distance(1, 1), 0.0f);
  EXPECT_EQ(gl_pgxp_seam_distance(2, 1), 0.0f);
  EXPECT_EQ(gl_pgxp_seam_distance(2, 4), 0.5f);
  EXPECT_FLOAT_EQ(gl_pgxp_seam_distance(1, 4), 0.25f);
  EXPECT_EQ(gl_pgxp_seam_distance(0, 4), 0.0f);
}

// Distance of point p from the line through a and b.
double line_distance(double ax, double ay, double bx, double by, double px, double py) {
  const double ex = bx - ax, ey = by - ay;
  return std::fabs(ex * (py - ay) - ey * (px - ax)) / std::sqrt(ex * ex + ey * ey);
}

TEST(GlPgxpSeam, DilationMovesEveryEdgeOutwardByTheDistance) {
  for (int flip = 0; flip < 2; ++flip) {
    const float xs[3] = {0, 40, 5}, ys0[3] = {0, 3, 30};
    float ys[3];
    for (int i = 0; i < 3; ++i) ys[i] = flip ? -ys0[i] : ys0[i];
    float nx[3], ny[3], bary[9];
    ASSERT_EQ(gl_pgxp_seam_dilate(xs, ys, 0.5f, nx, ny, bary), 1);
    for (int e = 0; e < 3; ++e) {
      const int a = e, b = (e + 1) % 3, c = (e + 2) % 3;
      // The new edge is parallel at distance 0.5 and on the far side from c.
      EXPECT_NEAR(line_distance(xs[a], ys[a], xs[b], ys[b], nx[a], ny[a]), 0.5, 1e-3);
      EXPECT_NEAR(line_distance(xs[a], ys[a], xs[b], ys[b], nx[b], ny[b]), 0.5, 1e-3);
      const double side_c = (xs[b] - xs[a]) * (ys[c] - ys[a]) - (ys[b] - ys[a]) * (xs[c] - xs[a]);
      const double side_n = (xs[b] - xs[a]) * (ny[a] - ys[a]) - (ys[b] - ys[a]) * (nx[a] - xs[a]);
      EXPECT_LT(side_c * side_n, 0);
    }
    // Barycentric coordinates reproduce the new positions and sum to 1.
    for (int i = 0; i < 3; ++i) {
      const float* b = bary + 3 * i;
      EXPECT_NEAR(b[0] + b[1] + b[2], 1.0, 1e-5);
      EXPECT_NEAR(gl_pgxp_reinterpolate(bary, i, xs, nullptr), nx[i], 1e-3);
      EXPECT_NEAR(gl_pgxp_reinterpolate(bary, i, ys, nullptr), ny[i], 1e-3);
    }
  }
}

TEST(GlPgxpSeam, DegenerateTrianglesAreLeftAlone) {
  const float xs[3] = {0, 10, 20}, ys[3] = {0, 10, 20};
  float nx[3], ny[3], bary[9];
  EXPECT_EQ(gl_pgxp_seam_dilate(xs, ys, 0.5f, nx, ny, bary), 0);
}

TEST(GlPgxpSeam, DilatedDepthIsTheReciprocalOfTheInterpolatedInverse) {
  const float bary[9] = {1, 0, 0, 0.5f, 0.5f, 0, -0.1f, 0.1f, 1.0f};
  const float z[3] = {1000, 3000, 70000};
  EXPECT_NEAR(gl_pgxp_dilated_depth(bary, 0, z), 1000, 1e-2);
  EXPECT_NEAR(gl_pgxp_dilated_depth(bary, 1, z), 1.0 / (0.5 / 1000 + 0.5 / 3000), 1e-1);
  EXPECT_LE(gl_pgxp_dilated_depth(bary, 2, z), 65535.0f);
  // Perspective-correct colour leans to the nearer vertex.
  const float col[3] = {0, 1, 0}, w[3] = {1, 3, 1};
  EXPECT_LT(gl_pgxp_reinterpolate(bary, 1, col, w), 0.5f);
  EXPECT_FLOAT_EQ(gl_pgxp_reinterpolate(bary, 1, col, nullptr), 0.5f);
}

TEST_F(GlPgxp, TriangleLogRunsWhileItsOnFileExists) {
  tw_test::scratch_dir dir("gl_trilog");
  const std::string path = dir.path().string() + "/tri.log";
  setenv("PSX_PGXP_TRI_LOG", path.c_str(), 1);
  gl_pgxp_tri_log_reset();
  if (!start()) GTEST_SKIP() << skipped_;
  triangle(2000, 2000, 2000);  // no ".on" file: nothing
  EXPECT_EQ(gl_pgxp_tri_log_file(), nullptr);
  { std::ofstream on(path + ".on"); }
  triangle(2000, 3000, 4000);
  ASSERT_NE(gl_pgxp_tri_log_file(), nullptr);
  std::remove((path + ".on").c_str());
  triangle(2000, 2000, 2000);  // switched off: closed
  EXPECT_EQ(gl_pgxp_tri_log_file(), nullptr);
  std::ifstream in(path);
  std::string line, all;
  int lines = 0;
  while (std::getline(in, line)) ++lines, all += line + "\n";
  EXPECT_EQ(lines, 1) << all;
  EXPECT_EQ(all.rfind("G 0 -1 1 10.000 10.000 2000.0 60.000 10.000 3000.0 10.000 60.000 4000.0 "
                      "area 0 0 1023 511",
                      0),
            0u)
      << all;
}

}  // namespace
