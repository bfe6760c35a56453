// Software VRAM transfers: fill, copy, poke, upload and read-out with wrap.
#include <vector>

#include "gpu_fixture.h"

using soft_vram = gpu_test;

TEST_F(soft_vram, fill_wraps_and_ignores_mask_and_area) {
  soft_set_mask_bits(1, 1);
  soft_set_draw_area(0, 0, 10, 10);
  gpu_vram.px[3][1021] = 0x8000;
  soft_fill_rect(1020, 3, 8, 1, 0x1234);
  for (int x : {1020, 1021, 1022, 1023, 0, 1, 2, 3}) EXPECT_EQ(gpu_vram.px[3][x], 0x1234) << x;
  EXPECT_EQ(gpu_vram.px[3][4], 0);
}

TEST_F(soft_vram, gp0_fill_rounds_to_sixteen) {
  struct row { u32 x, w; i32 first, count; } rows[] = {
      {0x3FF, 0x001, 0x3F0, 16}, {0x3FF, 0x3F1, 0x3F0, 1024}, {0x10, 0, 0x10, 0}};
  for (const row& r : rows) {
    reset_all();
    gp0({0x020000FFu, (1u << 16) | r.x, (1u << 16) | r.w});
    int n = 0;
    for (int x = 0; x < 1024; x++) n += gpu_vram.px[1][x] == 0x1F;
    EXPECT_EQ(n, r.count) << std::hex << r.w;
    if (r.count) {
      EXPECT_EQ(gpu_vram.px[1][r.first], 0x1F);
    }
  }
}

TEST_F(soft_vram, copy_down_by_one_repeats_the_first_row) {
  gpu_vram.px[0][0] = 0xA;
  gpu_vram.px[1][0] = 0xB;
  gpu_vram.px[2][0] = 0xC;
  soft_copy_rect(0, 0, 0, 1, 1, 3);
  EXPECT_EQ(gpu_vram.px[1][0], 0xA);
  EXPECT_EQ(gpu_vram.px[2][0], 0xA);
  EXPECT_EQ(gpu_vram.px[3][0], 0xA);
}

TEST_F(soft_vram, copy_right_within_a_row_reads_before_writing) {
  for (int i = 0; i < 16; i++) gpu_vram.px[0][i] = (u16)(i + 1);
  soft_copy_rect(0, 0, 1, 0, 16, 1);
  for (int i = 0; i < 16; i++) EXPECT_EQ(gpu_vram.px[0][i + 1], i + 1) << i;
}

TEST_F(soft_vram, copy_honours_both_mask_flags) {
  gpu_vram.px[0][0] = 0x0001;
  gpu_vram.px[0][1] = 0x8002;
  gpu_vram.px[5][1] = 0x8000;
  soft_set_mask_bits(1, 1);
  soft_copy_rect(0, 0, 0, 5, 2, 1);
  EXPECT_EQ(gpu_vram.px[5][0], 0x8001);
  EXPECT_EQ(gpu_vram.px[5][1], 0x8000);  // masked destination kept
}

TEST_F(soft_vram, gp0_copy_size_zero_is_whole_vram) {
  hd_tap_tracking = 1;
  hd_tap_log_count = 0;
  gp0({0x80000000u, 0, (1u << 16), 0});
  ASSERT_GE(hd_tap_log_count, 1);
  EXPECT_EQ(hd_tap_log[0].args[4], 1024);
  EXPECT_EQ(hd_tap_log[0].args[5], 512);
}

TEST_F(soft_vram, upload_wraps_to_columns_and_rows) {
  std::vector<u16> pix(8 * 4);
  for (size_t i = 0; i < pix.size(); i++) pix[i] = (u16)(i + 1);
  soft_upload(1020, 510, 8, 4, pix.data());
  EXPECT_EQ(gpu_vram.px[510][1020], 1);
  EXPECT_EQ(gpu_vram.px[510][3], 8);
  EXPECT_EQ(gpu_vram.px[0][0], 8 * 2 + 5);
  EXPECT_EQ(gpu_vram.px[1][3], 32);
  EXPECT_EQ(gpu_vram.px[2][0], 0);
  std::vector<u16> out(8 * 4);
  soft_vram_transfer_out(1020, 510, 8, 4, out.data());
  EXPECT_EQ(out, pix);
}

TEST_F(soft_vram, whole_vram_upload_at_scale_two_rebuilds_the_shadow) {
  soft_set_scale(2);
  std::vector<u16> pix(1024 * 512);
  for (size_t i = 0; i < pix.size(); i++) pix[i] = (u16)(i * 2654435761u >> 16);
  soft_upload(0, 0, 1024, 512, pix.data());
  for (int y : {0, 17, 511})
    for (int x : {0, 500, 1023})
      for (int t = 0; t < 2; t++)
        for (int q = 0; q < 2; q++)
          EXPECT_EQ(soft_state.shadow[(size_t)(2 * y + t) * 2048 + 2 * x + q], pix[y * 1024 + x]);
}

TEST_F(soft_vram, poke_and_read_wrap) {
  soft_poke(1024 + 7, 512 + 9, 0x4242);
  EXPECT_EQ(gpu_vram.px[9][7], 0x4242);
  gpu_vram.px[0][0] = 0x1111;
  EXPECT_EQ(soft_vram_read(1024, 512), 0x1111);
  EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
}
