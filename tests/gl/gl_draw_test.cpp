// The OpenGL backend drawing the GP0 stream against the software renderer:
// the same words (the GPU's word fixtures and small cases of fills, copies,
// uploads, pokes, rectangles, mask bits and semi-transparency) go through
// the GPU once on each backend, and the OpenGL VRAM, read back, must equal
// the software VRAM (triangles and lines within the bound below).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_direct.h"
#include "gl/draw/gl_draw_inputs.h"
#include "gl/draw/gl_pgxp_depth.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "gpu/vram_dirty.h"
#include "state/pst_format.h"
#include "tests/gpu/console_pictures.h"
#include "tests/support/scratch_dir.h"

namespace {

struct word {
  bool gp1;
  u32 value;
};

std::vector<word> read_fixture(const std::string& name) {
  std::ifstream in(std::string(TW_SOURCE_DIR) + "/tests/gpu/golden/" + name);
  std::vector<word> out;
  std::string line;
  while (std::getline(in, line)) {
    if (auto h = line.find('#'); h != std::string::npos) line.resize(h);
    std::istringstream s(line);
    std::string a;
    if (!(s >> a)) continue;
    bool gp1 = false;
    if (a == "GP1") {
      gp1 = true;
      s >> a;
    }
    out.push_back({gp1, static_cast<u32>(std::stoul(a, nullptr, 16))});
  }
  return out;
}

using vram_words = std::vector<u16>;

vram_words snapshot() {
  vram_words v(1024 * 512);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) v[y * 1024 + x] = gpu_vram.px[y][x];
  return v;
}

// Pixels that differ, with the first few positions printed.
struct diff_report {
  int count = 0;
  int changed = 0;  // pixels the software run changed from zero
  std::string positions;
};

diff_report compare(const vram_words& soft, const vram_words& gl, const char* label) {
  diff_report d;
  for (int i = 0; i < 1024 * 512; ++i) {
    if (soft[i] != 0) ++d.changed;
    if (soft[i] == gl[i]) continue;
    if (d.count < 24) {
      char b[64];
      std::snprintf(b, sizeof b, " (%d,%d) %04x/%04x", i % 1024, i / 1024, soft[i], gl[i]);
      d.positions += b;
    }
    ++d.count;
  }
  std::printf("%s: %d of %d drawn pixels differ%s%s\n", label, d.count, d.changed,
              d.count ? ":" : "", d.positions.c_str());
  return d;
}

// The bound of triangles and lines: the two rasterisers agree inside a
// primitive but for shading, where GL's interpolation may land one 5-bit
// level off, and may place edge pixels differently. So every differing pixel
// is one level off at most in each channel with the same mask bit, or lies
// next to (8-neighbourhood) a pixel where the software picture changes
// value.
bool within_triangle_bound(const vram_words& soft, const vram_words& gl) {
  int shade = 0, edge_count = 0, outside = 0;
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 1024; ++x) {
      const int i = y * 1024 + x;
      const u16 a = soft[i], b = gl[i];
      if (a == b) continue;
      bool near = (a & 0x8000) == (b & 0x8000);
      for (int c = 0; c < 15 && near; c += 5)
        near = std::abs(((a >> c) & 31) - ((b >> c) & 31)) <= 1;
      if (near) {
        ++shade;
        continue;
      }
      bool edge = false;
      for (int dy = -1; dy <= 1 && !edge; ++dy)
        for (int dx = -1; dx <= 1 && !edge; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= 1024 || ny >= 512) continue;
          if (soft[ny * 1024 + nx] != a) edge = true;
        }
      if (edge) {
        ++edge_count;
      } else {
        if (outside < 8) std::printf("  outside the bound at (%d,%d): %04x/%04x\n", x, y, a, b);
        ++outside;
      }
    }
  std::printf("  %d one level off, %d at edges, %d outside the bound\n", shade, edge_count,
              outside);
  return outside == 0;
}

class GlDraw : public tw_test::GlRenderer {
 protected:
  void TearDown() override {
    renderer_select(RENDERER_SOFTWARE);
    gpu_test_reset();
    gl_rs.accurate_blending = 0;
    tw_test::GlRenderer::TearDown();
  }
  static void feed(const std::vector<word>& words) {
    for (const word& w : words) {
      if (w.gp1)
        gpu_gp1_write(w.value);
      else
        gpu_gp0_write(w.value);
    }
  }
  // The VRAM after `body` on the software backend.
  static vram_words run_soft(const std::function<void()>& body) {
    renderer_select(RENDERER_SOFTWARE);
    soft_set_scale(1);
    soft_set_texture_filter(0);
    gpu_test_reset();
    body();
    return snapshot();
  }
  // The VRAM after `body` on the OpenGL backend at 1x, read back; false
  // (test skipped) without OpenGL.
  bool run_gl(const std::function<void()>& body, vram_words* out) {
    renderer_select(RENDERER_OPENGL);
    // Accurate blending (the [video] setting's default): the surface holds
    // the 5-bit levels k x 8 / 255, on which the blends are exact.
    gl_rs.accurate_blending = 1;
    if (!create(1)) return false;
    EXPECT_EQ(gl_rs.gl_active, 1) << log_;
    gpu_test_reset();
    body();
    gl_vram_readback();
    *out = snapshot();
    return true;
  }
  // Both runs compared: identical, or within the triangle bound when `edges`.
  void expect_same(const std::function<void()>& body, const char* label, bool edges = false) {
    const vram_words soft = run_soft(body);
    vram_words gl;
    if (!run_gl(body, &gl)) GTEST_SKIP() << skipped_;
    const diff_report d = compare(soft, gl, label);
    if (edges)
      EXPECT_TRUE(within_triangle_bound(soft, gl)) << label << d.positions;
    else
      EXPECT_EQ(d.count, 0) << label << d.positions;
  }
  static void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_gp0_write(w);
  }
  static void full_area() { gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u}); }
};

TEST_F(GlDraw, RectangleFixtureIsIdentical) {
  const auto words = read_fixture("rect.gp0");
  ASSERT_FALSE(words.empty());
  expect_same([&] { feed(words); }, "rect.gp0");
}

TEST_F(GlDraw, TexturedTriangleFixturesAreIdentical) {
  for (const char* name : {"tex.gp0", "range.gp0"}) {
    const auto words = read_fixture(name);
    ASSERT_FALSE(words.empty()) << name;
    expect_same([&] { feed(words); }, name);
  }
}

TEST_F(GlDraw, TriangleAndLineFixturesStayWithinTheBound) {
  for (const char* name : {"tri.gp0", "line.gp0", "shade.gp0"}) {
    const auto words = read_fixture(name);
    ASSERT_FALSE(words.empty()) << name;
    expect_same([&] { feed(words); }, name, true);
  }
}

// Flat lines at 1x draw the software's pixels: walked from the upper end,
// the lower end left out, the minor axis floored (the console's lines, both
// orders of their ends, and a seeded set of short lines in every direction).
TEST_F(GlDraw, FlatLinesAtScaleOneDrawTheSoftwarePixels) {
  const auto body = [] {
    full_area();
    const i32 lines[][4] = {{32, 29, 53, 8},   {53, 8, 32, 29},   {33, 33, 54, 54},
                            {54, 54, 74, 33},  {96, 104, 32, 104}, {32, 104, 96, 104},
                            {64, 54, 96, 104}, {32, 104, 64, 54}, {5, 5, 5, 5}};
    for (const auto& l : lines) gp0({0x400000FFu, (u32(l[1]) << 16) | u32(l[0]), (u32(l[3]) << 16) | u32(l[2])});
    u32 seed = 12345;
    auto next = [&seed](i32 n) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<i32>((seed >> 16) % static_cast<u32>(n));
    };
    for (i32 i = 0; i < 200; ++i) {
      // Each line in its own 40 x 40 cell, so that none crosses another.
      const i32 cx = 200 + (i % 20) * 40, cy = 140 + (i / 20) * 36;
      const i32 x0 = cx + next(33), y0 = cy + next(33), x1 = cx + next(33), y1 = cy + next(33);
      gp0({0x40000000u | (0x1Fu << 3), (u32(y0) << 16) | u32(x0), (u32(y1) << 16) | u32(x1)});
    }
  };
  expect_same(body, "flat lines");
}

// Texel coordinates due on a texel boundary land just below it on both
// backends at 1x: scaled rectangles (a GP0 quad spreading 64 texels over 48
// pixels, a bar spreading 32 over 304, a mirrored one) and the same quad as
// two GP0 triangles.
TEST_F(GlDraw, TexelBoundariesAtScaleOneMatchTheSoftware) {
  const auto body = [] {
    full_area();
    // A 15-bit page at (512, 0): texel (u, v) holds u and the low bits of v.
    gpu_gp0_write(0xA0000000u);
    gpu_gp0_write(512u);
    gpu_gp0_write((128u << 16) | 256u);
    for (u32 v = 0; v < 128; ++v)
      for (u32 u = 0; u < 256; u += 2)
        gpu_gp0_write((0x8000u | u | (v << 8)) | ((0x8000u | (u + 1) | (v << 8)) << 16));
    const u32 page = 8u | (2u << 7);
    auto quad = [page](u32 x0, u32 y0, u32 x1, u32 y1, u32 u0, u32 v0, u32 u1, u32 v1) {
      gp0({0x2D808080u, y0 << 16 | x0, v0 << 8 | u0, y0 << 16 | x1, page << 16 | v0 << 8 | u1,
           y1 << 16 | x0, v1 << 8 | u0, y1 << 16 | x1, v1 << 8 | u1});
    };
    quad(32, 88, 80, 136, 56, 56, 120, 120);
    quad(8, 200, 312, 224, 0, 0, 32, 0);
    quad(100, 300, 164, 301, 63, 0, 0, 1);
    quad(200, 300, 233, 347, 17, 3, 90, 100);
    // The first quad's triangles elsewhere, as triangles.
    gp0({0x25808080u, 88u << 16 | 400u, 56u << 8 | 56u, 88u << 16 | 448u, page << 16 | 56u << 8 | 120u,
         136u << 16 | 400u, 120u << 8 | 56u});
    gp0({0x25808080u, 136u << 16 | 400u, 120u << 8 | 56u, 88u << 16 | 448u, page << 16 | 56u << 8 | 120u,
         136u << 16 | 448u, 120u << 8 | 120u});
  };
  expect_same(body, "texel boundaries");
  // Texel 80 first at x = 51, as on the console, on the rows of both
  // triangles (row 130: the second one's).
  EXPECT_EQ(gpu_vram.px[100][50] & 0xFF, 79);
  EXPECT_EQ(gpu_vram.px[100][51] & 0xFF, 81);
  EXPECT_EQ(gpu_vram.px[130][50] & 0xFF, 79);
  EXPECT_EQ(gpu_vram.px[130][51] & 0xFF, 81);
  EXPECT_EQ(gpu_vram.px[100][400 + 18] & 0xFF, 79);
  EXPECT_EQ(gpu_vram.px[130][400 + 18] & 0xFF, 79);
}

// The console's pictures of four shaded primitives at 1x: the textured
// ones walk the rasteriser's rows, so every pixel equals the software
// picture word for word, and so the console's (shades and texel
// coordinates); the untextured ones take GL's own shading within the
// triangle bound.
TEST_F(GlDraw, ConsolePicturesAtScaleOneMatchTheSoftware) {
  const auto pictures = console_pictures::load();
  ASSERT_EQ(pictures.size(), 4u);
  for (const auto& p : pictures) {
    const auto draw = [](const std::vector<u32>& words) {
      return [words] {
        for (u32 w : words) gpu_gp0_write(w);
      };
    };
    const auto shade = console_pictures::shade_words(p);
    expect_same(draw(shade), p.name.c_str(), !p.textured);
    if (!p.textured) continue;
    vram_words gl;
    if (!run_gl(draw(shade), &gl)) GTEST_SKIP() << skipped_;
    std::string where;
    EXPECT_EQ(console_pictures::shade_misses(p, gl.data(), &where), 0) << p.name << where;
    const auto texel = console_pictures::texel_words(p);
    expect_same(draw(texel), (p.name + " texels").c_str());
    ASSERT_TRUE(run_gl(draw(texel), &gl));
    int compared = 0;
    where.clear();
    EXPECT_EQ(console_pictures::texel_misses(p, gl.data(), &compared, &where), 0) << p.name << where;
  }
}

// The console's textured bar (the texel column at every pixel) and its
// cube face's slanted edges (their own texels on every row) through the
// exact walk's row table: the same VRAM as the software renderer.
TEST_F(GlDraw, TexturedBarAndCubeFaceAtScaleOneMatchTheSoftware) {
  const auto draw = [](const std::vector<u32>& words) {
    return [words] {
      for (u32 w : words) gpu_gp0_write(w);
    };
  };
  const console_pictures::picture bar = console_pictures::textured_bar();
  const auto bar_words = console_pictures::texel_words(bar);
  expect_same(draw(bar_words), "textured bar");
  vram_words gl;
  if (!run_gl(draw(bar_words), &gl)) GTEST_SKIP() << skipped_;
  int compared = 0;
  std::string where;
  EXPECT_EQ(console_pictures::texel_misses(bar, gl.data(), &compared, &where), 0) << where;
  EXPECT_EQ(compared, 7296);
  const console_pictures::cube_face face = console_pictures::load_cube_face();
  const auto cube_words = console_pictures::cube_words(face);
  expect_same(draw(cube_words), "cube face");
  ASSERT_TRUE(run_gl(draw(cube_words), &gl));
  where.clear();
  EXPECT_EQ(console_pictures::cube_misses(face, gl.data(), &where), 0) << where;
}

TEST_F(GlDraw, FillAtTheRightEdgeWrapsToColumnZero) {
  const auto body = [] {
    gpu_backend_ops->fill(1000, 10, 64, 4, 0x7C1F);
  };
  expect_same(body, "fill wrap");
  // 24 columns at the right edge and 40 at x 0.
  EXPECT_EQ(gpu_vram.px[10][1000], 0x7C1F);
  EXPECT_EQ(gpu_vram.px[13][1023], 0x7C1F);
  EXPECT_EQ(gpu_vram.px[10][39], 0x7C1F);
  EXPECT_EQ(gpu_vram.px[10][40], 0);
  EXPECT_EQ(gpu_vram.px[10][999], 0);
  EXPECT_EQ(gpu_vram.px[14][0], 0);
}

// A gradient of distinct words over (x, y, w, h) uploaded with GP0 A0.
void upload_gradient(i32 x, i32 y, i32 w, i32 h, u32 seed) {
  gpu_gp0_write(0xA0000000u);
  gpu_gp0_write((static_cast<u32>(y) << 16) | static_cast<u32>(x));
  gpu_gp0_write((static_cast<u32>(h) << 16) | static_cast<u32>(w));
  const i32 n = (w * h + 1) / 2;
  for (i32 i = 0; i < n; ++i) {
    const u32 a = (seed + 2 * i * 2654435761u) & 0xFFFF, b = (seed + (2 * i + 1) * 2654435761u) >> 16;
    gpu_gp0_write(a | (b << 16));
  }
}

TEST_F(GlDraw, CopiesOverlapAndAreCutAtTheRightEdge) {
  const auto body = [] {
    full_area();
    upload_gradient(960, 0, 64, 32, 7);
    upload_gradient(100, 100, 40, 20, 11);
    // Overlapping, to the right on the same rows and up and to the left:
    // the source as it was before the copy.
    gpu_backend_ops->copy(100, 100, 110, 100, 40, 20);
    gpu_backend_ops->copy(104, 106, 100, 102, 30, 10);
    // From x 980, width 100: cut to 44 columns.
    gpu_backend_ops->copy(980, 0, 300, 200, 100, 16);
  };
  expect_same(body, "copies");
  EXPECT_NE(gpu_vram.px[200][300 + 43], 0);
  EXPECT_EQ(gpu_vram.px[200][300 + 44], 0);
}

TEST_F(GlDraw, UploadsPokesAndMaskChecksAreIdentical) {
  const auto body = [] {
    full_area();
    upload_gradient(0, 0, 33, 17, 3);
    gpu_backend_ops->poke(5, 300, 0x8123);
    gpu_backend_ops->poke(1023, 511, 0x1234);
    // Mask set on, then an upload and a copy with the check on.
    gp0({0xE6000001u});
    upload_gradient(200, 0, 16, 16, 5);
    gp0({0xE6000002u});
    upload_gradient(0, 0, 40, 8, 9);
    gpu_backend_ops->copy(0, 0, 200, 4, 16, 16);
    // A fill clears the mask bits it covers: a checked rectangle then draws
    // there and nowhere else masked.
    gp0({0x02000000u, (4u << 16) | 192u, (8u << 16) | 16u});
    gp0({0x6000FF00u, (0u << 16) | 190u, (20u << 16) | 30u});
    gp0({0xE6000000u});
    // A read after GPU drawing sees the drawing.
    gp0({0x60FF00FFu, (50u << 16) | 50u, (10u << 16) | 10u});
    EXPECT_EQ(gpu_backend_ops->vram_read(55, 55) & 0x7FFF, 0x7C1F);
  };
  expect_same(body, "uploads/pokes/mask");
}

// Semi-transparent flat and textured rectangles (raw and neutrally
// modulated) in every mode under every mask setting, over a background with
// mask bits here and there.
void semi_mask_rects(u32 colour) {
  upload_gradient(0, 0, 256, 64, 21);
  // A 15-bit texture with STP texels at (512, 0).
  upload_gradient(512, 0, 64, 64, 99);
  for (u32 mode = 0; mode < 4; ++mode) {
    for (u32 mask = 0; mask < 4; ++mask) {
      const u32 x = mode * 64, y = mask * 16;
      // Draw mode: page (512, 0) 15-bit, semi mode.
      gpu_gp0_write(0xE1000000u | (mode << 5) | (2u << 7) | 8u);
      gpu_gp0_write(0xE6000000u | mask);
      for (u32 w : {0x62406080u, (y << 16) | x, (6u << 16) | 30u}) gpu_gp0_write(w);
      for (u32 w : {0x66808080u, ((y + 6) << 16) | x, mode * 8, (6u << 16) | 30u})
        gpu_gp0_write(w);
      for (u32 w : {0x67000000u, ((y + 6) << 16) | (x + 32), 8u << 8, (6u << 16) | 30u})
        gpu_gp0_write(w);
      for (u32 w : {0x66000000u | colour, ((y + 12) << 16) | x, 8u << 8, (4u << 16) | 60u})
        gpu_gp0_write(w);
    }
  }
}

TEST_F(GlDraw, SemiTransparencyAndMaskModesAreIdentical) {
  expect_same([] {
    full_area();
    semi_mask_rects(0x808080u);
  }, "semi/mask");
}

// A modulation other than neutral: the programs keep the product's full
// precision where the software rasteriser cuts it to 5 bits before it
// blends, so blended pixels may land one level off.
TEST_F(GlDraw, ModulatedSemiTransparencyStaysWithinOneLevel) {
  expect_same([] {
    full_area();
    semi_mask_rects(0xC08040u);
  }, "modulated semi/mask", true);
}

// Mode 0 averages, repeated: sources of every third level over every
// background level, each cell blended five times by flat rectangles and by
// raw textured ones (STP texels), where the software renderer's
// (b + f) >> 1 settles; a surface that kept the half level an average
// leaves would creep one level up. Then a copy of freshly blended cells,
// averaged over again, and flat averages without anything between them.
TEST_F(GlDraw, RepeatedAveragesStayOnTheSoftwareLevels) {
  expect_same([] {
    full_area();
    // Texels of every level with STP at (512, 256): one row per level.
    gpu_gp0_write(0xA0000000u);
    gpu_gp0_write((256u << 16) | 512u);
    gpu_gp0_write((32u << 16) | 2u);
    for (u32 a = 0; a < 32; ++a)
      gpu_gp0_write(0x80008000u | ((a * 0x421u) << 16) | (a * 0x421u));
    gpu_gp0_write(0xE1000000u | (0u << 5) | (2u << 7) | 8u | 16u);  // mode 0, 15-bit page (512, 256)
    for (u32 a = 0; a < 32; a += 3)
      for (u32 b = 0; b < 32; ++b) {
        const u32 x = b * 4, y = a * 4;
        gp0({0x02000000u | ((b << 3) * 0x010101u), (y << 16) | x, (4u << 16) | 4u});
        const u32 fg = (a << 3) * 0x010101u;
        for (int n = 0; n < 5; ++n) {
          gp0({0x62000000u | fg, (y << 16) | x, (4u << 16) | 2u});
          gp0({0x67000000u, (y << 16) | (x + 2), (a << 8) | 0u, (4u << 16) | 2u});
        }
      }
    // One more average over a block of cells, copied at once and averaged
    // over again at the copy.
    gp0({0x62F8F8F8u, 0u, (64u << 16) | 128u});
    gp0({0x80000000u, 0u, 600u, (64u << 16) | 128u});
    for (int n = 0; n < 5; ++n) gp0({0x62F8F8F8u, 600u, (64u << 16) | 128u});
    // Flat averages alone, one batch of them over the same cells.
    for (u32 a = 1; a < 32; a += 5)
      for (u32 b = 0; b < 32; ++b) {
        const u32 x = 200 + b * 4, y = 200 + a * 4;
        gp0({0x02000000u | ((b << 3) * 0x010101u), (y << 16) | x, (4u << 16) | 4u});
        for (int n = 0; n < 5; ++n)
          gp0({0x62000000u | ((a << 3) * 0x010101u), (y << 16) | x, (4u << 16) | 4u});
      }
  }, "repeated averages");
}

// Averages settle lazily: side by side they draw without it; one over an
// earlier one's pixels settles them first.
TEST_F(GlDraw, AveragesSettleOnlyWhereAnotherAverageBlends) {
  vram_words gl;
  u64 apart = 0, over = 0;
  const bool ran = run_gl([&] {
    full_area();
    gpu_gp0_write(0xE1000000u);  // mode 0
    gl_flush_batches(0, 0);
    gl_average_levels_flush();
    const u64 start = gl_average_settles;
    const auto triangle = [](u32 colour, u32 x, u32 y, u32 size) {
      gp0({0x22000000u | colour, (y << 16) | x, (y << 16) | (x + size), ((y + size) << 16) | x});
    };
    triangle(0x808080u, 10, 10, 8);
    triangle(0x808080u, 18, 10, 8);  // its left end is the first one's right end
    gl_flush_batches(0, 0);
    triangle(0x808080u, 40, 40, 8);
    gl_flush_batches(0, 0);
    apart = gl_average_settles - start;
    triangle(0x404040u, 11, 11, 4);
    gl_flush_batches(0, 0);
    over = gl_average_settles - start;
  }, &gl);
  if (!ran) GTEST_SKIP() << skipped_;
  EXPECT_EQ(apart, 0u);
  EXPECT_EQ(over, 1u);
}

TEST_F(GlDraw, PalettedTexturesAndWindowsAreIdentical) {
  const auto body = [] {
    full_area();
    // 4-bit and 8-bit pages at (640, 0) and (704, 0), palettes at row 480.
    upload_gradient(640, 0, 64, 64, 1234);
    upload_gradient(0, 480, 256, 1, 555);
    for (u32 depth = 0; depth < 2; ++depth) {
      const u32 page = depth == 0 ? 10u : 11u;
      for (u32 win = 0; win < 2; ++win) {
        gp0({0xE1000000u | (depth << 7) | page,
             0xE2000000u | (win ? ((1u << 10) | (1u << 0) | (3u << 5) | (2u << 15)) : 0u)});
        const u32 x = depth * 128, y = 100 + win * 70;
        const u32 clut = (480u << 6) | 0u;
        gp0({0x65000000u, (y << 16) | x, (clut << 16) | (4u << 8) | 8u, (64u << 16) | 120u});
        gp0({0x64A08060u, ((y + 64) << 16) | x, (clut << 16), (4u << 16) | 100u});
      }
    }
  };
  expect_same(body, "paletted/windows");
}

// Right triangles whose texel coordinates fall along x or y: the texel box
// gives up its first texel and the coordinates move up by one, so that
// the pixels sample the texels the software rasteriser steps through.
TEST_F(GlDraw, MirroredTexturedTrianglesAreIdentical) {
  const auto body = [] {
    full_area();
    upload_gradient(256, 0, 64, 64, 4321);
    gp0({0xE1000000u | (2u << 7) | 4u, 0xE2000000u});
    const u32 page = (2u << 7) | 4u;
    // u falls from 40 to 8 left to right; v falls from 40 to 8 downwards
    // (without the move by one, both sample one texel short).
    gp0({0x25000000u, (10u << 16) | 100u, 40u, (10u << 16) | 132u, (page << 16) | 8u,
         (42u << 16) | 100u, 40u});
    gp0({0x25000000u, (100u << 16) | 300u, (40u << 8) | 5u, (100u << 16) | 330u,
         (page << 16) | (40u << 8) | 5u, (132u << 16) | 300u, (8u << 8) | 5u});
  };
  expect_same(body, "mirrored triangles");
}

// Seeded random textured triangles at 1x (flat, shaded and raw; 4-, 8- and
// 15-bit pages; texture windows; semi-transparency modes 1 to 3; mask bits;
// a drawing area that cuts them; vertices off the surface): the walk of the
// software rasteriser's rows gives the very same VRAM words.
TEST_F(GlDraw, RandomTexturedTrianglesAtScaleOneAreIdentical) {
  const auto body = [] {
    upload_gradient(640, 0, 256, 256, 99);
    upload_gradient(0, 480, 256, 2, 31337);
    u32 state = 12345;
    const auto next = [&state](u32 n) {
      state = state * 1664525u + 1013904223u;
      return (state >> 8) % n;
    };
    for (int i = 0; i < 240; ++i) {
      if (i % 40 == 0) {
        // The drawing area stays left of the pages and above the palettes:
        // a triangle that samples what it draws has no single answer.
        const u32 l = next(200), t = next(150), r = l + 200 + next(240), b = t + 200 + next(130);
        gp0({0xE3000000u | (t << 10) | l, 0xE4000000u | (b << 10) | r, 0xE5000000u});
      }
      if (i % 8 == 0) {
        const u32 win = next(3) == 0 ? next(1u << 20) : 0u;
        gp0({0xE2000000u | win, 0xE6000000u | next(4)});
      }
      const u32 depth = next(3), page = 10u + next(4);
      // Modes 1 to 3: repeated averages can leave a part of a level in the
      // surface that the fixed-function blend cannot floor away.
      const u32 pg = page | ((1u + next(3)) << 5) | (depth << 7);
      const u32 clut = ((480u + next(2)) << 6) | next(16);
      const bool shaded = next(2) != 0;
      const u32 op = (shaded ? 0x34u : 0x24u) | next(4);  // bit 0 raw, bit 1 semi
      const i32 cx = static_cast<i32>(next(1000)) - 40, cy = static_cast<i32>(next(520)) - 20;
      const i32 size = 4 + static_cast<i32>(next(i % 5 == 0 ? 300 : 60));
      u32 xy[3], uv[3], col[3];
      for (int k = 0; k < 3; ++k) {
        const i32 x = cx + static_cast<i32>(next(2 * size)) - size;
        const i32 y = cy + static_cast<i32>(next(2 * size)) - size;
        xy[k] = (static_cast<u32>(y & 0x7FF) << 16) | static_cast<u32>(x & 0x7FF);
        uv[k] = next(256) | (next(256) << 8);
        col[k] = next(1u << 24);
      }
      uv[0] |= clut << 16;
      uv[1] |= pg << 16;
      if (shaded) {
        gp0({(op << 24) | col[0], xy[0], uv[0], col[1], xy[1], uv[1], col[2], xy[2], uv[2]});
      } else {
        gp0({(op << 24) | col[0], xy[0], uv[0], xy[1], uv[1], xy[2], uv[2]});
      }
    }
  };
  expect_same(body, "random textured triangles");
}

// Shaded textured slivers: long triangles of almost no area whose shades
// change by hundreds of levels a pixel or a row, so that their 16.16 plane
// values along a row leave 32 bits far from the few pixels that take a
// level between 0 and 255; the walk's integer steps still give the
// software rasteriser's pixels.
TEST_F(GlDraw, ShadedTexturedSliversWithSteepShadesAreIdentical) {
  const auto body = [] {
    full_area();
    upload_gradient(640, 0, 256, 256, 4242);
    const u32 pg = 10u | (2u << 7), clut = 0;
    const auto xy = [](i32 x, i32 y) { return (static_cast<u32>(y & 0x7FF) << 16) | static_cast<u32>(x & 0x7FF); };
    struct sliver {
      i32 x[3], y[3];
      u32 c[3];
    } cases[] = {
        {{349, 313, 336}, {0, 399, 144}, {0x000000u, 0x000000u, 0xFFFFFFu}},
        {{479, 495, 481}, {2, 361, 47}, {0xFFFFFFu, 0xFFFFFFu, 0x000000u}},
        {{360, 380, 377}, {3, 316, 269}, {0xFF00FFu, 0xFF00FFu, 0x00FF00u}},
        {{393, 439, 433}, {4, 311, 271}, {0xFFFF00u, 0x0000FFu, 0x00FFFFu}},
        {{10, 11, 600}, {20, 20, 23}, {0x000000u, 0xFFFFFFu, 0x000000u}},
    };
    for (const sliver& v : cases) {
      gp0({(0x34u << 24) | v.c[0], xy(v.x[0], v.y[0]), (clut << 16) | 0x0000u, v.c[1], xy(v.x[1], v.y[1]),
           (pg << 16) | 0x00F0u, v.c[2], xy(v.x[2], v.y[2]), 0xF0F0u});
    }
  };
  expect_same(body, "steep slivers");
}

TEST_F(GlDraw, TexturedRectangleLimitsFollowTheExtent) {
  i32 first, last;
  gl_rect_sampling_limits(20, 10, &first, &last);
  EXPECT_EQ(first, 11);
  EXPECT_EQ(last, 20);
  gl_rect_sampling_limits(10, 20, &first, &last);
  EXPECT_EQ(first, 10);
  EXPECT_EQ(last, 19);
  gl_rect_sampling_limits(250, 260, &first, &last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 255);
}

TEST_F(GlDraw, SameStateTrianglesShareOneDrawAndSetMaskSplitsThem) {
  renderer_select(RENDERER_OPENGL);
  TW_GL_CREATE(1);
  gpu_test_reset();
  full_area();
  gl_flush_stats_untextured = gl_flush_table{};
  gp0({0x20FF0000u, 0x00000000u, 0x00000010u, 0x00100000u});
  gp0({0x2000FF00u, 0x00200020u, 0x00200030u, 0x00300020u});
  EXPECT_EQ(gl_ub.count, 6);
  gp0({0xE6000001u});
  gp0({0x200000FFu, 0x00400040u, 0x00400050u, 0x00500040u});
  EXPECT_EQ(gl_ub.count, 3);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_untextured, 4703), 1u);
  gp0({0x02000000u, 0, 0x00100010u});  // a fill flushes
  EXPECT_EQ(gl_ub.count, 0);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_untextured, 5059), 1u);
}

TEST_F(GlDraw, FlushStatisticsProbeOnAndDropWhenFull) {
  gl_flush_table t{};
  gl_flush_stats_count(&t, 5);
  gl_flush_stats_count(&t, 133);  // same start slot, next one
  gl_flush_stats_count(&t, 5);
  EXPECT_EQ(gl_flush_stats_get(&t, 5), 2u);
  EXPECT_EQ(gl_flush_stats_get(&t, 133), 1u);
  EXPECT_EQ(t.slots[6].id, 133u);
  for (u32 id = 1000; id < 1200; ++id) gl_flush_stats_count(&t, id);
  EXPECT_EQ(gl_flush_stats_get(&t, 5), 2u);
  int used = 0;
  for (const gl_flush_slot& s : t.slots) used += s.count != 0;
  EXPECT_EQ(used, 128);
}

TEST_F(GlDraw, NamedFlushReasonsCountOnlyABatchThatHoldsSomething) {
  gl_flush_stats_untextured = gl_flush_table{};
  gl_flush_stats_textured = gl_flush_table{};
  const i32 ub = gl_ub.count, tb = gl_tb.count;
  gl_ub.count = 0;
  gl_tb.count = 0;
  gl_batch_count_flush_reason(0, 13864);
  gl_batch_count_flush_reason(1, 13863);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_textured, 13864), 0u) << "empty: not counted";
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_untextured, 13863), 0u);
  gl_ub.count = 3;
  gl_tb.count = 3;
  gl_batch_count_flush_reason(0, 13864);
  gl_batch_count_flush_reason(1, 13863);
  gl_batch_count_flush_reason(1, 13863);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_textured, 13864), 1u);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_untextured, 13863), 2u);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_textured, 13863), 0u) << "each batch its own table";
  gl_ub.count = ub;
  gl_tb.count = tb;
}

}  // namespace

namespace {

// RGBA bytes of a framebuffer rectangle.
std::vector<u8> read_rgba(u32 fbo, i32 x, i32 y, i32 w, i32 h) {
  std::vector<u8> px(static_cast<size_t>(w) * h * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return px;
}

class GlDrawScaled : public tw_test::GlRenderer {
 protected:
  void TearDown() override {
    renderer_select(RENDERER_SOFTWARE);
    gpu_test_reset();
    tw_test::GlRenderer::TearDown();
  }
};

TEST_F(GlDrawScaled, ALineAtScaleTwoIsAQuadOneNativePixelWideReachingPastBothEnds) {
  renderer_select(RENDERER_OPENGL);
  TW_GL_CREATE(2);
  ASSERT_EQ(gl_rs.hr_scale, 2);
  gpu_test_reset();
  gpu_gp0_write(0xE3000000u);
  gpu_gp0_write(0xE4000000u | (511u << 10) | 1023u);
  // Red from (10, 10) to (20, 10): a quad in the batch, not a line.
  for (u32 w : {0x400000F8u, (10u << 16) | 10u, (10u << 16) | 20u}) gpu_gp0_write(w);
  EXPECT_EQ(gl_ub.count, 6);
  EXPECT_EQ(gl_ub.lines, 0);
  gl_flush_batches(0, 0);
  // Scaled columns 18..45, rows 18..23 around it.
  const std::vector<u8> px = read_rgba(gl_rs.vram_target.fbo, 18, 18, 28, 6);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 28; ++x) {
      const int sx = 18 + x, sy = 18 + y;
      const bool inside = sx >= 20 && sx <= 41 && sy >= 20 && sy <= 21;
      EXPECT_EQ(px[(y * 28 + x) * 4] != 0, inside) << "scaled pixel " << sx << "," << sy;
    }
}

TEST_F(GlDrawScaled, WindowedModeRepeatsBatchesIntoTheWindowsItsAreaReaches) {
  renderer_select(RENDERER_OPENGL);
  TW_GL_CREATE(2, {{"PSX_GL_HIRES_WINDOW", "1"}});
  ASSERT_EQ(gl_rs.windowed, 1);
  gpu_test_reset();
  gpu_gp0_write(0xE3000000u);
  gpu_gp0_write(0xE4000000u | (511u << 10) | 1023u);
  hires_window* w = gl_hires_window_fit(0, 320);
  ASSERT_NE(w, nullptr);
  // A green rectangle at (8, 8) 16 x 4 and a blue line at 1x in the surface.
  for (u32 v : {0x6000F800u, (8u << 16) | 8u, (4u << 16) | 16u}) gpu_gp0_write(v);
  for (u32 v : {0x40F80000u, (30u << 16) | 8u, (30u << 16) | 23u}) gpu_gp0_write(v);
  gl_flush_batches(0, 0);
  EXPECT_GT(gl_deferred.count, 0);
  gl_flush_hires_window_updates();
  EXPECT_EQ(gl_deferred.count, 0);
  // The window at scale 2: the rectangle covers columns 16..47, rows 16..23.
  const std::vector<u8> win = read_rgba(w->surface.fbo, 14, 14, 36, 12);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 36; ++x) {
      const int sx = 14 + x, sy = 14 + y;
      const bool inside = sx >= 16 && sx <= 47 && sy >= 16 && sy <= 23;
      EXPECT_EQ(win[(y * 36 + x) * 4 + 1] != 0, inside) << "window pixel " << sx << "," << sy;
    }
  // The line reached the window as its quad (rows 60 and 61) and the 1x
  // surface as a line (row 30, columns 8..22: its right end is not drawn).
  const std::vector<u8> quad = read_rgba(w->surface.fbo, 16, 60, 32, 2);
  for (int i = 0; i < 32 * 2; ++i) EXPECT_NE(quad[i * 4 + 2], 0) << i;
  const std::vector<u8> line = read_rgba(gl_rs.vram_target.fbo, 7, 30, 18, 1);
  for (int x = 0; x < 18; ++x) EXPECT_EQ(line[x * 4 + 2] != 0, x >= 1 && x <= 15) << x;
}

}  // namespace

namespace {

class GlBloomMarks : public GlDrawScaled {
 protected:
  void TearDown() override {
    gl_draw_in.bloom = 0;
    GlDrawScaled::TearDown();
  }
};

// Stencil bit 1 (the bloom mark) along row y, columns x0..x0+n-1.
std::vector<int> bloom_marks(i32 x0, i32 y, i32 n) {
  std::vector<u8> st(n);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glReadPixels(x0, y, n, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  std::vector<int> out(n);
  for (i32 i = 0; i < n; ++i) out[i] = (st[i] >> 1) & 1;
  return out;
}

TEST_F(GlBloomMarks, AdditiveBatchesMarkAndOpaqueOnesClearWithoutTouchingColour) {
  renderer_select(RENDERER_OPENGL);
  TW_GL_CREATE(1);
  gpu_test_reset();
  gpu_gp0_write(0xE3000000u);
  gpu_gp0_write(0xE4000000u | (511u << 10) | 1023u);
  gl_draw_in.bloom = 1;
  // An additive (mode 1) rectangle over columns 0..31 of row 4, then an
  // opaque one over columns 16..47.
  gpu_gp0_write(0xE1000000u | (1u << 5));
  for (u32 w : {0x62101010u, 0u, (8u << 16) | 32u}) gpu_gp0_write(w);
  gl_flush_batches(0, 0);
  for (u32 w : {0x60000080u, 16u, (8u << 16) | 32u}) gpu_gp0_write(w);
  gl_flush_batches(0, 0);
  const std::vector<int> m = bloom_marks(0, 4, 64);
  for (int x = 0; x < 64; ++x) EXPECT_EQ(m[x], x < 16 ? 1 : 0) << x;
  // The mark passes leave the colours alone.
  gl_vram_readback();
  EXPECT_EQ(gpu_vram.px[4][4], 0x0842);
  EXPECT_EQ(gpu_vram.px[4][20], 0x0010);
}

}  // namespace

namespace {

TEST_F(GlDrawScaled, ReadBackMarksTheRowsItChangesForTheSaveStateMirror) {
  renderer_select(RENDERER_OPENGL);
  TW_GL_CREATE(1);
  gpu_test_reset();
  gpu_gp0_write(0xE3000000u);
  gpu_gp0_write(0xE4000000u | (511u << 10) | 1023u);
  vram_dirty_enable(1);
  vram_dirty_clear();
  for (u32 w : {0x600000F8u, (100u << 16) | 10u, (4u << 16) | 8u}) gpu_gp0_write(w);
  EXPECT_EQ(vram_dirty_count(), 0u);  // drawn on the GPU only so far
  EXPECT_EQ(gpu_backend_ops->vram_read(12, 101), 0x001F);
  // Rows 100..103 (the read-back box may take the vertices' row 104 too).
  const u64* bits = vram_dirty_bitmap();
  for (u32 y = 100; y < 104; ++y) EXPECT_TRUE((bits[y >> 6] >> (y & 63)) & 1u) << y;
  for (u32 y : {99u, 105u}) EXPECT_FALSE((bits[y >> 6] >> (y & 63)) & 1u) << y;
  vram_dirty_test_reset();
}

// A save state's VRAM is the picture as drawn, though the GPU drew it and
// nothing read it back yet: the mirror refresh reads it back first, both
// incrementally and whole.
TEST_F(GlDrawScaled, TheSaveStateMirrorHoldsWhatTheGpuDrew) {
  renderer_select(RENDERER_OPENGL);
  TW_GL_CREATE(1);
  gpu_test_reset();
  gpu_gp0_write(0xE3000000u);
  gpu_gp0_write(0xE4000000u | (511u << 10) | 1023u);
  for (int tracking : {1, 0}) {
    vram_dirty_enable(tracking);
    vram_dirty_clear();
    pst_vram_mirror_sync();  // a valid mirror of the picture before
    const u32 colour = tracking ? 0x0000F8u : 0x00F800u;
    for (u32 w : {0x60000000u | colour, (200u << 16) | 30u, (4u << 16) | 8u}) gpu_gp0_write(w);
    pst_vram_mirror_sync();
    const u16 want = tracking ? 0x001F : 0x03E0;
    EXPECT_EQ(pst_vram_mirror_state.pixels[201 * 1024 + 32], want) << tracking;
    if (tracking) {
      EXPECT_EQ(pst_vram_mirror_state.incremental, 1);
    }
  }
  vram_dirty_test_reset();
}

}  // namespace
