// Software triangles, rectangles and lines through the renderer, and the
// display output and native-wide buffers.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <numeric>
#include <tuple>
#include <utility>
#include <vector>

#include "console_pictures.h"
#include "gpu/vram_dirty.h"
#include "gpu_fixture.h"

using soft_draw = gpu_test;

static int count_row(int y, u16 c, int* first = nullptr, int* last = nullptr) {
  int n = 0;
  for (int x = 0; x < 1024; x++)
    if (gpu_vram.px[y][x] == c) {
      if (n == 0 && first) *first = x;
      if (last) *last = x;
      n++;
    }
  return n;
}

TEST_F(soft_draw, triangle_covers_no_bottom_row_and_no_right_pixel) {
  soft_draw_flat_triangle(0, 0, 4, 0, 0, 4, 0x1F);
  int first, last;
  EXPECT_EQ(count_row(0, 0x1F, &first, &last), 4);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 3);
  EXPECT_EQ(count_row(3, 0x1F, &first, &last), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count_row(4, 0x1F), 0);
  for (int y = 0; y < 8; y++) EXPECT_NE(gpu_vram.px[y][4], 0x1F);
}

TEST_F(soft_draw, flat_y_triangle_draws_nothing) {
  soft_draw_flat_triangle(0, 5, 10, 5, 20, 5, 0x1F);
  EXPECT_EQ(count_row(5, 0x1F), 0);
}

TEST_F(soft_draw, collinear_textured_triangle_draws_nothing) {
  gpu_vram.px[0][0] = 0x7FFF;
  soft_draw_textured_triangle(0, 0, 0, 0, 5, 5, 0, 0, 10, 10, 0, 0, 0, 0, 2 << 7);
  for (int y = 0; y < 11; y++)
    for (int x = 0; x < 11; x++)
      if (x || y) { EXPECT_EQ(gpu_vram.px[y][x], 0) << x << "," << y; }
}

TEST_F(soft_draw, shaded_triangle_stays_in_range) {
  soft_draw_shaded_triangle(0, 0, 0xFF, 40, 3, 0, 7, 50, 0);
  int top = 0;
  for (int y = 0; y < 50; y++)
    for (int x = 0; x < 40; x++) {
      const u16 p = gpu_vram.px[y][x];
      EXPECT_EQ(p & ~31, 0);
      if ((p & 31) > top) top = p & 31;
    }
  EXPECT_GE(top, 28);
  EXPECT_LE(top, 31);
}

TEST_F(soft_draw, subpixel_input_for_the_scaled_pass) {
  soft_set_scale(2);
  // (10.5, 20.25) goes to (21, 41): 40.5 rounds away from zero.
  soft_set_vertex_subpixel(1, (10 << 16) | 0x8000, (20 << 16) | 0x4000, 30 << 16,
                           (20 << 16) | 0x4000, (10 << 16) | 0x8000, 40 << 16);
  EXPECT_EQ(soft_state.subpixel_once, 1);
  soft_draw_flat_triangle(10, 20, 30, 20, 10, 40, 0x1F);
  EXPECT_EQ(soft_state.subpixel_once, 0);  // one triangle only
  // Vertex 0 went to (21, 41) in the shadow: row 41 starts at column 21.
  const u16* row = &soft_state.shadow[41 * 2048];
  int first = -1;
  for (int x = 0; x < 2048; x++)
    if (row[x] == 0x1F) {
      first = x;
      break;
    }
  EXPECT_EQ(first, 21);
}

TEST_F(soft_draw, per_vertex_w_applies_to_one_triangle) {
  soft_set_vertex_w(1, 1.0f, 2.0f, 4.0f);
  EXPECT_EQ(soft_state.w_once, 1);
  soft_draw_textured_triangle(0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 0, 10, 0, 0, 2 << 7);
  EXPECT_EQ(soft_state.w_once, 0);
  // Drawn with nothing (degenerate) clears it too.
  soft_set_vertex_w(1, 1.0f, 2.0f, 4.0f);
  soft_draw_textured_triangle(0, 0, 0, 0, 5, 5, 0, 0, 10, 10, 0, 0, 0, 0, 2 << 7);
  EXPECT_EQ(soft_state.w_once, 0);
}

TEST_F(soft_draw, wide_spans_of_the_scaled_pass) {
  // At scale 4 a 1000-pixel span is 4000 shadow pixels wide.
  soft_set_scale(4);
  for (int u = 0; u < 256; u++) gpu_vram.px[0][u] = (u16)(u + 1);
  soft_set_texture_modulation(0, 0, 0, 1);
  // Green grows toward the far vertex, so the span's far end is not black.
  soft_draw_shaded_triangle(0, 0, 0xFF, 1000, 0, 0xFF00, 0, 100, 0);
  soft_draw_textured_triangle(0, 200, 0, 0, 1000, 200, 255, 0, 0, 300, 0, 0, 0, 0, 2 << 7);
  soft_draw_textured_shaded_triangle(0, 400, 0, 0, 0x808080, 1000, 400, 255, 0, 0x808080, 0, 500,
                                     0, 0, 0x808080, 0, 0, 2 << 7, 0);
  const u16* shadow = soft_state.shadow;
  EXPECT_NE(shadow[(size_t)0 * 4096 + 3990], 0);
  EXPECT_NE(shadow[(size_t)800 * 4096 + 3990], 0);
  EXPECT_NE(shadow[(size_t)1600 * 4096 + 3990], 0);
  EXPECT_EQ(shadow[(size_t)0 * 4096 + 4000], 0);
}

// Lines: walked from the upper end (the left one on a horizontal line)
// whatever order the vertices come in, one point per step of the major
// axis, the minor axis stepped by a truncated fixed-point slope and
// floored, and no lower end point.
static void clear_vram() {
  for (auto& row : gpu_vram.px) std::fill(std::begin(row), std::end(row), 0);
}

TEST_F(soft_draw, line_points_step_from_the_upper_end) {
  struct point {
    i32 x, y;
  };
  struct line_case {
    i32 x0, y0, x1, y1;
    std::vector<point> points;
  };
  const line_case cases[] = {
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 0}}},
      {0, 0, 2, 1, {{0, 0}, {1, 0}}},
      {2, 1, 0, 0, {{0, 0}, {1, 0}}},
      {10, 0, 13, 7, {{10, 0}, {10, 1}, {10, 2}, {11, 3}, {11, 4}, {12, 5}, {12, 6}}},
      {13, 7, 10, 0, {{10, 0}, {10, 1}, {10, 2}, {11, 3}, {11, 4}, {12, 5}, {12, 6}}},
      {20, 0, 16, 2, {{20, 0}, {19, 0}, {18, 1}, {17, 1}}},
      // 4/6 of a row per column: the third step lands just short of row 8.
      {0, 10, 6, 6, {{6, 6}, {5, 6}, {4, 7}, {3, 7}, {2, 8}, {1, 9}}},
      {30, 30, 34, 34, {{30, 30}, {31, 31}, {32, 32}, {33, 33}}},
      {34, 34, 30, 30, {{30, 30}, {31, 31}, {32, 32}, {33, 33}}},
      {9, 3, 5, 3, {{5, 3}, {6, 3}, {7, 3}, {8, 3}}},
      {5, 5, 5, 5, {{5, 5}}},
  };
  for (const line_case& lc : cases) {
    clear_vram();
    soft_draw_flat_line(lc.x0, lc.y0, lc.x1, lc.y1, 0x1F);
    std::vector<u16> want(64 * 64, 0);
    for (const point& p : lc.points) want[(size_t)p.y * 64 + p.x] = 0x1F;
    for (i32 y = 0; y < 64; y++)
      for (i32 x = 0; x < 64; x++)
        EXPECT_EQ(gpu_vram.px[y][x], want[(size_t)y * 64 + x])
            << "line " << lc.x0 << "," << lc.y0 << " to " << lc.x1 << "," << lc.y1 << " at " << x << "," << y;
  }
  // A shaded line steps its 8-bit colour by point from the upper end's
  // colour; its last drawn point is the one before the lower end, in either
  // order.
  clear_vram();
  soft_draw_shaded_line(0, 10, 0, 31, 10, 0xF8);
  EXPECT_EQ(gpu_vram.px[10][0] & 31, 0);
  EXPECT_EQ(gpu_vram.px[10][15] & 31, 15);
  EXPECT_EQ(gpu_vram.px[10][30] & 31, 30);
  EXPECT_EQ(gpu_vram.px[10][31], 0);
  soft_draw_shaded_line(31, 12, 0xF8, 0, 12, 0);
  EXPECT_EQ(gpu_vram.px[12][0] & 31, 0);
  EXPECT_EQ(gpu_vram.px[12][30] & 31, 30);
  EXPECT_EQ(gpu_vram.px[12][31], 0);
  soft_draw_shaded_line(40, 40, 0xF8, 40, 9, 0);
  EXPECT_EQ(gpu_vram.px[9][40] & 31, 0);
  EXPECT_EQ(gpu_vram.px[39][40] & 31, 30);
  EXPECT_EQ(gpu_vram.px[40][40], 0);
}

// The columns drawn on row y (ascending).
static std::vector<i32> row_columns(i32 y, i32 x_end = 1024) {
  std::vector<i32> xs;
  for (i32 x = 0; x < x_end; x++)
    if (gpu_vram.px[y][x]) xs.push_back(x);
  return xs;
}

// The console's pictures of GP0 lines and polylines.
TEST_F(soft_draw, gp0_lines_match_the_console) {
  using cols = std::vector<i32>;
  // (32,29) -> (53,8): the upper end is drawn, the lower one not.
  clear_vram();
  gp0({0x400000FFu, (29u << 16) | 32u, (8u << 16) | 53u});
  for (i32 k = 0; k <= 20; k++) EXPECT_EQ(row_columns(8 + k), cols{53 - k}) << "row " << 8 + k;
  EXPECT_EQ(row_columns(29), cols{});
  // A polyline (33,33) -> (54,54) -> (74,33) leaves out the shared
  // vertex, which is the lower end of both segments, and draws (74,33).
  clear_vram();
  gp0({0x480000FFu, (33u << 16) | 33u, (54u << 16) | 54u, (33u << 16) | 74u, 0x55555555u});
  EXPECT_EQ(row_columns(33), (cols{33, 74}));
  EXPECT_EQ(row_columns(53), (cols{53, 54}));
  EXPECT_EQ(row_columns(54), cols{});
  // (96,104) -> (32,104): x = 32..95.
  clear_vram();
  gp0({0x400000FFu, (104u << 16) | 96u, (104u << 16) | 32u});
  const std::vector<i32> row = row_columns(104);
  ASSERT_EQ(row.size(), 64u);
  EXPECT_EQ(row.front(), 32);
  EXPECT_EQ(row.back(), 95);
  // The outline (64,54) -> (96,104) -> (32,104) -> (64,54): each slanted
  // side has one pixel per row from 54 to 103, x floored after a slope
  // truncated toward zero.
  clear_vram();
  gp0({0x480000FFu, (54u << 16) | 64u, (104u << 16) | 96u, (104u << 16) | 32u, (54u << 16) | 64u,
       0x55555555u});
  EXPECT_EQ(row_columns(54), cols{64});
  EXPECT_EQ(row_columns(55), (cols{63, 64}));
  EXPECT_EQ(row_columns(56), (cols{62, 65}));
  EXPECT_EQ(row_columns(70), (cols{53, 74}));
  EXPECT_EQ(row_columns(79), (cols{48, 79}));
  EXPECT_EQ(row_columns(100), (cols{34, 93}));
  EXPECT_EQ(row_columns(103), (cols{32, 96 - 1}));
  EXPECT_EQ(row_columns(104).size(), 64u);
  EXPECT_EQ(gpu_vram.px[104][96], 0);
  for (i32 y = 54; y < 104; y++) EXPECT_EQ(row_columns(y).size(), y == 54 ? 1u : 2u) << "row " << y;
}

// A line's points are clipped one by one to the drawing area; a line that
// ends on the area's right edge leaves that end out like any other.
TEST_F(soft_draw, line_end_on_the_drawing_area_edge) {
  clear_vram();
  gp0({0xE4000000u | (239u << 10) | 319u});
  gp0({0x400000FFu, (200u << 16) | 300u, (200u << 16) | 319u});
  gp0({0x400000FFu, (210u << 16) | 319u, (210u << 16) | 300u});
  gp0({0x400000FFu, (220u << 16) | 300u, (220u << 16) | 330u});
  gp0({0x400000FFu, (100u << 16) | 319u, (130u << 16) | 319u});
  for (i32 y : {200, 210}) {
    const std::vector<i32> row = row_columns(y);
    ASSERT_EQ(row.size(), 19u) << "row " << y;
    EXPECT_EQ(row.front(), 300);
    EXPECT_EQ(row.back(), 318) << "row " << y;
  }
  const std::vector<i32> clipped = row_columns(220);
  ASSERT_EQ(clipped.size(), 20u);
  EXPECT_EQ(clipped.back(), 319);
  EXPECT_EQ(gpu_vram.px[100][319], 0xFF >> 3);
  EXPECT_EQ(gpu_vram.px[129][319], 0xFF >> 3);
  EXPECT_EQ(gpu_vram.px[130][319], 0);
}

// A texture whose texels name their own coordinates, for the tests of
// where texel coordinates land.
struct uv_texture {
  // A 15-bit page at (512, 0) whose texel at (u, v) holds u in bits 0-7
  // and the low 7 bits of v in bits 8-14 (bit 15 set: never transparent).
  static constexpr i32 page = 8 | (2 << 7);
  static void make() {
    for (i32 v = 0; v < 256; v++)
      for (i32 u = 0; u < 256; u++) gpu_vram.px[v][512 + u] = (u16)(0x8000 | u | ((v & 0x7F) << 8));
  }
  static i32 u_at(i32 x, i32 y) { return gpu_vram.px[y][x] & 0xFF; }
  static i32 v_at(i32 x, i32 y) { return (gpu_vram.px[y][x] >> 8) & 0x7F; }
};

// The quad's corners and texel extents, as a GP0 raw textured quad or as
// its triangles (0, 1, 2) and (2, 1, 3).
static void draw_uv_quad(bool as_triangles, i32 x0, i32 y0, i32 x1, i32 y1, i32 u0, i32 v0, i32 u1,
                         i32 v1) {
  const i32 page = uv_texture::page;
  if (!as_triangles) {
    gpu_gp0_write(0x2D808080u);
    gpu_gp0_write((u32)(y0 << 16 | x0));
    gpu_gp0_write((u32)(v0 << 8 | u0));
    gpu_gp0_write((u32)(y0 << 16 | x1));
    gpu_gp0_write((u32)(page << 16 | v0 << 8 | u1));
    gpu_gp0_write((u32)(y1 << 16 | x0));
    gpu_gp0_write((u32)(v1 << 8 | u0));
    gpu_gp0_write((u32)(y1 << 16 | x1));
    gpu_gp0_write((u32)(v1 << 8 | u1));
    return;
  }
  soft_set_texture_modulation(0, 0, 0, 1);
  soft_draw_textured_triangle(x0, y0, u0, v0, x1, y0, u1, v0, x0, y1, u0, v1, 0, 0, page);
  soft_draw_textured_triangle(x0, y1, u0, v1, x1, y0, u1, v0, x1, y1, u1, v1, 0, 0, page);
}

// A texel coordinate that is exactly an integer at a pixel takes that
// texel; one due on a boundary by a change per pixel or per row that 16.16
// fixed point does not hold exactly lands just below it. The console's
// figures: the quad (32,88)-(80,136) spreading u 56..120 takes its first
// texel >= 80 at x = 51 on every row, those of its second triangle (rows
// 118 on, whose left edge crosses x = 50) too, and v lands one low every
// third row; the bar (8,8)-(312,32) spreading u 0..32 steps at 18, 28, 37,
// 47, 56, 66, 75, 85 on the rows where its first triangle covers them,
// while on its last row the second triangle, whose rows start from the
// plane's value where their left edge crosses them, steps at 27, 36, 46, 55.
// With the 256-bit rows and without.
TEST_F(soft_draw, texel_coordinates_on_a_boundary_land_below_it) {
  const bool wide = soft_set_vector256(1);
  for (const bool vector256 : {false, true}) {
    if (vector256 && !wide) continue;
    soft_set_vector256(vector256);
    for (const bool as_triangles : {false, true}) {
      SCOPED_TRACE(testing::Message() << (as_triangles ? "triangles" : "GP0 quad") << " 256-bit " << vector256);
      clear_vram();
      uv_texture::make();
      draw_uv_quad(as_triangles, 32, 88, 80, 136, 56, 56, 120, 120);
      for (i32 y = 88; y < 136; y++) {
        i32 first = -1;
        for (i32 x = 32; x < 80 && first < 0; x++)
          if (uv_texture::u_at(x, y) >= 80) first = x;
        EXPECT_EQ(first, 51) << "row " << y;
        EXPECT_EQ(uv_texture::u_at(32, y), 56) << "row " << y;
        // 56 + 4k/3 rows down: every third row is due on a boundary.
        const i32 k = y - 88, due = 56 + 4 * k / 3;
        EXPECT_EQ(uv_texture::v_at(40, y), k > 0 && k % 3 == 0 ? due - 1 : due) << "row " << y;
      }
      draw_uv_quad(as_triangles, 8, 8, 312, 32, 0, 0, 32, 0);
      auto steps_of = [](i32 y, i32 from) {
        std::vector<i32> steps;
        for (i32 x = from; x < 312 && steps.size() < 8; x++)
          if (uv_texture::u_at(x, y) != uv_texture::u_at(x - 1, y)) steps.push_back(x);
        return steps;
      };
      for (i32 y = 8; y < 26; y++)
        EXPECT_EQ(steps_of(y, 9), (std::vector<i32>{18, 28, 37, 47, 56, 66, 75, 85})) << "row " << y;
      // Row 31 of the second triangle, from its left edge at x = 20.
      const std::vector<i32> row31 = steps_of(31, 21);
      EXPECT_EQ(std::vector<i32>(row31.begin(), row31.begin() + 4), (std::vector<i32>{27, 36, 46, 55}));
      for (i32 y = 8; y < 32; y++) {
        EXPECT_EQ(uv_texture::u_at(8, y), 0);
        EXPECT_EQ(uv_texture::u_at(311, y), 31);
      }
    }
  }
  soft_set_vector256(wide);
}

// The affine triangle (64,8) (96,56) (32,56) with texels (88,0) (120,64)
// (56,64) has u = x + 24 exactly at every pixel, and the console takes
// texel x + 24 at every pixel: on row 40 the texels 80..95 land at x =
// 56..71. Every form of textured triangle, with the 256-bit rows and
// without.
TEST_F(soft_draw, affine_triangle_takes_the_texel_its_coordinate_is_exactly_due) {
  const bool wide = soft_set_vector256(1);
  for (const bool vector256 : {false, true}) {
    if (vector256 && !wide) continue;
    soft_set_vector256(vector256);
    for (int kind = 0; kind < 3; kind++) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " 256-bit " << vector256);
      clear_vram();
      uv_texture::make();
      const i32 page = uv_texture::page;
      if (kind == 0) {
        soft_set_texture_modulation(0, 0, 0, 1);
        soft_draw_textured_triangle(64, 8, 88, 0, 96, 56, 120, 64, 32, 56, 56, 64, 0, 0, page);
      } else if (kind == 1) {
        soft_draw_textured_shaded_triangle(64, 8, 88, 0, 0x808080, 96, 56, 120, 64, 0x808080, 32, 56, 56, 64,
                                           0x808080, 0, 0, page, 1);
      } else {
        gp0({0x25808080u, 8u << 16 | 64u, 88u, 56u << 16 | 96u, (u32)page << 16 | 64u << 8 | 120u,
             56u << 16 | 32u, 64u << 8 | 56u});
      }
      int pixels = 0;
      for (i32 y = 8; y < 56; y++)
        for (i32 x = 32; x < 96; x++) {
          if (!(gpu_vram.px[y][x] & 0x8000)) continue;  // not drawn
          pixels++;
          ASSERT_EQ(uv_texture::u_at(x, y), x + 24) << x << "," << y;
        }
      EXPECT_EQ(pixels, 1489);
      for (i32 x = 56; x < 72; x++) EXPECT_EQ(uv_texture::u_at(x, 40), x + 24);
    }
  }
  soft_set_vector256(wide);
}

// The console's pictures of four shaded primitives, every pixel: a row's
// shades step from the integer levels of its two edges, each stepped down
// its edge, by their difference over the row's pixels in 8.8 truncated
// toward zero, and a textured pixel takes min((texel x shade) >> 7, 31).
// With the 256-bit rows and without, and the texel coordinates of the
// textured ones.
TEST_F(soft_draw, console_pictures_are_reproduced_pixel_for_pixel) {
  const auto pictures = console_pictures::load();
  ASSERT_EQ(pictures.size(), 4u);
  const bool wide = soft_set_vector256(1);
  for (const bool vector256 : {false, true}) {
    if (vector256 && !wide) continue;
    soft_set_vector256(vector256);
    for (const auto& p : pictures) {
      SCOPED_TRACE(testing::Message() << p.name << " 256-bit " << vector256);
      ASSERT_GT(p.pixels.size(), 200u);
      reset_all();
      for (u32 w : console_pictures::shade_words(p)) gpu_gp0_write(w);
      std::string where;
      EXPECT_EQ(console_pictures::shade_misses(p, &gpu_vram.px[0][0], &where), 0) << where;
      if (!p.textured) continue;
      reset_all();
      for (u32 w : console_pictures::texel_words(p)) gpu_gp0_write(w);
      int compared = 0;
      where.clear();
      EXPECT_EQ(console_pictures::texel_misses(p, &gpu_vram.px[0][0], &compared, &where), 0) << where;
      EXPECT_GT(compared, 100);
    }
  }
  soft_set_vector256(wide);
}

// Runs body() with the 256-bit row loops off and, where the machine has
// them, on (the setting restored after).
template <class Body>
static void with_each_row_loop(Body&& body) {
  const bool wide = soft_set_vector256(1);
  for (const bool vector256 : {false, true}) {
    if (vector256 && !wide) continue;
    SCOPED_TRACE(testing::Message() << "256-bit " << vector256);
    soft_set_vector256(vector256);
    body();
  }
  soft_set_vector256(wide);
}

// The console's textured bar, every pixel's texel column: where the
// coordinate is due exactly on an integer n, the first triangle's steps
// from its vertical left edge fall short of it (n - 1); the second
// triangle's rows start past it where its slanted left edge crosses a row
// inside a pixel, and on the rows where it crosses at a pixel's corner the
// edge's slope, held to 12 fraction bits, carries the start just past n
// for the first one to three such pixels (row 29: x 46, 65 and 84). With
// the 256-bit rows and without.
TEST_F(soft_draw, textured_bar_takes_the_consoles_texel_at_every_pixel) {
  const console_pictures::picture bar = console_pictures::textured_bar();
  ASSERT_EQ(bar.pixels.size(), 7296u);
  with_each_row_loop([&] {
    reset_all();
    for (u32 w : console_pictures::texel_words(bar)) gpu_gp0_write(w);
    int compared = 0;
    std::string where;
    EXPECT_EQ(console_pictures::texel_misses(bar, &gpu_vram.px[0][0], &compared, &where), 0) << where;
    EXPECT_EQ(compared, 7296);
    // The figures the file's header names: row 29 steps to 4, 6 and 8 at
    // the pixels where they are due, row 11 reads 27 27 28 28 28 at 272..276.
    const auto u_at = [](i32 x, i32 y) { return gpu_vram.px[y][x] & 127; };
    for (const i32 x : {46, 65, 84}) EXPECT_NE(u_at(x, 29), u_at(x - 1, 29)) << x;
    const i32 row11[5] = {27, 27, 28, 28, 28};
    for (i32 i = 0; i < 5; i++) EXPECT_EQ(u_at(272 + i, 11), row11[i]) << 272 + i;
  });
}

// The console's cube face: along its slanted u = 0 and v = 255 left edges
// every row's first pixel keeps a texel of the edge's own line (column 0,
// row 255), never the wrapped column 255 or row 254 below it.
TEST_F(soft_draw, slanted_edges_of_a_cube_face_keep_their_own_texel) {
  const console_pictures::cube_face face = console_pictures::load_cube_face();
  ASSERT_EQ(face.rows.size(), 73u);
  ASSERT_EQ(face.lines.size(), 5u);
  with_each_row_loop([&] {
    reset_all();
    clear_vram();
    for (u32 w : console_pictures::cube_words(face)) gpu_gp0_write(w);
    std::string where;
    EXPECT_EQ(console_pictures::cube_misses(face, &gpu_vram.px[0][0], &where), 0) << where;
  });
}

// A coordinate that holds one value along a slanted left edge starts each
// of the edge's rows on it, whichever way the edge leans and whether or not
// its slope is exact in 12 fraction bits: the edge from vertex 0 down to
// vertex 2 holds u (0 growing inward, or 200 falling inward), vertex 1 the
// other end of the range. With the 256-bit rows and without.
TEST_F(soft_draw, a_coordinate_constant_along_a_left_edge_keeps_its_texel) {
  struct tri {
    i32 x[3], y[3];
  };
  const tri shapes[] = {
      {{108, 236, 83}, {53, 73, 73}},     // down to the left, slope -5/4 (exact)
      {{134, 166, 118}, {84, 110, 128}},  // down to the left, -4/11
      {{83, 236, 108}, {53, 60, 73}},     // down to the right, 5/4
      {{118, 200, 134}, {84, 90, 128}},   // down to the right, 4/11
      {{100, 180, 100}, {50, 70, 90}},    // vertical
  };
  with_each_row_loop([&] {
    for (const tri& t : shapes)
      for (const i32 edge_u : {0, 200}) {
        SCOPED_TRACE(testing::Message() << "vertex 0 (" << t.x[0] << "," << t.y[0] << ") u " << edge_u);
        clear_vram();
        uv_texture::make();
        soft_set_texture_modulation(0, 0, 0, 1);
        soft_draw_textured_triangle(t.x[0], t.y[0], edge_u, 0, t.x[1], t.y[1], 200 - edge_u, 40, t.x[2], t.y[2], edge_u,
                                    90, 0, 0, uv_texture::page);
        i32 last = -1;  // the lowest row drawn
        for (i32 y = t.y[0]; y < t.y[2]; y++) {
          i32 x = 0;
          while (x < 512 && !(gpu_vram.px[y][x] & 0x8000)) x++;
          if (x == 512) continue;
          last = y;
          EXPECT_EQ(uv_texture::u_at(x, y), edge_u) << "row " << y << " x " << x;
        }
        EXPECT_EQ(last, t.y[2] - 1);
      }
  });
}

// Every kind of triangle covers the same spans: a slanted left edge starts
// on the pixel it enters, a slanted right edge ends before the pixel it
// leaves through, as the console draws (64,8) (96,56) (32,56).
TEST_F(soft_draw, triangle_spans_follow_the_slanted_edges) {
  struct span {
    i32 y, first, last;  // first > last: nothing
  };
  const span rows[] = {{8, 1, 0},   {9, 63, 63},  {10, 62, 64}, {11, 62, 64}, {12, 61, 65},
                       {20, 56, 70}, {55, 32, 94}, {56, 1, 0}};
  // A 15-bit texture of no transparent texels at (512, 0).
  const i32 page = 8 | (2 << 7);
  for (i32 kind = 0; kind < 4; kind++) {
    for (i32 y = 0; y < 512; y++)
      for (i32 x = 0; x < 1024; x++) gpu_vram.px[y][x] = x >= 512 && x < 768 && y < 256 ? 0x1234 : 0;
    if (kind == 0) soft_draw_flat_triangle(64, 8, 96, 56, 32, 56, 0x1F);
    if (kind == 1) soft_draw_shaded_triangle(64, 8, 0xFF, 96, 56, 0xFF00, 32, 56, 0xFF0000);
    if (kind == 2) soft_draw_textured_triangle(64, 8, 32, 0, 96, 56, 64, 48, 32, 56, 0, 48, 0, 0, page);
    if (kind == 3)
      soft_draw_textured_shaded_triangle(64, 8, 32, 0, 0x808080, 96, 56, 64, 48, 0x808080, 32, 56, 0, 48,
                                         0x808080, 0, 0, page, 0);
    for (const span& sp : rows) {
      i32 first = 1, last = 0;
      for (i32 x = 0; x < 256; x++)
        if (gpu_vram.px[sp.y][x]) {
          if (first > last) first = x;
          last = x;
        }
      EXPECT_EQ(first, sp.first) << "kind " << kind << " row " << sp.y;
      EXPECT_EQ(last, sp.last) << "kind " << kind << " row " << sp.y;
    }
  }
}

// Quads of two triangles still cover their rectangle exactly once, with a
// slanted or a 45-degree diagonal.
TEST_F(soft_draw, quad_halves_cover_their_rectangle_once) {
  struct quad {
    i32 x, y, w, h;
  };
  for (const quad& q : {quad{100, 100, 37, 23}, quad{10, 300, 40, 40}, quad{600, 20, 5, 90}}) {
    for (auto& row : gpu_vram.px) std::fill(std::begin(row), std::end(row), 0);
    soft_set_blend_mode(1, 1);  // additive: a pixel drawn twice gets 2
    const i32 x1 = q.x + q.w, y1 = q.y + q.h;
    soft_draw_flat_triangle(q.x, q.y, x1, q.y, q.x, y1, 1);
    soft_draw_flat_triangle(x1, q.y, q.x, y1, x1, y1, 1);
    soft_set_blend_mode(0, 0);
    for (i32 y = q.y - 2; y < y1 + 2; y++)
      for (i32 x = q.x - 2; x < x1 + 2; x++) {
        const bool inside = x >= q.x && x < x1 && y >= q.y && y < y1;
        ASSERT_EQ(gpu_vram.px[y][x], inside ? 1 : 0) << x << "," << y;
      }
  }
}

// Gouraud levels step per row from the integer levels of the row's two
// edges: in (32,8) (96,8) (32,40) red 0 on the left edge and the right edge
// stepping 248 -> 0 by -7.75 a row, row 9 runs from 0 at x 32 to 240 at its
// right end x 94, 62 pixels: trunc(240 x 256 / 62) = 990 per pixel in 8.8,
// so level 8 starts at x 35 and level 80 (top five bits 10) at x 53; row 20
// steps trunc(155 x 256 / 40) = 992. A triangle of one colour keeps it at
// every pixel, a sliver without area included.
TEST_F(soft_draw, gouraud_levels_step_from_fixed_gradients) {
  soft_draw_shaded_triangle(32, 8, 0, 96, 8, 0xF8, 32, 40, 0);
  // x of the first pixel of each level 1.. along row 9 and row 20.
  const i32 row9[] = {35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59, 61, 64,
                      66, 68, 70, 72, 74, 76, 78, 80, 82, 84, 86, 88, 90, 92};
  const i32 row20[] = {35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63, 66, 68, 70};
  // The span of row y ends before x = 96 - 2 (y - 8).
  auto check = [](i32 y, const i32* starts, i32 n) {
    const i32 end = 96 - 2 * (y - 8);
    i32 level = 0;
    for (i32 x = 32; x < end; x++) {
      if (level < n && x == starts[level]) level++;
      EXPECT_EQ(gpu_vram.px[y][x], (u16)level) << "row " << y << " x " << x;
    }
    EXPECT_EQ(level, n) << "row " << y;
    EXPECT_EQ(gpu_vram.px[y][end], 0) << "row " << y;
  };
  check(9, row9, (i32)std::size(row9));
  check(20, row20, (i32)std::size(row20));
  for (const i32 x2 : {202, 240}) {
    soft_draw_shaded_triangle(200, 10, 9 << 3, 201, 20, 9 << 3, x2, 30, 9 << 3);
    for (i32 y = 0; y < 40; y++)
      for (i32 x = 190; x < 250; x++)
        if (gpu_vram.px[y][x]) {
          EXPECT_EQ(gpu_vram.px[y][x], 9) << x << "," << y;
        }
  }
}

// A textured triangle's shades step the same way, in 8 bits: the triangle
// (64,8) (96,56) (32,56) shaded red 0, 248, 0 over texels of red 31
// modulated to min((31 x level) >> 7, 31). Row 40 runs from the long edge's
// red 0 at x 42 to the short edge's 165 (32 rows of 5.1666 truncated to
// 16.16, integer part) at its end x 85, 43 pixels: trunc(165 x 256 / 43) =
// 982 per pixel in 8.8, so x 44 takes level 7 and red (31 x 7) >> 7 = 1.
TEST_F(soft_draw, textured_gouraud_levels_step_from_fixed_gradients) {
  for (int y = 0; y < 512; y++)
    for (int x = 0; x < 512; x++) gpu_vram.px[y][x] = 0x7FFF;  // marks what is not drawn
  for (int y = 0; y < 256; y++)
    for (int x = 512; x < 768; x++) gpu_vram.px[y][x] = 0x001F;
  soft_draw_textured_shaded_triangle(64, 8, 0, 0, 0, 96, 56, 10, 0, 0xF8, 32, 56, 20, 0, 0, 0, 0, (2 << 7) | 8, 0);
  struct row_case {
    i32 y, x0, x1;             // the span [x0, x1), level 0 at x0
    std::vector<i32> starts;   // x of the first pixel of each level 1..
  };
  const row_case rows[] = {
      // 15 at the right end x 65: trunc(15 x 256 / 3) = 1280 per pixel, x 63
      // takes level 5 and red (31 x 5) >> 7 = 1, x 64 level 10 and red 2.
      {11, 62, 65, {63, 64}},
      {20, 56, 71, {58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70}},
      {40, 42, 85, {44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 69,
                    70, 71, 72, 73, 74, 75, 76}},
  };
  for (const row_case& r : rows) {
    i32 level = 0;
    size_t next = 0;
    for (i32 x = r.x0; x < r.x1; x++) {
      if (next < r.starts.size() && x == r.starts[next]) level++, next++;
      EXPECT_EQ(gpu_vram.px[r.y][x], level) << "row " << r.y << " x " << x;
    }
    EXPECT_EQ(next, r.starts.size()) << "row " << r.y;
    EXPECT_EQ(gpu_vram.px[r.y][r.x0 - 1], 0x7FFF) << "row " << r.y;
    EXPECT_EQ(gpu_vram.px[r.y][r.x1], 0x7FFF) << "row " << r.y;
  }
}

TEST_F(soft_draw, rect_clips_and_does_not_wrap) {
  soft_draw_flat_rect(1020, 0, 10, 2, 0x1F);
  int first, last;
  EXPECT_EQ(count_row(0, 0x1F, &first, &last), 4);
  EXPECT_EQ(first, 1020);
  EXPECT_EQ(last, 1023);
}

TEST_F(soft_draw, scaled_rect_mirrored_texels) {
  for (int u = 0; u < 64; u++) gpu_vram.px[0][u] = (u16)(u + 1);
  soft_set_texture_modulation(0, 0, 0, 1);
  soft_draw_textured_rect_scaled(0, 100, 64, 1, 63, 0, 0, 1, 0, 0, 2 << 7);
  EXPECT_EQ(gpu_vram.px[100][0], 64);  // texel 63
  EXPECT_EQ(gpu_vram.px[100][63], 2);  // texel 1, not 0
}

TEST_F(soft_draw, textured_rect_repeats_texels_in_the_shadow) {
  soft_set_scale(2);
  gpu_vram.px[0][0] = 5;
  gpu_vram.px[0][1] = 6;
  soft_set_texture_modulation(0, 0, 0, 1);
  soft_draw_textured_rect(10, 10, 2, 1, 0, 0, 0, 0, 2 << 7);
  for (int t = 0; t < 2; t++)
    for (int q = 0; q < 2; q++) {
      EXPECT_EQ(soft_state.shadow[(size_t)(20 + t) * 2048 + 20 + q], 5);
      EXPECT_EQ(soft_state.shadow[(size_t)(20 + t) * 2048 + 22 + q], 6);
    }
}

TEST_F(soft_draw, filtered_rect_blends_texels_in_the_shadow) {
  soft_set_scale(2);
  soft_set_texture_filter(1);
  gpu_vram.px[0][0] = 0x001F;  // red 31
  gpu_vram.px[0][1] = 0x0001;  // red 1
  soft_set_texture_modulation(0, 0, 0, 1);
  soft_draw_textured_rect(10, 10, 2, 1, 0, 0, 0, 0, 2 << 7);
  // The 1x pixels take the nearest texel's weight mostly; some shadow pixel
  // between the two texels gets a mixed red.
  bool mixed = false;
  for (int q = 0; q < 4; q++) {
    const int r = soft_state.shadow[(size_t)20 * 2048 + 20 + q] & 31;
    if (r > 1 && r < 31) mixed = true;
  }
  EXPECT_TRUE(mixed);
  soft_set_texture_filter(0);
}

TEST_F(soft_draw, render_display_converts_and_wraps) {
  gpu_vram.px[0][1000] = 0x7FFF;
  gpu_vram.px[0][23] = 1;
  gpu_vram.px[1][0] = 0x8000;
  std::vector<u32> out(48 * 2);
  EXPECT_EQ(soft_render_display(out.data(), 48 * 4, 1000, 0, 48, 2), 96);
  EXPECT_EQ(out[0], 0xFFFFFFFFu);
  EXPECT_EQ(out[47], 0xFF080000u);  // column 23: red 1 -> 8
  EXPECT_EQ(out[48 + 24], 0xFF000000u);
}

TEST_F(soft_draw, wide_buffers) {
  soft_set_native_wide(424, 52);
  u16* a = (u16*)soft_note_display_origin(0);
  ASSERT_NE(a, nullptr);
  soft_set_native_wide(424, 52);
  EXPECT_EQ(soft_state.wide_buf[0], a);  // same width: kept
  for (int g : {320, 640, 960}) EXPECT_NE(soft_wide_buffer_for(g), nullptr);
  EXPECT_EQ(soft_wide_buffer_for(16), nullptr);  // a fifth origin
  // A full-width rectangle covers the whole buffer row.
  soft_note_display_origin(0);
  soft_draw_flat_rect(0, 5, 320, 1, 0x1F);
  for (int x : {0, 52, 423}) EXPECT_EQ(soft_state.wide_bound[5 * 424 + x], 0x1F);
  std::vector<u32> out(424 * 20);
  soft_wide_fill(0, 511, 1, 0x7C00);
  EXPECT_EQ(soft_render_wide_display(out.data(), 424 * 4, 0, 500, 20), 424 * 20);
  EXPECT_EQ(out[19 * 424], soft_rgb32(0x7C00));  // row 511 repeated
  soft_wide_fill_flags(0, 0, 1, 0x1F, 3);
  EXPECT_EQ(soft_state.wide_bound[0], 0x1F);
  EXPECT_EQ(soft_state.wide_bound[423], 0x1F);
  EXPECT_EQ(soft_state.wide_bound[200], 0);
  soft_set_native_wide(432, 56);
  EXPECT_EQ(soft_state.wide_buf[0], nullptr);
  EXPECT_EQ(soft_state.wide_bound, nullptr);
}

TEST_F(soft_draw, wide_fill_flags_without_margin_changes_nothing) {
  soft_set_native_wide(320, 0);
  soft_note_display_origin(0);
  soft_wide_fill_flags(0, 0, 512, 0x1F, 3);
  for (int x : {0, 319}) EXPECT_EQ(soft_state.wide_bound[x], 0);
}

// ---- the specialised row loops against the per-pixel rules ----
namespace {

struct rng32 {
  u32 s;
  u32 next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  i32 in(i32 lo, i32 hi) { return lo + (i32)(next() % (u32)(hi - lo + 1)); }
};

// A random drawing state and VRAM with transparent texels, mask bits and
// (often) the texture page, the palette and the drawn area overlapping, so
// that pixels drawn early in a row are texels or palette entries read later.
struct random_draw {
  i32 texpage, clut_x, clut_y;
  void setup(rng32& r) {
    for (int y = 0; y < 512; y++)
      for (int x = 0; x < 1024; x++) {
        const u32 h = r.next();
        gpu_vram.px[y][x] = (h & 7) == 0 ? 0 : (u16)(h >> 8);
      }
    texpage = r.in(0, 31) | (r.in(0, 2) << 7);
    clut_x = r.in(0, 63) * 16;
    clut_y = r.in(0, 511);
    soft_set_texture_window(r.in(0, 2) == 0 ? r.next() & 0xFFFFF : 0);
    soft_set_blend_mode(r.in(0, 1), r.in(0, 3));
    soft_set_mask_bits(r.in(0, 1), r.in(0, 1));
    soft_set_texture_modulation(r.in(0, 255), r.in(0, 255), r.in(0, 255), r.in(0, 1));
  }
  // Three vertices (as vertex() places them) with random texel
  // coordinates and colours.
  void triangle(rng32& r, i32* x, i32* y, i32* u, i32* v, u32* c) const {
    for (int i = 0; i < 3; i++) {
      vertex(r, &x[i], &y[i]);
      u[i] = r.in(0, 255);
      v[i] = r.in(0, 255);
      c[i] = r.next() & 0xFFFFFF;
    }
  }
  // A vertex near the texture page or the palette, or anywhere.
  void vertex(rng32& r, i32* x, i32* y) const {
    switch (r.in(0, 2)) {
      case 0:
        *x = (texpage & 15) * 64 + r.in(-40, 300);
        *y = ((texpage & 16) ? 256 : 0) + r.in(-40, 300);
        break;
      case 1:
        *x = clut_x + r.in(-60, 300);
        *y = clut_y + r.in(-60, 60);
        break;
      default:
        *x = r.in(-100, 1100);
        *y = r.in(-50, 560);
        break;
    }
  }
};

std::vector<u16> vram_copy() {
  return std::vector<u16>(&gpu_vram.px[0][0], &gpu_vram.px[0][0] + 512 * 1024);
}

void vram_restore(const std::vector<u16>& v) { std::copy(v.begin(), v.end(), &gpu_vram.px[0][0]); }

// Index of the first pixel where the two images differ, or -1.
long first_difference(const std::vector<u16>& a, const std::vector<u16>& b) {
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i]) return (long)i;
  return -1;
}

// Success for no differing pixel (at -1), else a failure naming the case
// and the first differing pixel.
::testing::AssertionResult no_difference(long at, int n, i32 texpage) {
  if (at == -1) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "case " << n << " texpage " << std::hex << texpage
                                       << std::dec << " at (" << at % 1024 << "," << at / 1024
                                       << ")";
}

// Draws once after first() and once after second(), from the same VRAM and
// scaled copy, and fails at the first pixel where the two differ (in VRAM,
// then in the scaled copy). Counts the drawings that changed VRAM in *drawn.
template <class First, class Second, class Draw>
::testing::AssertionResult drawn_alike(First&& first, Second&& second, Draw&& draw, int n, i32 texpage,
                                       int* drawn) {
  const size_t shadow_size = soft_state.shadow ? (size_t)soft_state.scaled_width * soft_state.scaled_height : 0;
  auto shadow_copy = [&] { return std::vector<u16>(soft_state.shadow, soft_state.shadow + shadow_size); };
  const std::vector<u16> before = vram_copy(), shadow_before = shadow_copy();
  first();
  draw();
  const std::vector<u16> want = vram_copy(), want_shadow = shadow_copy();
  vram_restore(before);
  std::copy(shadow_before.begin(), shadow_before.end(), soft_state.shadow);
  second();
  draw();
  const std::vector<u16> got = vram_copy(), got_shadow = shadow_copy();
  *drawn += first_difference(before, got) != -1;
  const ::testing::AssertionResult same = no_difference(first_difference(want, got), n, texpage);
  if (!same) return same;
  if (first_difference(want_shadow, got_shadow) != -1) return ::testing::AssertionFailure() << "scaled, case " << n;
  return ::testing::AssertionSuccess();
}

// Draws a triangle once through the per-pixel loop (equal vertex w: the
// interpolated w is exactly 1 and u / 1, v / 1 are the affine coordinates)
// and once through the affine row loops from the same VRAM.
template <class Draw>
::testing::AssertionResult rows_equal_per_pixel(Draw&& draw, int n, i32 texpage, int* drawn) {
  return drawn_alike([] { soft_set_vertex_w(1, 1.0f, 1.0f, 1.0f); }, [] {}, draw, n, texpage, drawn);
}

// One textured triangle of the random state, shaded (with colours c and
// raw or not) or not.
void draw_textured(const random_draw& d, bool shaded, i32 raw, const i32 x[3], const i32 y[3], const i32 u[3],
                   const i32 v[3], const u32 c[3]) {
  if (shaded)
    soft_draw_textured_shaded_triangle(x[0], y[0], u[0], v[0], c[0], x[1], y[1], u[1], v[1], c[1], x[2], y[2],
                                       u[2], v[2], c[2], d.clut_x, d.clut_y, d.texpage, raw);
  else
    soft_draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2], u[2], v[2],
                                d.clut_x, d.clut_y, d.texpage);
}

}  // namespace

// The affine triangle loops (pre-modulated palettes, addresses made ahead of
// the pixels) equal the per-pixel loop, which draws a triangle of equal
// vertex w: the interpolated w is exactly 1 and u / 1, v / 1 are the affine
// coordinates.
TEST_F(soft_draw, affine_triangle_rows_equal_the_per_pixel_loop) {
  rng32 r{0x2545F491u};
  int drawn = 0;
  for (int n = 0; n < 150; n++) {
    random_draw d;
    d.setup(r);
    i32 x[3], y[3], u[3], v[3];
    u32 c[3];
    d.triangle(r, x, y, u, v, c);
    const bool shaded = n & 1;
    const i32 raw = r.in(0, 1);
    auto draw = [&] { draw_textured(d, shaded, raw, x, y, u, v, c); };
    ASSERT_TRUE(rows_equal_per_pixel(draw, n, d.texpage, &drawn));
  }
  EXPECT_GT(drawn, 100);
}

// Without blending or a mask test the affine rows of every colour depth,
// raw, modulated and shaded, are looked up and plotted in one pass ahead of the
// pixels where no pixel the row draws is a texel or palette entry it reads
// later; with the drawn area, the page and the palette overlapping often
// they still equal the per-pixel loop.
TEST_F(soft_draw, plain_affine_triangle_rows_equal_the_per_pixel_loop) {
  rng32 r{0x41C64E6Du};
  int drawn = 0;
  for (int n = 0; n < 240; n++) {
    random_draw d;
    d.setup(r);
    d.texpage = (d.texpage & 0x1F) | ((n % 3) << 7);
    soft_set_blend_mode(0, 0);
    soft_set_mask_bits(r.in(0, 1), 0);
    soft_set_texture_modulation(r.in(0, 255), r.in(0, 255), r.in(0, 255), (n / 3) & 1);
    i32 x[3], y[3], u[3], v[3];
    u32 c[3];
    d.triangle(r, x, y, u, v, c);
    // Every fourth triangle has a level top edge of constant v.
    if (n % 4 == 0) {
      y[1] = y[0];
      v[1] = v[0];
    }
    const bool shaded = (n / 6) & 1;
    const i32 raw = (n / 3) & 1;
    auto draw = [&] { draw_textured(d, shaded, raw, x, y, u, v, c); };
    ASSERT_TRUE(rows_equal_per_pixel(draw, n, d.texpage, &drawn));
  }
  EXPECT_GT(drawn, 160);
}

// Textured shaded triangles through the row loops (with the 256-bit rows
// where the host has them) equal the per-pixel loop: random triangles of
// every colour depth, raw or shaded, with and without blending in each
// mode, both mask bits, texture windows, rows of constant v and triangles
// drawn over their own page and palette rows.
TEST_F(soft_draw, textured_shaded_rows_equal_the_per_pixel_loop) {
  rng32 r{0x6C8E9CF5u};
  int drawn = 0;
  for (int n = 0; n < 400; n++) {
    random_draw d;
    d.setup(r);
    d.texpage = (d.texpage & 0x1F) | ((n % 3) << 7);
    // Half the cases without blending or a mask test, where the plain rows apply.
    if (n % 2) soft_set_blend_mode(0, r.in(0, 3)), soft_set_mask_bits(r.in(0, 1), 0);
    i32 x[3], y[3], u[3], v[3];
    u32 c[3];
    d.triangle(r, x, y, u, v, c);
    if (n % 4 == 0) y[1] = y[0], v[1] = v[0];
    // Some palettes on a row the triangle draws.
    if (n % 7 == 0) d.clut_y = std::clamp((y[0] + y[2]) / 2, 0, 511);
    const i32 raw = (n / 3) % 4 == 0;
    auto draw = [&] { draw_textured(d, true, raw, x, y, u, v, c); };
    ASSERT_TRUE(rows_equal_per_pixel(draw, n, d.texpage, &drawn));
  }
  EXPECT_GT(drawn, 300);
}

// The 256-bit row loops draw what the 128-bit ones draw: random triangles
// of every kind and colour depth, mostly without blending or a mask test
// (where most wide forms apply; untextured shaded rows have wide forms for
// both, so half of those keep the random state), drawn once each way from
// the same VRAM.
TEST_F(soft_draw, wide_row_loops_equal_the_narrow_ones) {
  if (!soft_set_vector256(1)) GTEST_SKIP() << "the host has no 256-bit vector instructions";
  rng32 r{0x7F4A7C15u};
  int drawn = 0;
  for (int n = 0; n < 300; n++) {
    random_draw d;
    d.setup(r);
    d.texpage = (d.texpage & 0x1F) | ((n % 3) << 7);
    const int kind = (n / 3) % 3;  // textured, textured shaded, shaded
    if (n % 4 && !(kind == 2 && n % 2)) soft_set_blend_mode(0, 0), soft_set_mask_bits(r.in(0, 1), 0);
    i32 x[3], y[3], u[3], v[3];
    u32 c[3];
    d.triangle(r, x, y, u, v, c);
    if (n % 5 == 0) y[1] = y[0], v[1] = v[0];
    const i32 raw = r.in(0, 1);
    auto draw = [&] {
      if (kind == 2)
        soft_draw_shaded_triangle(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2]);
      else
        draw_textured(d, kind == 1, raw, x, y, u, v, c);
    };
    // Every sixth triangle is drawn at 2x too, into the scaled shadow.
    soft_set_scale(n % 6 == 5 ? 2 : 1);
    ASSERT_TRUE(drawn_alike([] { soft_set_vector256(0); }, [] { soft_set_vector256(1); }, draw, n, d.texpage,
                            &drawn));
  }
  soft_set_scale(1);
  EXPECT_GT(drawn, 200);
}

// A 15-bit triangle drawn over its own texture rows, mirrored in u, reads
// in the right half of each row texels its left half has just drawn; as
// pixel by pixel, each pixel reads what is there when it is drawn.
TEST_F(soft_draw, mirrored_triangle_on_its_own_texture_rows_reads_what_it_drew) {
  rng32 r{0x2C1B3C6Du};
  int drawn = 0;
  for (int n = 0; n < 8; n++) {
    random_draw d;
    d.setup(r);
    d.texpage = 2 << 7;  // 15-bit page at (0, 0)
    soft_set_texture_window(0);
    soft_set_blend_mode(0, 0);
    soft_set_mask_bits(n & 1, 0);
    soft_set_texture_modulation(96 + n * 8, 160, 128, n & 2 ? 1 : 0);
    const i32 x[3] = {10, 200 + n, 10}, y[3] = {50, 50, 62}, u[3] = {200, 10, 200}, v[3] = {50, 50, 62};
    auto draw = [&] {
      soft_draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2], u[2], v[2],
                                  d.clut_x, d.clut_y, d.texpage);
    };
    ASSERT_TRUE(rows_equal_per_pixel(draw, n, d.texpage, &drawn));
  }
  EXPECT_EQ(drawn, 8);
}

// The plain shaded rows write their colours in one pass; on an image
// without mask bits they equal the rows drawn through the mask-testing plot
// (which the test passes everywhere), at any size and colour ramp.
TEST_F(soft_draw, plain_shaded_rows_equal_the_mask_testing_plot) {
  rng32 r{0x1B873593u};
  int drawn = 0;
  for (int n = 0; n < 200; n++) {
    for (int y = 0; y < 512; y++)
      for (int x = 0; x < 1024; x++) gpu_vram.px[y][x] = (u16)(r.next() & 0x7FFF);
    soft_set_blend_mode(0, 0);
    i32 x[3], y[3];
    u32 c[3];
    const i32 reach = n % 2 ? 1100 : 40;
    for (int i = 0; i < 3; i++) {
      x[i] = r.in(-60, reach);
      y[i] = r.in(-60, reach / 2);
      c[i] = r.next() & 0xFFFFFF;
    }
    const i32 set = r.in(0, 1);
    const std::vector<u16> before = vram_copy();
    soft_set_mask_bits(set, 1);
    soft_draw_shaded_triangle(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2]);
    const std::vector<u16> want = vram_copy();
    vram_restore(before);
    soft_set_mask_bits(set, 0);
    soft_draw_shaded_triangle(x[0], y[0], c[0], x[1], y[1], c[1], x[2], y[2], c[2]);
    const std::vector<u16> got = vram_copy();
    drawn += first_difference(before, got) != -1;
    ASSERT_TRUE(no_difference(first_difference(want, got), n, 0));
  }
  EXPECT_GT(drawn, 100);
}

// Rows along which v does not change (an edge of the triangle level in y
// and in v, as in sprites drawn as triangles) take their texture row once;
// they too equal the per-pixel loop, for every colour depth and window.
TEST_F(soft_draw, triangle_rows_of_constant_v_equal_the_per_pixel_loop) {
  rng32 r{0x6C8E9CF5u};
  int drawn = 0;
  for (int n = 0; n < 120; n++) {
    random_draw d;
    d.setup(r);
    i32 x[3], y[3], u[3], v[3];
    d.vertex(r, &x[0], &y[0]);
    x[1] = x[0] + r.in(-300, 300);
    y[1] = y[0];
    d.vertex(r, &x[2], &y[2]);
    for (int i = 0; i < 3; i++) u[i] = r.in(0, 255);
    v[0] = v[1] = r.in(0, 255);
    v[2] = r.in(0, 2) == 0 ? v[0] : r.in(0, 255);
    auto draw = [&] {
      soft_draw_textured_triangle(x[0], y[0], u[0], v[0], x[1], y[1], u[1], v[1], x[2], y[2],
                                  u[2], v[2], d.clut_x, d.clut_y, d.texpage);
    };
    ASSERT_TRUE(rows_equal_per_pixel(draw, n, d.texpage, &drawn));
  }
  EXPECT_GT(drawn, 60);
}

// Draws a textured rectangle once by fetching and plotting pixel by pixel in
// row order and once through the row loops from the same VRAM; fails at the
// first pixel where the two differ.
static ::testing::AssertionResult rect_equals_per_pixel(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v,
                                                 const random_draw& d, int n) {
  const std::vector<u16> before = vram_copy();
  for (i32 i = 0; i < h; i++)
    for (i32 j = 0; j < w; j++) {
      const i32 px = x + j, py = y + i;
      if (px < 0 || py < 0 || px > 1023 || py > 511) continue;
      const u16 texel =
          soft_fetch_texel((u + j) & 255, (v + i) & 255, d.texpage, d.clut_x, d.clut_y);
      soft_raster_target t = soft_target_1x();
      if (texel)
        soft_plot_texel(&t, px, py, texel, soft_state.mod_r, soft_state.mod_g, soft_state.mod_b,
                        soft_state.raw);
    }
  const std::vector<u16> want = vram_copy();
  vram_restore(before);
  soft_draw_textured_rect(x, y, w, h, u, v, d.clut_x, d.clut_y, d.texpage);
  const long at = first_difference(want, vram_copy());
  return no_difference(at, n, d.texpage);
}

// The textured rectangle loops equal fetching and plotting pixel by pixel
// in row order.
TEST_F(soft_draw, textured_rect_rows_equal_the_per_pixel_rules) {
  rng32 r{0x9E3779B9u};
  for (int n = 0; n < 150; n++) {
    random_draw d;
    d.setup(r);
    i32 x, y;
    d.vertex(r, &x, &y);
    const i32 w = r.in(1, 300), h = r.in(1, 40), u = r.in(0, 255), v = r.in(0, 255);
    ASSERT_TRUE(rect_equals_per_pixel(x, y, w, h, u, v, d, n));
  }
}

// A sprite lying on its own texture row reads, further along the row, the
// texels it has just drawn, as drawing pixel by pixel does: for 4-bit and
// 8-bit pages, raw and modulated, without a mask test or blending (where
// the row's palette entries are otherwise looked up ahead of the pixels).
TEST_F(soft_draw, sprite_on_its_own_texture_row_reads_what_it_drew) {
  rng32 r{0x51ED270Bu};
  int n = 0;
  for (i32 depth = 0; depth < 2; depth++)
    for (i32 raw = 0; raw < 2; raw++) {
      random_draw d;
      d.setup(r);
      d.texpage = depth << 7;  // page at (0, 0)
      d.clut_x = 0;
      d.clut_y = 500;
      soft_set_texture_window(0);
      soft_set_blend_mode(0, 0);
      soft_set_mask_bits(0, 0);
      soft_set_texture_modulation(96, 160, 128, raw);
      ASSERT_TRUE(rect_equals_per_pixel(8, 10, 200, 4, 0, 10, d, n++));
    }
}

namespace {

// A line drawn point by point through the bounds-testing plot, into the 1x
// image and the scaled copy: from the upper end (the left one on a level
// line), n = max(|dx|, |dy|) points (one for a line of no length), each
// axis stepped in 32.32 fixed point by its difference over n truncated
// toward zero and floored; the 8-bit levels of a shaded line step by their
// difference over n in 8.8 (truncated toward zero), and a point takes their
// top five bits.
void line_point_by_point(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1, bool shaded) {
  const u16 flat = (u16)c0;
  if (y1 < y0 || (y1 == y0 && x1 < x0)) std::swap(x0, x1), std::swap(y0, y1), std::swap(c0, c1);
  const i32 dx = x1 - x0, dy = y1 - y0;
  const i32 n = std::max(std::abs(dx), std::abs(dy));
  auto step = [n](i32 d) -> i64 {
    if (n == 0) return 0;
    const i64 m = ((i64)std::abs(d) << 32) / n;
    return d < 0 ? -m : m;
  };
  const i64 sx = step(dx), sy = step(dy);
  i32 level[3], level_step[3];
  for (int i = 0; i < 3; i++) {
    const i32 a = (i32)((c0 >> (8 * i)) & 0xFF), b = (i32)((c1 >> (8 * i)) & 0xFF);
    level[i] = a << 8;
    level_step[i] = (b - a) * 256 / std::max(n, 1);
  }
  soft_raster_target one = soft_target_1x(), scaled;
  const bool has_scaled = soft_target_scaled(&scaled);
  const i32 k = soft_state.scale;
  for (i32 i = 0; i < std::max(n, 1); i++) {
    const i32 x = (i32)(((i64)x0 * (1ll << 32) + i * sx) >> 32);
    const i32 y = (i32)(((i64)y0 * (1ll << 32) + i * sy) >> 32);
    u16 c = flat;
    if (shaded) {
      c = 0;
      for (int ch = 0; ch < 3; ch++) c |= (u16)(((level[ch] + i * level_step[ch]) >> 11) << (5 * ch));
    }
    soft_plot_flat(&one, x, y, c);
    if (has_scaled)
      for (i32 a = 0; a < k; a++)
        for (i32 b = 0; b < k; b++) soft_plot_flat(&scaled, x * k + b, y * k + a, c);
  }
}

}  // namespace

// The line loops (the drawn run found once, colours made ahead of the
// points) equal plotting each point with its bounds test: seeded random
// flat and shaded lines of every slope, crossing the image's and the
// drawing area's edges, with blending in each mode, both mask bits and at
// 1x and 2x; the image, the scaled copy and the changed rows all agree.
TEST_F(soft_draw, LineLoopsEqualThePointByPointPlot) {
  rng32 r{0x1B873593u};
  vram_dirty_enable(1);
  int drawn = 0;
  for (int n = 0; n < 600; n++) {
    if (n % 50 == 0) random_draw{}.setup(r);  // fresh VRAM with mask bits
    if (n % 4 == 0) {
      soft_set_blend_mode(r.in(0, 1), r.in(0, 3));
      soft_set_mask_bits(r.in(0, 1), r.in(0, 1));
    } else {
      soft_set_blend_mode(0, 0);
      soft_set_mask_bits(r.in(0, 1), 0);
    }
    const i32 left = r.in(-10, 600), top = r.in(-10, 300), w = r.in(-5, 500), h = r.in(-5, 250);
    soft_set_draw_area(left, top, left + w, top + h);
    soft_set_scale(n % 10 == 9 ? 2 : 1);
    const i32 x0 = left + r.in(-40, w + 40), y0 = top + r.in(-20, h + 20);
    const i32 x1 = x0 + r.in(-1023, 1023), y1 = y0 + (n % 3 == 0 ? 0 : r.in(-511, 511));
    const u32 c0 = r.next() & 0xFFFFFF, c1 = r.next() & 0xFFFFFF;
    const bool shaded = n & 1;
    // Half the lines through the 256-bit loops where the host has them.
    soft_set_vector256((n / 2) % 2);
    const size_t shadow_size = soft_state.shadow ? (size_t)soft_state.scaled_width * soft_state.scaled_height : 0;
    auto shadow_copy = [&] { return std::vector<u16>(soft_state.shadow, soft_state.shadow + shadow_size); };
    auto dirty_rows = [] { return std::vector<u64>(vram_dirty_bitmap(), vram_dirty_bitmap() + 8); };
    const std::vector<u16> before = vram_copy(), shadow_before = shadow_copy();
    vram_dirty_clear();
    line_point_by_point(x0, y0, c0, x1, y1, c1, shaded);
    const std::vector<u16> want = vram_copy(), want_shadow = shadow_copy();
    const std::vector<u64> want_rows = dirty_rows();
    vram_restore(before);
    std::copy(shadow_before.begin(), shadow_before.end(), soft_state.shadow);
    vram_dirty_clear();
    if (shaded)
      soft_draw_shaded_line(x0, y0, c0, x1, y1, c1);
    else
      soft_draw_flat_line(x0, y0, x1, y1, (u16)c0);
    drawn += first_difference(before, vram_copy()) != -1;
    ASSERT_TRUE(no_difference(first_difference(want, vram_copy()), n, 0));
    ASSERT_EQ(shadow_copy(), want_shadow) << "scaled, case " << n;
    ASSERT_EQ(dirty_rows(), want_rows) << "changed rows, case " << n;
  }
  vram_dirty_enable(0);
  soft_set_vector256(1);
  EXPECT_GT(drawn, 300);
}

// ---- triangle rows against their sums taken row by row ----
namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// One row of a triangle as soft_tri_span_rows gives it, each value taken on
// its own from the triangle's vertices: the texel coordinates from the
// plane's corner (the corner's value, its change per pixel from there to
// where the left edge crosses the row and per row, all in 2^-32, the sum
// held modulo 2^128 and rounded down to 16.16, then kept within the values
// at the left edge's ends) and the shades from the edges' 16.16 steps.
struct row_by_row {
  i32 y, xl, xr;
  i64 base[2], step[2];
  i32 shade_start[3], shade_step[3];
};

i128 floor_div(i128 n, i128 d) {  // d > 0
  i128 q = n / d;
  if (q * d > n) --q;
  return q;
}

// Rows y_lo..y_hi of the triangle (x, y) with coordinates a[0] and a[1] and
// 24-bit shades c (the triangle has area).
std::vector<row_by_row> rows_one_by_one(const i32 x[3], const i32 y[3], const i32 a[2][3], const u32 c[3], i32 y_lo,
                                        i32 y_hi) {
  int o[3] = {0, 1, 2};  // the renderer's sorting network
  if (y[o[1]] < y[o[0]]) std::swap(o[0], o[1]);
  if (y[o[2]] < y[o[1]]) std::swap(o[1], o[2]);
  if (y[o[1]] < y[o[0]]) std::swap(o[0], o[1]);
  const i64 xs[3] = {x[o[0]], x[o[1]], x[o[2]]}, ys[3] = {y[o[0]], y[o[1]], y[o[2]]};
  // An edge's position at row yy in 32.32, its slope truncated to 12 bits.
  auto position = [&](int p, int q, i64 yy) {
    const i64 dy = ys[q] - ys[p];
    const i64 slope = dy > 0 ? (xs[q] - xs[p]) * 4096 / dy * (1ll << 20) : 0;
    return xs[p] * (1ll << 32) + slope * (yy - ys[p]);
  };
  const i64 xc = std::min({xs[0], xs[1], xs[2]}), yc = ys[0];
  std::vector<row_by_row> rows;
  for (i64 yy = std::max<i64>(ys[0], y_lo); yy <= std::min<i64>(ys[2] - 1, y_hi); yy++) {
    row_by_row r{};
    const bool upper = yy < ys[1];
    const i64 pl = position(0, 2, yy), ps = upper ? position(0, 1, yy) : position(1, 2, yy);
    const bool long_left = (pl >> 32) <= (ps >> 32);
    r.y = (i32)yy;
    r.xl = (i32)((long_left ? pl : ps) >> 32);
    r.xr = (i32)((long_left ? ps : pl) >> 32);
    // The left edge's two vertices.
    const int ea = long_left || upper ? 0 : 1, eb = long_left || !upper ? 2 : 1;
    for (int k = 0; k < 2; k++) {
      const i64 at = a[k][o[0]], am = a[k][o[1]], ab = a[k][o[2]];
      const i64 ax = xs[1] - xs[0], ay = ys[1] - ys[0], bx = xs[2] - xs[0], by = ys[2] - ys[0];
      i64 area = ax * by - bx * ay, nx = (am - at) * by - (ab - at) * ay, ny = ax * (ab - at) - bx * (am - at);
      if (area < 0) area = -area, nx = -nx, ny = -ny;
      const i128 one = (i128)1 << 32;
      const i128 corner = floor_div(((i128)at * area + (i128)nx * (xc - xs[0]) + (i128)ny * (yc - ys[0])) * one, area);
      const i128 gx = (i128)nx * one / area, gy = (i128)ny * one / area;
      const i64 dist = (long_left ? pl : ps) - xc * (1ll << 32);
      const i128 along = (i128)((u128)gx * (u128)(i128)dist) >> 32;
      const u128 sum = (u128)corner + (u128)along + (u128)gy * (u128)(i128)(yy - yc);
      const i64 value = (i64)((i128)sum >> 16);
      const i64 ends[3] = {at, am, ab};
      const i64 lo = std::min(ends[ea], ends[eb]) << 16, hi = std::max(ends[ea], ends[eb]) << 16;
      r.base[k] = std::clamp(value, lo, hi);
      r.step[k] = (i64)((i128)nx * 65536 / area);
    }
    if (r.xr > r.xl)
      for (int k = 0; k < 3; k++) {
        const i64 v[3] = {(c[o[0]] >> (8 * k)) & 255, (c[o[1]] >> (8 * k)) & 255, (c[o[2]] >> (8 * k)) & 255};
        auto level = [&](int p, int q, i64 yy) {
          return (v[p] * 65536 + (v[q] - v[p]) * 65536 / std::max<i64>(ys[q] - ys[p], 1) * (yy - ys[p])) >> 16;
        };
        const i64 ll = level(0, 2, yy), ls = upper ? level(0, 1, yy) : level(1, 2, yy);
        const i64 cl = long_left ? ll : ls, cr = long_left ? ls : ll;
        r.shade_start[k] = (i32)(cl << 8);
        r.shade_step[k] = (i32)((cr - cl) * 256 / (r.xr - r.xl));
      }
    rows.push_back(r);
  }
  return rows;
}

// Integers a, b with a dy - b dx = 1 (dx, dy coprime).
void unit_step(i64 dx, i64 dy, i64* a, i64* b) {
  // Extended Euclid on (dy, dx): s dy + t dx = 1, so a = s, b = -t.
  i64 r0 = dy, r1 = dx, s0 = 1, s1 = 0, t0 = 0, t1 = 1;
  while (r1 != 0) {
    const i64 q = r0 / r1;
    std::tie(r0, r1) = std::make_pair(r1, r0 - q * r1);
    std::tie(s0, s1) = std::make_pair(s1, s0 - q * s1);
    std::tie(t0, t1) = std::make_pair(t1, t0 - q * t1);
  }
  if (r0 < 0) s0 = -s0, t0 = -t0;
  *a = s0, *b = -t0;
}

}  // namespace

// The rows of seeded random triangles, each of every size the passes draw:
// at 1x within the drawing range, scaled up to 16x with sub-pixel
// vertices, shifted far along the native-wide rows, slivers of one unit of
// area up to the whole VRAM and beyond (the steepest gradients), and the
// largest triangles of golden/range.gp0 at each scale; the texel
// coordinates mostly 0..255, sometimes far outside.
TEST_F(soft_draw, triangle_rows_equal_their_sums_taken_row_by_row) {
  rng32 rng{0x5EED1234u};
  struct tri {
    i32 x[3], y[3];
  };
  std::vector<tri> tris;
  const tri range[5] = {{{500, 0, 1023}, {0, 511, 511}},
                        {{0, 1023, 2}, {0, 511, 1}},
                        {{1023, 0, 1021}, {0, 511, 1}},
                        {{0, 1023, 1}, {511, 0, 510}},
                        {{3, 1020, 0}, {100, 250, 251}}};
  for (const i32 k : {1, 2, 3, 4, 8, 16})
    for (const tri& t : range)
      tris.push_back({{t.x[0] * k, t.x[1] * k, t.x[2] * k}, {t.y[0] * k, t.y[1] * k, t.y[2] * k}});
  for (int n = 0; n < 3000; n++) {
    tri t;
    const int kind = n % 4;
    const i32 k = kind == 0 ? 1 : (i32)(1u << rng.in(1, 4));
    if (kind < 3) {
      const i32 x0 = rng.in(-100, 1123), y0 = rng.in(-50, 561);
      const i32 span = rng.in(0, 3) == 0 ? 8 : (rng.in(0, 1) ? 120 : 1023);
      for (int i = 0; i < 3; i++) {
        t.x[i] = (x0 + rng.in(-span, span)) * k + rng.in(0, k - 1);
        t.y[i] = (y0 + rng.in(-span / 2, span / 2)) * k + rng.in(0, k - 1);
      }
      if (kind == 2) {
        const i32 shift = rng.in(-(1 << 20), 1 << 20);
        for (i32& xx : t.x) xx += shift;
      }
    } else {
      // A sliver of one unit of area: (x0, y0), (x0 + dx, y0 + dy) and the
      // lattice point next to the line between them.
      i64 dx = 0, dy = 0;
      do {
        dx = rng.in(-1023, 1023) * (i64)k + rng.in(0, k - 1);
        dy = rng.in(1, 511) * (i64)k + rng.in(0, k - 1);
      } while (std::gcd(dx, dy) != 1);
      i64 a = 0, b = 0;
      unit_step(dx, dy, &a, &b);
      // Shifted along the line to lie near its middle.
      const i64 m = rng.in(0, 1) ? (dy / 2 - b) / dy : 0;
      a += m * dx, b += m * dy;
      const i32 x0 = rng.in(-100, 1123) * k, y0 = rng.in(-50, 561) * k;
      t = {{x0, x0 + (i32)dx, x0 + (i32)a}, {y0, y0 + (i32)dy, y0 + (i32)b}};
    }
    tris.push_back(t);
  }
  int compared = 0, slivers = 0;
  for (size_t n = 0; n < tris.size(); n++) {
    const tri& t = tris[n];
    const i64 area = (i64)(t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (i64)(t.x[2] - t.x[0]) * (t.y[1] - t.y[0]);
    if (area == 0) continue;
    slivers += area == 1 || area == -1;
    i32 a[2][3];
    const bool far = rng.in(0, 7) == 0;
    for (int k = 0; k < 2; k++)
      for (int i = 0; i < 3; i++) a[k][i] = far ? rng.in(-30000, 30000) : rng.in(0, 255);
    const u32 c[3] = {rng.next() & 0xFFFFFF, rng.next() & 0xFFFFFF, rng.next() & 0xFFFFFF};
    float attr[3][SOFT_SPAN_ATTRS] = {};
    for (int i = 0; i < 3; i++) attr[i][0] = (float)a[0][i], attr[i][1] = (float)a[1][i];
    // All the rows, or for tall triangles its first, some middle and its
    // last 200.
    const i32 yt = std::min({t.y[0], t.y[1], t.y[2]}), yb = std::max({t.y[0], t.y[1], t.y[2]});
    std::vector<std::pair<i32, i32>> windows;
    if (yb - yt <= 600) {
      windows.push_back({yt - 1, yb});
    } else {
      const i32 mid = yt + rng.in(200, yb - yt - 400);
      windows = {{yt, yt + 199}, {mid, mid + 199}, {yb - 200, yb - 1}};
    }
    for (const auto& [lo, hi] : windows) {
      const std::vector<row_by_row> want = rows_one_by_one(t.x, t.y, a, c, lo, hi);
      std::vector<soft_span_row> got(want.size() + 1);
      const i32 rows = soft_tri_span_rows(t.x, t.y, attr, 2, c, lo, hi, got.data(), (i32)got.size());
      ASSERT_EQ(rows, (i32)want.size()) << "triangle " << n;
      for (size_t i = 0; i < want.size(); i++) {
        const row_by_row& w = want[i];
        const soft_span_row& g = got[i];
        SCOPED_TRACE(testing::Message() << "triangle " << n << " (" << t.x[0] << "," << t.y[0] << ") ("
                                        << t.x[1] << "," << t.y[1] << ") (" << t.x[2] << "," << t.y[2]
                                        << ") row " << w.y);
        ASSERT_EQ(g.y, w.y);
        ASSERT_EQ(g.xl, w.xl);
        ASSERT_EQ(g.xr, w.xr);
        for (int k = 0; k < 2; k++) {
          ASSERT_EQ(g.base[k], (i32)(u32)w.base[k]) << "coordinate " << k;
          ASSERT_EQ(g.step[k], (i32)(u32)w.step[k]) << "coordinate " << k;
        }
        if (w.xr > w.xl)
          for (int k = 0; k < 3; k++) {
            ASSERT_EQ(g.shade[k].start, w.shade_start[k]) << "channel " << k;
            ASSERT_EQ(g.shade[k].step, w.shade_step[k]) << "channel " << k;
          }
        compared++;
      }
    }
  }
  EXPECT_GT(compared, 300000) << compared;
  EXPECT_GT(slivers, 500) << slivers;
}
