// The VBlank handler, the frame callback latch, 24-bit tracking, the display
// read-out and the switch statistics.
#include "core/bus_io.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_prim_ws.h"
#include "gpu/gpu_vblank.h"
#include "tests/gpu/gpu_fixture.h"

using vblank = gpu_test;

static int s_calls = 0;
static void count_call() { s_calls++; }
static void relatch_once() {
  if (++s_calls == 1) gpu_frame_latch_set();
}

TEST_F(vblank, flags_flip_and_interlace_follows) {
  const u32 lcf = gpu.lcf;
  gpu_on_vblank();
  gpu_on_vblank();
  EXPECT_EQ(gpu.lcf, lcf);
  gpu_gp1_write(0x08000020u);
  for (int i = 0; i < 3; i++) {
    gpu_on_vblank();
    EXPECT_EQ(gpu.interlace_field, 1 - gpu.lcf);
  }
  EXPECT_NE(irq_status & 1u, 0u);
}

TEST_F(vblank, callback_runs_and_deferred_latch_repeats) {
  s_calls = 0;
  gpu_set_frame_callback(count_call);
  gpu_on_vblank();
  EXPECT_EQ(s_calls, 1);
  s_calls = 0;
  gpu_set_frame_callback(relatch_once);
  gpu_frame_latch_set();
  gpu_run_deferred_frame_callback();
  EXPECT_EQ(s_calls, 2);
  EXPECT_EQ(gpu_frame_latch_pending(), 0);
  gpu_set_frame_callback(nullptr);
}

TEST_F(vblank, offset_statistics_roll_only_after_e5) {
  gp0({0xE5000000u | (10u << 11), 0xE5000000u | (30u << 11)});
  gpu_on_vblank();
  EXPECT_EQ(gpu_prev_offset_stats.min_y, 10);
  EXPECT_EQ(gpu_prev_offset_stats.max_y, 30);
  EXPECT_EQ(gpu_prev_offset_stats.count, 2u);
  gpu_on_vblank();  // a frame without E5 keeps the previous values
  EXPECT_EQ(gpu_prev_offset_stats.count, 2u);
}

TEST_F(vblank, half_screen_ages) {
  EXPECT_EQ(gpu_half_screen_ages.left, 255);
  gpu_half_screen_marks = {1, 0, 320, 240};
  gpu_on_vblank();
  EXPECT_EQ(gpu_half_screen_ages.left, 0);
  EXPECT_EQ(gpu_half_screen_ages.right, 255);
  gpu_on_vblank();
  EXPECT_EQ(gpu_half_screen_ages.left, 1);
  gpu_half_screen_marks = {0, 1, 256, 240};  // a size change resets both first
  gpu_on_vblank();
  EXPECT_EQ(gpu_half_screen_ages.left, 255);
  EXPECT_EQ(gpu_half_screen_ages.right, 0);
}

TEST_F(vblank, fmv_span_and_settle) {
  gpu_gp1_write(0x08000010u);
  EXPECT_EQ(gpu_fmv_span(0, 0), 0u);
  EXPECT_EQ(gpu_fmv_span(0, 10), 0u);
  gpu.fmv_upload_right_edge = 1;
  EXPECT_EQ(gpu_fmv_span(0, 10), 0u);
  gpu.fmv_upload_right_edge = 3;
  EXPECT_EQ(gpu_fmv_span(0, 10), 2u);
  gpu.fmv_settle_frames = 1;
  EXPECT_EQ(gpu_fmv_settle_take(), 1u);
  EXPECT_EQ(gpu_fmv_settle_take(), 0u);
  // A 256-wide upload in 24-bit mode raises the edge.
  gp0({0xA0000000u, 100u, (1u << 16) | 256u});
  for (int i = 0; i < 128; i++) gpu_gp0_write(0);
  EXPECT_EQ(gpu.fmv_upload_right_edge, 356u);
}

TEST_F(vblank, read_out_15_and_24_bit) {
  gpu_display_state d{};
  gpu_vram.px[2][5] = 0x7FFF;
  d.display_x = 5;
  d.display_y = 2;
  u8 r, g, b;
  gpu_display_pixel_rgb_vram(&d, 0, 0, &r, &g, &b);
  EXPECT_EQ(r, 0xF8);
  EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFF8F8F8u);
  d.depth24 = 1;
  d.display_x = 0;
  gpu_vram.px[0][0] = 0x2211;
  gpu_vram.px[0][1] = 0x4433;
  gpu_display_pixel_rgb_vram(&d, 0, -2, &r, &g, &b);
  EXPECT_EQ(r, 0x11);
  EXPECT_EQ(g, 0x22);
  EXPECT_EQ(b, 0x33);
  gpu_vram.px[0][1023] = 0x5555;
  gpu_display_pixel_rgb_vram(&d, 682, -2, &r, &g, &b);  // bytes 2046..2048 cross the end
  EXPECT_EQ(r | g | b, 0);
  u32 line[700];
  d.display_x = 1022;  // s = 2044: one whole pixel is left
  EXPECT_EQ(gpu_display_line_24bit(&d, -2, line, 3), 3u);
  EXPECT_EQ(line[0], 0xFF000055u);  // bytes 2044, 2045 (0) and 2046 (0x55)
  EXPECT_EQ(line[1], 0xFF000000u);
}

TEST_F(vblank, screen_dump_mode_range) {
  gpu_set_screen_dump_mode(7);
  gpu_display_state d{};
  gpu_vram.px[0][0] = 1;
  u8 r, g, b;
  gpu_display_pixel_rgb_vram(&d, 0, 0, &r, &g, &b);
  EXPECT_EQ(r, 8);
  gpu_set_screen_dump_mode(0);
}

// Each textured triangle counts one w-hook call and the reason no w value
// was sent; the statistics report those counters in their order.
TEST_F(vblank, geometry_correction_stats_report_the_w_hook_counters) {
  gpu_ws_test_reset();
  struct row {
    u32 correction, source;
    int reason;  // index of the counter the call adds to
  };
  const row rows[] = {
      {0, 0xFFFFFFFFu, 2},  // switch off
      {1, 0xFFFFFFFFu, 3},  // no packet address
      {1, 0x80001000u, 4},  // the lookup fails
  };
  u64 want[5] = {};
  for (const row& r : rows) {
    gpu_set_geometry_correction(r.correction);
    gpu_set_next_source_addr(r.source);
    gp0({0x24808080u, 0, 0, 10u, 0, 10u << 16, 0});
    want[0]++;
    want[r.reason]++;
    u64 got[5];
    gpu_geometry_correction_stats(got);
    for (int i = 0; i < 5; i++) EXPECT_EQ(got[i], want[i]) << "counter " << i;
  }
  gpu_set_geometry_correction(0);
  gpu_ws_test_reset();
}
