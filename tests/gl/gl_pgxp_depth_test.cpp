// Precise-geometry depth of the OpenGL renderer: which triangles are depth
// tested, the lazy depth clears and their reasons, the seam dilation's
// geometry and re-interpolation, and the triangle log's on-switch file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>

#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_direct.h"
#include "gl/draw/gl_pgxp_depth.h"
#include "gl/gl_startup.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "tests/support/model_lines.h"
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

// ---- textured seam growth ----

// Within binary32 rounding of positions up to about 1000 and of weights
// that may amplify it.
bool near_value(double got, double want) {
  return std::fabs(got - want) <= 2e-3 + 2e-5 * std::fabs(want);
}

// Seeded random triangles, the cases left alone, re-interpolation on its
// own and the grown textured records against
// tests/gl/seam_growth_model.py, written from the description alone.
TEST(GlPgxpSeam, GrowthMatchesTheModel) {
  int geometry = 0, alone = 0, sharp = 0, interpolated = 0, grown = 0;
  for (const std::string& line :
       tw_test::python_model_lines(TW_SOURCE_DIR "/tests/gl/seam_growth_model.py 20261227 1200")) {
    std::istringstream in(line);
    std::string kind;
    in >> kind;
    if (kind == "E") {
      float x[3], y[3], width;
      int ok;
      for (int i = 0; i < 3; ++i) in >> x[i] >> y[i];
      in >> width >> ok;
      const float ox[3] = {x[0], x[1], x[2]}, oy[3] = {y[0], y[1], y[2]};
      float w[9];
      ASSERT_EQ(gl_pgxp_seam_expand(x, y, width, w), ok) << line;
      ++geometry;
      if (!ok) {
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(x[i] == ox[i] && y[i] == oy[i]) << line;
        ++alone;
        continue;
      }
      int is_sharp[3];
      double mx[3], my[3], mw[9];
      for (int i = 0; i < 3; ++i) in >> is_sharp[i] >> mx[i] >> my[i];
      for (double& v : mw) in >> v;
      ASSERT_FALSE(in.fail()) << line;
      for (int i = 0; i < 3; ++i) {
        // The weights always place the moved vertex in the old triangle.
        double px = 0, py = 0;
        for (int j = 0; j < 3; ++j) px += w[3 * i + j] * ox[j], py += w[3 * i + j] * oy[j];
        EXPECT_TRUE(near_value(px, x[i]) && near_value(py, y[i])) << line << " vertex " << i;
        if (is_sharp[i]) {
          // A bounded mitre along the outward bisector.
          const double dx = x[i] - ox[i], dy = y[i] - oy[i];
          const double moved = std::sqrt(dx * dx + dy * dy);
          EXPECT_GE(moved, width * 0.999) << line;
          EXPECT_LE(moved, width * 4.001) << line;
          EXPECT_NEAR((dx * mx[i] + dy * my[i]) / moved, 1.0, 1e-4) << line;
          ++sharp;
          continue;
        }
        EXPECT_TRUE(near_value(x[i], mx[i]) && near_value(y[i], my[i]))
            << line << " vertex " << i << ": " << x[i] << "," << y[i];
        for (int j = 0; j < 3; ++j)
          EXPECT_TRUE(near_value(w[3 * i + j], mw[3 * i + j])) << line << " weight " << i << j;
      }
    } else if (kind == "I") {
      float w[9], a[9], k[3];
      int flag;
      double want[9];
      for (float& v : w) in >> v;
      for (float& v : a) in >> v;
      in >> flag >> k[0] >> k[1] >> k[2];
      for (double& v : want) in >> v;
      ASSERT_FALSE(in.fail()) << line;
      gl_pgxp_seam_interpolate(w, a, 3, 3, flag ? k : nullptr);
      for (int i = 0; i < 9; ++i) EXPECT_TRUE(near_value(a[i], want[i])) << line << " " << i;
      ++interpolated;
    } else if (kind == "G") {
      gl_textured_vertex v[3]{};
      float z[3], width;
      int cp, want_grown;
      auto read_vertex = [&](float* out) {
        for (int c = 0; c < 8; ++c) in >> out[c];
      };
      float rec[3][8];
      for (auto& r : rec) read_vertex(r);
      for (int i = 0; i < 3; ++i) {
        v[i].x = rec[i][0], v[i].y = rec[i][1], v[i].u = rec[i][2], v[i].v = rec[i][3];
        v[i].r = rec[i][4], v[i].g = rec[i][5], v[i].b = rec[i][6], v[i].q = rec[i][7];
        v[i].a = 1.0f, v[i].limits[2] = 77.0f;
      }
      in >> z[0] >> z[1] >> z[2] >> width >> cp >> want_grown;
      double want[3][8], want_z[3];
      for (auto& r : want)
        for (double& c : r) in >> c;
      for (double& c : want_z) in >> c;
      ASSERT_FALSE(in.fail()) << line;
      ASSERT_EQ(gl_pgxp_seam_grow(&v[0].x, z, width, cp != 0), want_grown) << line;
      for (int i = 0; i < 3; ++i) {
        const float got[8] = {v[i].x, v[i].y, v[i].u, v[i].v, v[i].r, v[i].g, v[i].b, v[i].q};
        for (int c = 0; c < 8; ++c)
          EXPECT_TRUE(near_value(got[c], want[i][c]))
              << line << " vertex " << i << " field " << c << ": " << got[c];
        EXPECT_TRUE(near_value(z[i], want_z[i])) << line << " z " << i << ": " << z[i];
        // Everything else in the record stays as it was.
        EXPECT_EQ(v[i].a, 1.0f);
        EXPECT_EQ(v[i].limits[2], 77.0f);
      }
      ++grown;
    }
  }
  EXPECT_GT(geometry, 100) << "the model did not run";
  EXPECT_GE(alone, 5);
  EXPECT_GT(sharp, 0);
  EXPECT_GT(interpolated, 100);
  EXPECT_GT(grown, 300);
}

// PSX_PGXP_SEAM_PX is read once: this case checks whatever the process was
// started with (unset: 1; ctest also runs it with -3, which grows nothing).
TEST(GlPgxpSeam, SeamWidthFollowsTheEnvironment) {
  const char* env = std::getenv("PSX_PGXP_SEAM_PX");
  const float px = (env == nullptr || *env == '\0') ? 1.0f : std::max(0.0f, (float)std::atof(env));
  for (i32 scale : {1, 2, 3, 4, 8})
    for (i32 mode : {0, 1, 2, 3}) {
      const float want = scale < 2 ? 0.0f : mode == 1 ? px / scale : mode == 2 ? 0.5f : 0.0f;
      EXPECT_FLOAT_EQ(gl_pgxp_seam_distance(mode, scale), want) << mode << " at " << scale;
    }
  float x[3] = {0, 40, 5}, y[3] = {0, 3, 30}, w[9];
  EXPECT_EQ(gl_pgxp_seam_expand(x, y, gl_pgxp_seam_distance(1, 4), w), px > 0 ? 1 : 0);
}

// The draw slot's depth-tested textured triangle at scale 2 grows by the
// seam width in the batch; at scale 1, with seams off, or without the depth
// flag it keeps its positions.
TEST_F(GlPgxp, TexturedTrianglesGrowOnlyWhenDepthTestedAtScaleTwoOrMore) {
  struct row {
    i32 scale, seam;
    float z0;
    bool grows;
  } rows[] = {
      {2, 2, 2000, true},  {2, 1, 2000, true}, {4, 1, 2000, true}, {1, 2, 2000, false},
      {1, 1, 2000, false}, {2, 0, 2000, false},
      {2, 2, 900, false},  // nearer than the depth limit: not depth tested
  };
  const char* env = std::getenv("PSX_PGXP_SEAM_PX");
  const bool px_zero = env != nullptr && *env != '\0' && std::atof(env) <= 0;
  for (const row& c : rows) {
    renderer_select(RENDERER_OPENGL);
    if (!create(c.scale)) GTEST_SKIP() << skipped_;
    gpu_test_reset();
    gpu_gp0_write(0xE3000000u);
    gpu_gp0_write(0xE4000000u | (511u << 10) | 1023u);
    set_pgxp_depth(1);
    set_pgxp_seam(c.seam);
    set_pgxp_color_perspective(0);
    const renderer_backend_ops* t = gpu_backend_ops;
    gl_flush_batches(0, 0);
    const float sx[3] = {10.25f, 60.5f, 10.25f}, sy[3] = {10.0f, 12.0f, 60.75f};
    t->set_vertex_subpixel(1, static_cast<i32>(sx[0] * 65536), static_cast<i32>(sy[0] * 65536),
                           static_cast<i32>(sx[1] * 65536), static_cast<i32>(sy[1] * 65536),
                           static_cast<i32>(sx[2] * 65536), static_cast<i32>(sy[2] * 65536));
    t->set_vertex_depth(1, c.z0, 3000, 4000);
    t->draw_textured_triangle(10, 10, 0, 0, 60, 12, 50, 0, 10, 60, 0, 50, 0, 480, 2u << 7);
    ASSERT_GE(gl_tb.count, 3);
    const gl_textured_vertex* v = gl_tb.v + gl_tb.count - 3;
    float x[3] = {sx[0], sx[1], sx[2]}, y[3] = {sy[0], sy[1], sy[2]}, w[9];
    const float width = gl_pgxp_seam_distance(c.seam, c.scale);
    const bool grows = c.grows && !(px_zero && c.seam == 1);
    if (grows) {
      ASSERT_EQ(gl_pgxp_seam_expand(x, y, width, w), 1);
      EXPECT_LT(v[0].x, sx[0]) << "the corner at the left moved outward";
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(v[i].x, x[i]) << c.scale << " " << c.seam << " " << i;
      EXPECT_FLOAT_EQ(v[i].y, y[i]) << c.scale << " " << c.seam << " " << i;
      // The texel box stays the triangle's own.
      EXPECT_EQ(v[i].limits[2], 49.0f);
    }
    if (grows) {
      // The moved vertices carry the re-interpolated u and depth code.
      const float zs[3] = {c.z0, 3000, 4000};
      float inv = 0;
      for (int j = 0; j < 3; ++j) inv += w[j] / zs[j];
      EXPECT_NEAR(v[0].a, -std::round(1.0f / inv), 1.0f);
      EXPECT_NEAR(v[1].u, w[3] * 0 + w[4] * 50 + w[5] * 0, 1e-3);
      EXPECT_NE(v[1].u, 50.0f);
      // What the grown corner covers counts as written.
      EXPECT_EQ(gl_rs.gpu_written.x0, static_cast<i32>(std::floor(x[0])));
    } else {
      EXPECT_EQ(v[0].a, -c.z0);
    }
    gl_flush_batches(0, 0);
    gl_pgxp_cfg = gl_pgxp_settings{};
    renderer_select(RENDERER_SOFTWARE);
    gpu_test_reset();
    gl_renderer_teardown();
  }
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
