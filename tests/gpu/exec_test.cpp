// The GP0 executor through the ports: polygons, rectangles, lines, fills and
// the environment commands.
#include "console_pictures.h"
#include "diag/recorders.h"
#include "gpu/gpu_dispatch.h"
#include "gpu_fixture.h"

using exec = gpu_test;

static u32 vtx(int x, int y) { return ((u32)(y & 0x7FF) << 16) | (u32)(x & 0x7FF); }

static int count_color(u16 c) {
  int n = 0;
  for (int y = 0; y < 512; y++)
    for (int x = 0; x < 1024; x++) n += gpu_vram.px[y][x] == c;
  return n;
}

TEST_F(exec, variable_rect_sizes_are_clamped_or_masked) {
  gp0({0x600000F8u, vtx(0, 0), 0x02000400u});
  EXPECT_EQ(count_color(0x1F), 1023 * 511);
  reset_all();
  gp0({0x640000F8u, vtx(0, 0), 0, 0x02000400u});  // masked to 0 x 0: dropped
  EXPECT_EQ(count_color(0), 1024 * 512);
}

TEST_F(exec, tile_78_skips_the_area_test_70_does_not) {
  gp0({0xE3000000u | (100u << 10) | 100u, 0xE4000000u | (200u << 10) | 200u});
  hd_tap_tracking = 1;
  hd_tap_log_count = 0;
  gp0({0x700000F8u, vtx(0, 0)});
  EXPECT_EQ(hd_tap_log_count, 0);
  gp0({0x780000F8u, vtx(0, 0)});
  EXPECT_EQ(count_color(0x1F), 0);  // clipped by the backend, but it got there
  gp0({0x780000F8u, vtx(90, 90)});
  EXPECT_EQ(count_color(0x1F), 6 * 6);
}

TEST_F(exec, triangle_with_offset) {
  gp0({0xE5000000u | (100u << 11) | 50u, 0x200000F8u, vtx(0, 0), vtx(4, 0), vtx(0, 4)});
  EXPECT_EQ(gpu_vram.px[100][50], 0x1F);
  EXPECT_EQ(gpu_vram.px[100][53], 0x1F);
  EXPECT_EQ(gpu_vram.px[100][54], 0);
  EXPECT_EQ(count_color(0x1F), 4 + 3 + 2 + 1);
}

TEST_F(exec, quad_with_one_triangle_too_large_draws_the_other) {
  // Vertex 3 lies 1100 columns away: triangle (2, 1, 3) is too large.
  gp0({0x280000F8u, vtx(0, 0), vtx(10, 0), vtx(0, 10), vtx(-1000, 10)});
  EXPECT_GT(count_color(0x1F), 0);
  EXPECT_EQ(gpu_vram.px[9][0], 0x1F);
  EXPECT_EQ(gpu_vram.px[1][8], 0x1F);
  EXPECT_EQ(gpu_vram.px[10][0], 0);  // the second triangle is not drawn
}

TEST_F(exec, semi_transparent_axis_aligned_quad_is_one_rect) {
  hd_tap_tracking = 1;
  hd_tap_log_count = 0;
  gp0({0x2A0000F8u, vtx(10, 10), vtx(20, 10), vtx(10, 20), vtx(20, 20)});
  EXPECT_EQ(hd_tap_log_count, 1);
  hd_tap_log_count = 0;
  gp0({0x280000F8u, vtx(10, 10), vtx(20, 10), vtx(10, 20), vtx(20, 20)});
  EXPECT_EQ(hd_tap_log_count, 2);
}

TEST_F(exec, textured_quad_becomes_a_rect) {
  for (int u = 0; u < 16; u++) gpu_vram.px[0][u] = (u16)(0x100 + u);
  // Page 0, 15-bit (page bits 0x100 in the second texture word).
  const u32 t0 = 0, t1 = (0x100u << 16) | 15u, t2 = 15u << 8, t3 = (15u << 8) | 15u;
  gp0({0x2D000000u, vtx(0, 50), t0, vtx(15, 50), t1, vtx(0, 65), t2, vtx(15, 65), t3});
  for (int x = 0; x < 15; x++) EXPECT_EQ(gpu_vram.px[50][x], 0x100 + x) << x;
  EXPECT_EQ(gpu.texpage_colors, 2u);
}

TEST_F(exec, fill_masks_and_rounds) {
  gp0({0x020000F8u, (1u << 16) | 0x3FFu, (1u << 16) | 0x3F1u});
  EXPECT_EQ(count_color(0x1F), 1024);
}

TEST_F(exec, lines_and_length_limit) {
  gp0({0x400000F8u, vtx(0, 0), vtx(3, 1)});
  EXPECT_EQ(count_color(0x1F), 3);  // the end point is not drawn
  gp0({0x400000F8u, vtx(-600, 5), vtx(600, 5)});  // 1200 wide: dropped
  EXPECT_EQ(count_color(0x1F), 3);
}

TEST_F(exec, environment_commands) {
  gp0({0xE50007FFu});
  EXPECT_EQ(gpu.draw_offset_x, -1);
  gp0({0xE50003FFu});
  EXPECT_EQ(gpu.draw_offset_x, 1023);
  gp0({0xE3000000u | (0x3FFu << 10)});
  EXPECT_EQ(gpu.draw_area_top, 1023);
  gpu_gp1_write(0x09000001u);
  gp0({0xE1000000u | 0x1FFu | (1u << 11) | (1u << 13)});
  EXPECT_EQ(gpu.texpage_x, 15u);
  EXPECT_EQ(gpu.texpage_colors, 3u);
  EXPECT_EQ(gpu.texture_disable, 1u);
  EXPECT_EQ(gpu.rect_flip_x, 0u);
  EXPECT_EQ(gpu.rect_flip_y, 1u);
}

TEST_F(exec, upload_records_stop_at_128) {
  for (int i = 0; i < 130; i++) gp0({0xA0000000u, 0, (1u << 16) | 2u, (u32)i});
  EXPECT_EQ(gpu_upload_history_count(), 128);
  u32 x, y, w, h, w0, w1, count;
  EXPECT_EQ(gpu_upload_history_entry(128, &x, &y, &w, &h, &w0, &w1, &count), 0u);
  ASSERT_EQ(gpu_upload_history_entry(5, &x, &y, &w, &h, &w0, &w1, &count), 1u);
  EXPECT_EQ(w0, 5u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(w, 2u);
}

TEST_F(exec, download_ring_wraps) {
  for (u32 i = 0; i < 257; i++) gp0({0xC0000000u, i, (1u << 16) | 1u});
  EXPECT_EQ(gpu_download_history_total(), 257u);
  u32 x = 99;
  ASSERT_EQ(gpu_download_history_entry(0, &x, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr),
            1u);
  EXPECT_EQ(x, 1u);
}

TEST_F(exec, offscreen_polygon_statistics) {
  host_frame_count = 5000;
  gpu_test_reset();
  gp0({0x200000F8u, vtx(-24, 0), vtx(0, 0), vtx(0, 1)});
  EXPECT_EQ(gpu_offscreen_stats.count, 0u);
  gp0({0x200000F8u, vtx(-25, 0), vtx(0, 0), vtx(0, 1)});
  EXPECT_EQ(gpu_offscreen_stats.count, 1u);
  EXPECT_EQ(gpu_offscreen_stats.last_frame, 5000u);
  for (int f = 0; f < 2; f++) {
    host_frame_count = 5001 + f;
    for (int i = 0; i < 4; i++) gp0({0x200000F8u, vtx(-100, 0), vtx(0, 0), vtx(0, 1)});
  }
  EXPECT_EQ(gpu_offscreen_stats.consecutive_frame, 5002u);
  host_frame_count = 0;
}

TEST_F(exec, shaded_poly_frame_flag) {
  host_frame_count = 100;
  gp0({0x200000F8u, vtx(0, 0), vtx(1, 0), vtx(0, 1)});
  const u32 stamp = gpu_last_shaded_poly_frame;
  EXPECT_EQ(gpu_frame_has_shaded_poly, 0u);
  gp0({0x30000000u, vtx(0, 0), 0, vtx(1, 0), 0, vtx(0, 1)});
  EXPECT_EQ(gpu_frame_has_shaded_poly, 1u);
  EXPECT_EQ(gpu_last_shaded_poly_frame, 100u);
  EXPECT_NE(stamp, 100u);
  host_frame_count = 101;
  gp0({0x200000F8u, vtx(0, 0), vtx(1, 0), vtx(0, 1)});
  EXPECT_EQ(gpu_frame_has_shaded_poly, 0u);
  host_frame_count = 0;
}

// Gouraud shading keeps the commands' 8-bit colours and gives each pixel the
// top five bits of its interpolated level, as the console draws them
// (dithering off). The figures are the console's own.
static int channel(int x, int y, int k) { return (gpu_vram.px[y][x] >> (5 * k)) & 31; }

// Red 0 on the left of a quad (8,8)-(312,32), 255 on the right, drawn by
// GP0 as its two triangles: every pixel as the console's picture has it
// (console_data/shaded_bar.txt). Its rows differ: each starts from its own
// edges' levels (row 8 reaches level 5 at x = 56, row 20 at 57; row 9 level
// 31 at x = 304, the others at 305). Drawn untextured and textured with a
// texel of red 16, whose modulation (16 x level) >> 7 is the level's top
// five bits.
TEST_F(exec, gouraud_quad_steps_its_8_bit_levels_at_the_console_columns) {
  const auto pictures = console_pictures::load();
  const console_pictures::picture& bar = pictures[1];
  ASSERT_EQ(bar.name, "shaded_bar");
  ASSERT_EQ(bar.pixels.size(), 304u * 24u);
  // A 15-bit page at (640, 0) of texels red 16.
  for (int y = 0; y < 256; y++)
    for (int x = 640; x < 704; x++) gpu_vram.px[y][x] = 16;
  for (const bool textured : {false, true}) {
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 320; x++) gpu_vram.px[y][x] = 0;
    if (textured)
      gp0({0x3C000000u, vtx(8, 8), 0, 0x00FFu, vtx(312, 8), (10u | (2u << 7)) << 16, 0, vtx(8, 32), 0,
           0x00FFu, vtx(312, 32), 0});
    else
      gp0({0x38000000u, vtx(8, 8), 0x00FFu, vtx(312, 8), 0, vtx(8, 32), 0x00FFu, vtx(312, 32)});
    std::string where;
    EXPECT_EQ(console_pictures::shade_misses(bar, &gpu_vram.px[0][0], &where), 0) << "textured " << textured << where;
    EXPECT_EQ(channel(56, 8, 0), 5);
    EXPECT_EQ(channel(56, 20, 0), 4);
    EXPECT_EQ(channel(304, 9, 0), 31);
    EXPECT_EQ(channel(304, 8, 0), 30);
  }
}

// A triangle red, green and blue at its vertices: rows of it as the
// console shades them.
TEST_F(exec, gouraud_triangle_rows_match_the_console) {
  gp0({0x300000FFu, vtx(64, 148), 0x00FF00u, vtx(96, 196), 0xFF0000u, vtx(32, 196)});
  struct pixel {
    int x, y, k, level;  // k: 0 red, 1 green, 2 blue
  };
  const pixel want[] = {{62, 150, 0, 30}, {63, 150, 0, 30}, {64, 150, 0, 30}, {56, 160, 1, 0},
                        {57, 160, 1, 0},  {58, 160, 1, 1},  {59, 160, 1, 1},  {60, 160, 1, 2},
                        {61, 160, 1, 2},  {62, 160, 1, 3},  {63, 160, 1, 3},  {32, 195, 2, 31}};
  for (const pixel& p : want) EXPECT_EQ(channel(p.x, p.y, p.k), p.level) << p.x << "," << p.y << " channel " << p.k;
}

// A shaded line steps its 8-bit colours per point: red 0 to 255 over 256
// points ends on level 31 (in 5 bits it would end on 30).
TEST_F(exec, shaded_line_steps_its_8_bit_colours) {
  gp0({0x50000000u, vtx(0, 300), 0x0000FFu, vtx(256, 300)});
  EXPECT_EQ(channel(0, 300, 0), 0);
  EXPECT_EQ(channel(7, 300, 0), 0);  // level 6.97
  EXPECT_EQ(channel(9, 300, 0), 1);  // level 8.96
  EXPECT_EQ(channel(255, 300, 0), 31);
  EXPECT_EQ(gpu_vram.px[300][256], 0);
}
