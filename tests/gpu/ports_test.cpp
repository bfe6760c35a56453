// GP0/GP1 ports, the command FIFO, polylines, CPU<->VRAM words and GPUSTAT.
#include <cstdlib>
#include <cstring>

#include "core/bus_io.h"
#include "gpu/gpu_state.h"
#include "gpu_fixture.h"
#include "tests/support/env_switch_set.h"

using ports = gpu_test;

TEST_F(ports, word_counts_follow_the_table) {
  struct row { u32 op, words; } rows[] = {
      {0x00, 1}, {0x02, 3}, {0x1F, 1}, {0x20, 4}, {0x24, 7}, {0x28, 5}, {0x2C, 9},
      {0x30, 6}, {0x34, 9}, {0x38, 8}, {0x3C, 12}, {0x40, 3}, {0x48, GP0_POLYLINE_WORDS},
      {0x50, 4}, {0x58, GP0_POLYLINE_WORDS}, {0x60, 3}, {0x64, 4}, {0x68, 2}, {0x6C, 3},
      {0x70, 2}, {0x74, 3}, {0x78, 2}, {0x7C, 3}, {0x80, 4}, {0xA0, 3}, {0xC0, 3},
      {0xE1, 1}, {0xF0, 0}, {0xFE, 0}, {0xFF, 1}};
  for (const row& r : rows) EXPECT_EQ(gp0_command_word_count(r.op), r.words) << std::hex << r.op;
}

TEST_F(ports, upload_of_size_zero_expects_262144_words) {
  gp0({0xA0000000u, 0, 0});
  EXPECT_EQ(gpu.gp0_state, (u32)GP0_CPU_TO_VRAM);
  EXPECT_EQ(gpu.vram_write_w, 1024);
  EXPECT_EQ(gpu.vram_write_h, 512);
  EXPECT_EQ(gpu.vram_write_remaining, 262144u);
  for (u32 i = 0; i < 262143; i++) gpu_gp0_write(0x00010001u);
  EXPECT_EQ(gpu.gp0_state, (u32)GP0_CPU_TO_VRAM);
  gpu_gp0_write(0x7FFF1234u);
  EXPECT_EQ(gpu.gp0_state, (u32)GP0_WAIT_COMMAND);
  EXPECT_EQ(px(1022, 511), 0x1234);
  EXPECT_EQ(px(1023, 511), 0x7FFF);
}

TEST_F(ports, odd_upload_drops_the_last_high_half) {
  gp0({0xA0000000u, (5u << 16) | 10u, (1u << 16) | 3u});  // 3 x 1 at (10, 5)
  EXPECT_EQ(gpu.vram_write_remaining, 2u);
  gp0({0x00020001u, 0x00040003u});
  EXPECT_EQ(gpu.gp0_state, (u32)GP0_WAIT_COMMAND);
  EXPECT_EQ(px(10, 5), 1);
  EXPECT_EQ(px(11, 5), 2);
  EXPECT_EQ(px(12, 5), 3);
  EXPECT_EQ(px(13, 5), 0);
  // The next word is a command again.
  gp0({0xE6000001u});
  EXPECT_EQ(gpu.set_mask_bit, 1u);
}

TEST_F(ports, upload_with_check_mask_keeps_masked_pixels_but_advances) {
  gpu_vram.px[0][1] = 0x8001;
  gp0({0xE6000002u, 0xA0000000u, 0, (1u << 16) | 2u, 0x00BB00AAu});
  EXPECT_EQ(px(0, 0), 0xAA);
  EXPECT_EQ(px(1, 0), 0x8001);
}

TEST_F(ports, upload_wraps_at_the_vram_edges) {
  gp0({0xA0000000u, (511u << 16) | 1023u, (2u << 16) | 2u, 0x00020001u, 0x00040003u});
  EXPECT_EQ(px(1023, 511), 1);
  EXPECT_EQ(px(0, 511), 2);
  EXPECT_EQ(px(1023, 0), 3);
  EXPECT_EQ(px(0, 0), 4);
}

TEST_F(ports, gpuread_returns_pixels_then_the_latch) {
  gpu_vram.px[7][3] = 0x1111;
  gpu_vram.px[7][4] = 0x2222;
  gpu_vram.px[7][5] = 0x3333;
  gp0({0xC0000000u, (7u << 16) | 3u, (1u << 16) | 3u});
  EXPECT_NE(gpu_read_status() & (1u << 27), 0u);
  EXPECT_EQ(gpu_read_data(), 0x22221111u);
  EXPECT_EQ(gpu_read_data(), 0x00003333u);
  EXPECT_EQ(gpu.vram_read_active, 0u);
  EXPECT_EQ(gpu_read_data(), 0x00003333u);  // the last value again
  gpu_gp1_write(0x10000007u);
  EXPECT_EQ(gpu_read_data(), 2u);
}

// Two pixels per GPUREAD word, the first in the low half, also when the
// pair straddles a row of the rectangle, and through the bus port.
TEST_F(ports, gpuread_packs_two_pixels_a_word_across_rows) {
  gp0({0xA0000000u, (7u << 16) | 100u, (2u << 16) | 3u, 0x03FD03FCu, 0x03FF03FEu,
       0x04010400u});
  gp0({0xC0000000u, (7u << 16) | 100u, (2u << 16) | 3u});
  bus_io_devices_clear();
  gpu_install_io();
  vblank_set_gpu_port(gpu_vblank_port());
  dma_set_gpu_port(gpu_dma_port());
  irq_set_gpu_port(gpu_irq_port());
  EXPECT_EQ(bus_io_read32(0x1F801810u), 0x03FD03FCu);
  EXPECT_EQ(gpu_read_data(), 0x03FF03FEu);  // 03FF opens the second row
  EXPECT_EQ(bus_io_read32(0x1F801810u), 0x04010400u);
  EXPECT_EQ(gpu.vram_read_active, 0u);
  EXPECT_EQ(gpu_read_data(), 0x04010400u);
  bus_io_devices_clear();
}

TEST_F(ports, information_requests) {
  gp0({0xE2012345u, 0xE3000000u | (20u << 10) | 10u, 0xE4000000u | (200u << 10) | 300u,
       0xE5000000u | ((0x7FEu) << 11) | 5u});
  struct row { u32 index, value; } rows[] = {
      {2, 0x12345}, {3, (20u << 10) | 10u}, {4, (200u << 10) | 300u},
      {5, ((u32)(-2 << 11) & 0x3FF800) | 5u}, {7, 2}, {8, 0}};
  for (const row& r : rows) {
    gpu_gp1_write(0x10000000u | r.index);
    EXPECT_EQ(gpu.gpuread_latch, r.value) << r.index;
  }
  gpu_gp1_write(0x10000006u);  // leaves the latch unchanged
  EXPECT_EQ(gpu.gpuread_latch, 0u);
}

TEST_F(ports, flat_polyline_ends_only_after_two_vertices) {
  gp0({0x480000F8u, 0x55555555u});  // an end marker as the first vertex
  EXPECT_EQ(gpu.gp0_state, (u32)GP0_FLAT_POLYLINE);
  gp0({(0u << 16) | 0u, (0u << 16) | 3u, 0x55555555u});
  EXPECT_EQ(gpu.gp0_state, (u32)GP0_WAIT_COMMAND);
  for (int x = 0; x < 3; x++) EXPECT_EQ(px(x, 0), 0x1F) << x;
  EXPECT_EQ(px(3, 0), 0);  // a line leaves its end point undrawn
}

TEST_F(ports, polyline_skips_over_long_segments) {
  gp0({0x4800001Fu, (10u << 16) | 0u, (10u << 16) | 1024u, (11u << 16) | 1024u, 0x50005000u});
  EXPECT_EQ(gpu.gp0_state, (u32)GP0_WAIT_COMMAND);
  EXPECT_EQ(px(0, 10), 0);          // the 1024-wide segment is not drawn
  EXPECT_EQ(px(1024 & 1023, 10), 0);
  // X 1024 is -1024 as an 11-bit value: the next segment starts there and is
  // off-screen; nothing on row 11 either.
  EXPECT_EQ(gpu.polyline_prev_y, 11);
}

TEST_F(ports, shaded_polyline_ends_on_a_colour_position_marker) {
  gp0({0x580000F8u, (2u << 16) | 0u, 0x000000F8u, (2u << 16) | 2u});
  EXPECT_EQ(gpu.gp0_state, (u32)GP0_SHADED_POLYLINE);
  gp0({0x55555555u});
  EXPECT_EQ(gpu.gp0_state, (u32)GP0_WAIT_COMMAND);
  EXPECT_EQ(px(0, 2), 0x1F);
  EXPECT_EQ(px(1, 2), 0x1F);
  EXPECT_EQ(px(2, 2), 0);  // a line leaves its end point undrawn
}

TEST_F(ports, unknown_commands_are_counted_and_ignored) {
  const gpu_core_state before = gpu;
  const u32 status = gpu_read_status();
  testing::internal::CaptureStderr();
  gpu_gp0_write(0xF1000000u);
  gpu_gp0_write(0xF1000000u);
  const bool unchanged = std::memcmp(&before, &gpu, sizeof gpu) == 0;
  gpu_gp0_write(0x1F000000u);
  gpu_gp1_write(0x0A000000u);
  gpu_gp1_write(0x20000000u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(gpu_unknown_gp0_count, 3u);
  EXPECT_EQ(gpu_unknown_gp1_count, 2u);
  size_t first = err.find("GPU GP0 unknown command 0xF1 (word 0xF1000000)");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(err.find("GPU GP0 unknown command 0xF1", first + 1), std::string::npos);
  EXPECT_NE(err.find("GPU GP0 unimplemented command 0x1F (word 0x1F000000)"), std::string::npos);
  EXPECT_NE(err.find("GPU GP1 unknown command 0x0A (word 0x0A000000)"), std::string::npos);
  EXPECT_NE(err.find("GPU GP1 unknown command 0x20 (word 0x20000000)"), std::string::npos);
  EXPECT_EQ(gpu.gp0_state, before.gp0_state);
  EXPECT_EQ(gpu_read_status(), status);
  EXPECT_TRUE(unchanged);
  // The run goes on: the next command works.
  gp0({0xE6000001u});
  EXPECT_EQ(gpu.set_mask_bit, 1u);
}

TEST_F(ports, gpustat_fields) {
  EXPECT_EQ(gpu_read_status(), 0x14800000u);
  gpu_gp1_write(0x09000001u);
  gp0({0xE1000000u | 0x7FFu | (1u << 11)});
  gpu_gp1_write(0x04000002u);
  gpu_gp1_write(0x08000000u | 0x7Fu);
  gpu_gp1_write(0x03000000u);
  const u32 s = gpu_read_status();
  EXPECT_EQ(s & 0x7FF, 0x7FFu);
  EXPECT_NE(s & (1u << 15), 0u);
  EXPECT_EQ((s >> 16) & 0x7F, 0x7Fu);  // hres2, hres1, vres, PAL, 24-bit, interlace
  EXPECT_EQ((s >> 23) & 1, 0u);
  EXPECT_EQ((s >> 25) & 1, 1u);
  EXPECT_EQ((s >> 29) & 3, 2u);
}

// GPUSTAT bit 25 (DMA request) by DMA direction: 0 off; 1 the FIFO and 2
// CPU-to-VRAM, ready (bit 28 is always set); 3 VRAM-to-CPU, as bit 27: only
// while a VRAM read has words to give. Bits 26 and 28 stay set throughout.
TEST_F(ports, gpustat_dma_request_follows_the_direction) {
  struct row {
    u32 direction;
    bool reading;
    u32 bit25;
  };
  const row rows[] = {{0, false, 0}, {0, true, 0}, {1, false, 1}, {1, true, 1},
                      {2, false, 1}, {2, true, 1}, {3, false, 0}, {3, true, 1}};
  for (const row& r : rows) {
    gpu_gp1_write(0x04000000u | r.direction);
    if (r.reading) gp0({0xC0000000u, 0, (1u << 16) | 2u});
    const u32 s = gpu_read_status();
    EXPECT_EQ((s >> 25) & 1u, r.bit25) << r.direction << " " << r.reading;
    EXPECT_EQ((s >> 27) & 1u, r.reading ? 1u : 0u) << r.direction << " " << r.reading;
    EXPECT_EQ(s & 0x14000000u, 0x14000000u) << r.direction << " " << r.reading;
    if (r.reading) (void)gpu_read_data();  // the read's one word: done
    ASSERT_EQ(gpu.vram_read_active, 0u);
  }
}

// GPUSTAT bit 15 follows the texture-disable bit of GP0(E1h) and of a
// textured polygon's texpage only while GP1(09h) allows it; a polygon's
// texpage sets bits 0-8 as E1 does and leaves dithering (9), drawing to the
// display (10) and the rectangle flips alone. Untextured polygons change
// nothing.
TEST_F(ports, texture_disable_needs_gp1_09_and_polygons_set_the_page) {
  const u32 tex_tri = 0x24808080u;
  auto textured_tri = [&](u32 page) {
    gp0({tex_tri, 0x00000000u, 0x00000000u, 0x00000010u, page << 16, 0x00100000u, 0x00000000u});
  };
  struct row {
    const char* what;
    u32 allow;     // GP1(09h) word, or 0 for none
    u32 e1;        // GP0(E1h) parameter
    int page;      // textured polygon texpage halfword, -1 none
    u32 status;    // GPUSTAT bits 0-15 afterwards
  } rows[] = {
      {"E1 bit 11 without GP1(09h)", 0, 0x0800u, -1, 0x0000u},
      {"E1 bit 11 after GP1(09h) 0", 0x09000000u, 0x0800u, -1, 0x0000u},
      {"E1 bit 11 after GP1(09h) 1", 0x09000001u, 0x0800u, -1, 0x8000u},
      {"E1 bits 0-10 alone", 0x09000001u, 0x07FFu, -1, 0x07FFu},
      {"polygon page, no permission", 0, 0x0600u, 0x09FF, 0x07FFu},
      {"polygon page, permission", 0x09000001u, 0x0600u, 0x09FF, 0x87FFu},
      {"polygon page clears bit 15", 0x09000001u, 0x0800u, 0x0015, 0x0015u},
      {"polygon bits 9, 10, 12, 13 ignored", 0x09000001u, 0x0000u, 0x3600 | 0x0081, 0x0081u},
  };
  for (const row& r : rows) {
    gpu_test_reset();
    if (r.allow) gpu_gp1_write(r.allow);
    gp0({0xE1000000u | r.e1});
    if (r.page >= 0) textured_tri((u32)r.page);
    EXPECT_EQ(gpu_read_status() & 0xFFFFu, r.status) << r.what;
    EXPECT_EQ(gpu.rect_flip_x | gpu.rect_flip_y, 0u) << r.what;
  }
  // An untextured polygon keeps the page; GP1(00h) takes the permission back.
  gpu_test_reset();
  gpu_gp1_write(0x09000001u);
  gp0({0xE1000000u | 0x0823u, 0x20FFFFFFu, 0, 0x10, 0x100000});
  EXPECT_EQ(gpu_read_status() & 0xFFFFu, 0x8023u);
  gpu_gp1_write(0x00000000u);
  gp0({0xE1000800u});
  EXPECT_EQ(gpu_read_status() & 0x8000u, 0u);
  // Withdrawing the permission clears the bit, and the state still saves
  // and loads.
  gpu_gp1_write(0x09000001u);
  gp0({0xE1000800u});
  gpu_gp1_write(0x09000000u);
  EXPECT_EQ(gpu_read_status() & 0x8000u, 0u);
  u8 block[GPU_STATE_BYTES];
  gpu_state_save(block);
  EXPECT_EQ(gpu_state_load(block, sizeof block), 1);
}

TEST_F(ports, display_x_history_keeps_four_values) {
  for (u32 x : {0u, 320u, 0u, 640u, 16u, 32u}) gpu_gp1_write(0x05000000u | x);
  EXPECT_EQ(gpu_display_x_history.count, 4u);
  EXPECT_EQ(gpu_display_x_history.x[0], 320u);
  EXPECT_EQ(gpu_display_x_history.x[3], 32u);
}

TEST_F(ports, reset_restores_the_display_defaults_and_keeps_vram) {
  gpu_vram.px[3][3] = 0x1234;
  gpu_gp1_write(0x08000008u);
  gpu_gp1_write(0x00000000u);
  EXPECT_EQ(gpu.video_mode, 0u);
  EXPECT_EQ(gpu.display_disabled, 1u);
  EXPECT_EQ(gpu.h_display_x1, 512u);
  EXPECT_EQ(gpu.h_display_x2, 3072u);
  EXPECT_EQ(gpu.v_display_y1, 16u);
  EXPECT_EQ(gpu.v_display_y2, 256u);
  EXPECT_EQ(px(3, 3), 0x1234);
}

TEST_F(ports, vertical_range_change_in_24_bit_mode_starts_the_settle) {
  gpu_gp1_write(0x08000010u);
  gpu_gp1_write(0x07000000u | (256u << 10) | 16u);
  gpu.fmv_upload_right_edge = 640;
  gpu_gp1_write(0x07000000u | (250u << 10) | 16u);
  EXPECT_EQ(gpu.fmv_settle_frames, 3);
  EXPECT_EQ(gpu.fmv_upload_right_edge, 0u);
  EXPECT_EQ(gpu.last_display_height, 234u);
}

TEST_F(ports, pollhack_raises_vblank_only_when_switched_on) {
  for (int i = 0; i < 1000; i++) gpu_read_status();
  EXPECT_EQ(gpu_pollhack_raises, 0u);
  switch_setenv("PSX_POLLHACK_VBLANK", "1", 1);
  gpu_test_reset();
  const u32 lcf = gpu.lcf;
  for (int i = 0; i < 999; i++) gpu_read_status();
  EXPECT_EQ(gpu_pollhack_raises, 0u);
  gpu_read_status();
  EXPECT_EQ(gpu_pollhack_raises, 1u);
  EXPECT_EQ(gpu.lcf, lcf ^ 1);
  EXPECT_NE(irq_status & 1u, 0u);
  switch_unsetenv("PSX_POLLHACK_VBLANK");
  gpu_test_reset();
}

// GPUSTAT reads leave the timed devices where they are unless the poll
// hack makes them raise interrupts.
TEST_F(ports, status_reads_are_quiet_unless_the_pollhack_is_on) {
  switch_unsetenv("PSX_POLLHACK_VBLANK");
  gpu_test_reset();
  EXPECT_TRUE(gpu_status_read_is_quiet());
  switch_setenv("PSX_POLLHACK_VBLANK", "1", 1);
  gpu_test_reset();
  EXPECT_FALSE(gpu_status_read_is_quiet());
  switch_unsetenv("PSX_POLLHACK_VBLANK");
  gpu_test_reset();
  EXPECT_TRUE(gpu_status_read_is_quiet());
}

TEST_F(ports, bus_routes_the_registered_ports) {
  bus_io_devices_clear();
  gpu_install_io();
  vblank_set_gpu_port(gpu_vblank_port());
  dma_set_gpu_port(gpu_dma_port());
  irq_set_gpu_port(gpu_irq_port());
  bus_io_write32(0x1F801810u, 0xE6000003u);
  EXPECT_EQ(gpu.set_mask_bit, 1u);
  EXPECT_EQ(gpu.gp0_next_source_addr, 0x1F801810u);
  bus_io_write32(0x1F801814u, 0x10000007u);
  EXPECT_EQ(bus_io_read32(0x1F801810u), 2u);
  EXPECT_EQ(bus_io_read32(0x1F801814u), 0x14801800u);
  bus_io_devices_clear();
}

TEST_F(ports, init_clears_vram_and_takes_the_configured_standard) {
  gpu_vram.px[100][100] = 0x1234;
  gpu_set_pal(1);
  gpu_init();
  EXPECT_EQ(gpu.video_mode, 1u);
  EXPECT_EQ(px(100, 100), 0);
  gpu_gp1_write(0x00000000u);  // a guest reset returns to NTSC
  EXPECT_EQ(gpu.video_mode, 0u);
  gpu_set_pal(0);
}
