// The GP0 executor through the ports: polygons, rectangles, lines, fills and
// the environment commands.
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
