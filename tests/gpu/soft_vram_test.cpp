// Software VRAM transfers: fill, copy, poke, upload and read-out with wrap.
#include <vector>

#include "gpu_fixture.h"

using soft_vram = gpu_test;

// Eight pixels from column 1020 run to 1023 and go on at 0..3, so column 4 must stay 0. The pixel
// with bit 15 at column 1021 would survive if the fill checked the mask, 0x1234 would become
// 0x9234 if it set the mask, and columns past 10 would stay empty if it clipped to the draw area.
TEST_F(soft_vram, fill_wraps_and_ignores_mask_and_area) {
  soft_set_mask_bits(1, 1);
  soft_set_draw_area(0, 0, 10, 10);
  gpu_vram.px[3][1021] = 0x8000;
  soft_fill_rect(1020, 3, 8, 1, 0x1234);
  for (int x : {1020, 1021, 1022, 1023, 0, 1, 2, 3}) EXPECT_EQ(gpu_vram.px[3][x], 0x1234) << x;
  EXPECT_EQ(gpu_vram.px[3][4], 0);
}

TEST_F(soft_vram, gp0_fill_rounds_to_sixteen) {
  // The start column rounds down to a multiple of 16 and the width rounds up: 0x3FF gives 0x3F0,
  // width 1 gives 16, and 0x3F1 (1009) gives 1024, which wraps round the whole row. Width 0 stays
  // 0 and draws nothing.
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

// Rows are copied from the top down and each is written before the next is read, so the 0xA put in
// row 1 becomes the source for row 2, and so on. A copy that preserved overlapping sources, as
// memmove does, would leave A, B, C and fail here.
TEST_F(soft_vram, copy_down_by_one_repeats_the_first_row) {
  gpu_vram.px[0][0] = 0xA;
  gpu_vram.px[1][0] = 0xB;
  gpu_vram.px[2][0] = 0xC;
  soft_copy_rect(0, 0, 0, 1, 1, 3);
  EXPECT_EQ(gpu_vram.px[1][0], 0xA);
  EXPECT_EQ(gpu_vram.px[2][0], 0xA);
  EXPECT_EQ(gpu_vram.px[3][0], 0xA);
}

// Within one row the source is taken whole before anything is stored. Going pixel by pixel from
// the left would spread the first value, 1, over all 16 targets.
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

// A copy by its plain definition, a pixel at a time with every coordinate
// wrapped, on copies of VRAM and of the scaled shadow (k = the scale).
static void copy_by_definition(std::vector<u16>& vram, std::vector<u16>& shadow, i32 k, i32 sx, i32 sy,
                               i32 dx, i32 dy, i32 w, i32 h, bool set_mask, bool check_mask) {
  const i32 sw = 1024 * k, sh = 512 * k;
  const u16 set = set_mask ? 0x8000 : 0;
  for (i32 r = 0; r < h; r++) {
    const i32 src_row = (sy + r) & 511, dst_row = (dy + r) & 511;
    // Buffering one full row, but no more, gives both overlap rules: a shift within a row sees the
    // old pixels, while a later row sees what earlier rows wrote. In blocks, pixel c, sub-row t,
    // sub-column q sit at (c * k + t) * k + q, so at k = 3, c = 2, t = 1, q = 2 the index is 23.
    std::vector<u16> row(w), blocks((size_t)w * k * k);
    for (i32 c = 0; c < w; c++) {
      const i32 col = (sx + c) & 1023;
      row[c] = vram[(size_t)src_row * 1024 + col];
      // At scale 1 the caller passes an empty shadow, and the test in the loop condition keeps it
      // from being indexed.
      for (i32 t = 0; t < k && !shadow.empty(); t++)
        for (i32 q = 0; q < k; q++)
          blocks[((size_t)c * k + t) * k + q] = shadow[(size_t)((src_row * k + t) % sh) * sw + (col * k + q) % sw];
    }
    for (i32 c = 0; c < w; c++) {
      const i32 col = (dx + c) & 1023;
      u16& d = vram[(size_t)dst_row * 1024 + col];
      // The mask bit of the 1x pixel decides for its whole k by k block: a kept pixel keeps its
      // shadow block too, whatever bit 15 holds there.
      if (check_mask && (d & 0x8000)) continue;
      d = (u16)(row[c] | set);
      for (i32 t = 0; t < k && !shadow.empty(); t++)
        for (i32 q = 0; q < k; q++)
          shadow[(size_t)((dst_row * k + t) % sh) * sw + (col * k + q) % sw] =
              (u16)(blocks[((size_t)c * k + t) * k + q] | set);
    }
  }
}

// Copies whose rows stay inside VRAM's width and copies that cross column
// 1023 (at the source, the destination or both), overlapping ones and ones
// under each mask flag, at scales 1 and 3: VRAM and the scaled shadow end
// as the plain definition leaves them. The shadow holds values of its own,
// so that its blocks are seen to move with their pixels.
TEST_F(soft_vram, copy_rows_in_blocks_and_across_the_wrap_match_the_definition) {
  // A rectangle crosses the edge when start plus width passes 1024, as 1000 + 60 does. In "both
  // wrap, rows too" source rows 508..513 become 508..511, 0, 1. The shifted whole-VRAM copy also
  // overlaps itself: source row 256 was already overwritten by row 0 when it is read.
  const struct {
    const char* what;
    i32 sx, sy, dx, dy, w, h;
    bool set_mask, check_mask;
  } cases[] = {
      {"inside", 10, 5, 300, 40, 200, 7, false, false},
      {"source wraps", 1000, 3, 100, 200, 60, 4, false, false},
      {"destination wraps", 100, 200, 990, 3, 60, 4, false, false},
      {"both wrap, rows too", 1010, 508, 1000, 510, 40, 6, false, false},
      {"right by one in its rows", 20, 30, 21, 30, 100, 3, false, false},
      {"down by one", 20, 30, 20, 31, 50, 4, false, false},
      {"set mask", 10, 5, 300, 40, 200, 7, true, false},
      {"check mask", 10, 5, 300, 40, 200, 7, false, true},
      {"both masks, wrapping", 1000, 3, 1010, 60, 70, 5, true, true},
      {"whole VRAM onto itself", 0, 0, 0, 0, 1024, 512, false, false},
      {"whole VRAM shifted", 0, 0, 512, 256, 1024, 512, false, false},
  };
  for (i32 scale : {1, 3}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << " at scale " << scale);
      reset_all();
      // The scale has to be set before the pixels are filled in below, since the shadow buffer
      // exists only at scales above 1.
      soft_set_scale(scale);
      ASSERT_EQ(soft_state.scale, scale);
      std::vector<u16> vram(1024 * 512), shadow;
      for (size_t i = 0; i < vram.size(); i++) {
        vram[i] = (u16)(i * 2654435761u >> 13);  // about one pixel in two has bit 15
        gpu_vram.px[i / 1024][i % 1024] = vram[i];
      }
      if (scale > 1) {
        shadow.resize((size_t)1024 * scale * 512 * scale);
        for (size_t i = 0; i < shadow.size(); i++) shadow[i] = soft_state.shadow[i] = (u16)(i * 40503u + 7);
      }
      soft_set_mask_bits(c.set_mask, c.check_mask);
      soft_copy_rect(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
      copy_by_definition(vram, shadow, scale, c.sx, c.sy, c.dx, c.dy, c.w, c.h, c.set_mask, c.check_mask);
      // Differences are counted and checked once, because a check per element could print up to
      // 4,718,592 failures at scale 3 (3072 * 1536).
      size_t vram_diffs = 0, shadow_diffs = 0;
      for (size_t i = 0; i < vram.size(); i++) vram_diffs += gpu_vram.px[i / 1024][i % 1024] != vram[i];
      for (size_t i = 0; i < shadow.size(); i++) shadow_diffs += soft_state.shadow[i] != shadow[i];
      EXPECT_EQ(vram_diffs, 0u);
      EXPECT_EQ(shadow_diffs, 0u);
    }
  }
}

// The last word holds the size, and 0 in both halves stands for 1024 by 512. The logged arguments
// follow the order of soft_copy_rect, so width and height are at 4 and 5.
TEST_F(soft_vram, gp0_copy_size_zero_is_whole_vram) {
  hd_tap_tracking = 1;
  hd_tap_log_count = 0;
  gp0({0x80000000u, 0, (1u << 16), 0});
  ASSERT_GE(hd_tap_log_count, 1);
  EXPECT_EQ(hd_tap_log[0].args[4], 1024);
  EXPECT_EQ(hd_tap_log[0].args[5], 512);
}

// The value at source row r, column c is r * 8 + c + 1. VRAM (0, 0) receives row 2, column 4,
// hence 21, and (3, 1) receives the last one, 32. Reading out with the same wrap must return the
// input unchanged.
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

// Each pixel becomes a 2 by 2 block in a shadow 2048 wide: pixel (500, 17) fills columns 1000 and
// 1001 of rows 34 and 35.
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
  // Unlike soft_vram_read, the peek does not wrap: column 1024 gives 0, although column 0 holds
  // 0x1111.
  EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
}
