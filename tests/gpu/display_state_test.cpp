// The display state snapshot and the split-screen half marks.
#include "gpu/gpu_display.h"
#include "gpu_fixture.h"

using display_state = gpu_test;

static gpu_display_state snap() {
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  return d;
}

TEST_F(display_state, widths) {
  struct row { u32 mode, x1, x2; i32 width; } rows[] = {
      {1, 0x260, 0xC60, 320},   // NTSC 320
      {0x40, 0, 0, 368},        // hres2 with an empty range: default 368
      {1, 0x100, 0x108, 4},     // (8 / 8 + 2) & ~3 = 0 -> 4
      {3, 0x260, 0xC60, 640},   // 2560 / 4 + 2 = 642 -> 640 cap
      {0, 0x200, 0x100, 256},   // empty range: default by hres1
  };
  for (const row& r : rows) {
    gpu_gp1_write(0x08000000u | r.mode);
    gpu_gp1_write(0x06000000u | (r.x2 << 12) | r.x1);
    EXPECT_EQ(snap().width, r.width) << std::hex << r.x1 << ".." << r.x2;
  }
}

TEST_F(display_state, vertical_window) {
  struct row { u32 mode, y1, y2; i32 height, frame_h, top, skipped, offset; } rows[] = {
      {0x00, 16, 256, 240, 240, 0, 0, 0},
      {0x00, 10, 256, 240, 240, 0, 0, 0},      // clipped to line 16, 15-bit: no skip
      {0x10, 10, 250, 234, 240, 0, 6, -3},     // 24-bit counts the clipped lines
      {0x08, 40, 40, 240, 240, 0, 0, 0},       // y1 = y2: 240 even under PAL
      {0x0C, 40, 40, 480, 480, 0, 0, 0},       // ... 480 with vres
      {0x04, 16, 256, 480, 480, 0, 0, 0},      // 15-bit interlaced
      {0x00, 300, 400, 0, 0, 0, 0, 0},         // empty after clipping
      {0x10, 300, 400, 0, 240, 0, 0, 0},
      {0x18, 30, 300, 270, 288, 10, 0, 2},    // PAL 24-bit: offset 10
  };
  for (const row& r : rows) {
    gpu_gp1_write(0x08000000u | r.mode);
    gpu_gp1_write(0x07000000u | (r.y2 << 10) | r.y1);
    const gpu_display_state d = snap();
    SCOPED_TRACE(testing::Message() << r.mode << " " << r.y1 << ".." << r.y2);
    EXPECT_EQ(d.height, r.height);
    EXPECT_EQ(d.frame_height, r.frame_h);
    EXPECT_EQ(d.frame_top, r.top);
    EXPECT_EQ(d.skipped_top_lines, r.skipped);
    EXPECT_EQ(d.screen_offset_y, r.offset);
    EXPECT_LE(d.height, d.frame_height - d.frame_top);
  }
}

TEST_F(display_state, copies_position_depth_and_disable) {
  gpu_gp1_write(0x05000000u | (100u << 10) | 320u);
  gpu_gp1_write(0x08000010u);
  gpu_gp1_write(0x03000000u);
  const gpu_display_state d = snap();
  EXPECT_EQ(d.display_x, 320);
  EXPECT_EQ(d.display_y, 100);
  EXPECT_EQ(d.depth24, 1);
  EXPECT_EQ(d.disabled, 0);
}

TEST_F(display_state, half_marks) {
  gpu_gp1_write(0x03000000u);
  gpu_gp1_write(0x08000001u);  // 320 wide
  gpu_gp1_write(0x06000000u | (0xC60u << 12) | 0x260u);
  gpu_gp1_write(0x07000000u | (256u << 10) | 16u);
  gp0({0xE3000000u, 0xE4000000u | (239u << 10) | 159u});
  EXPECT_EQ(gpu_half_screen_marks.left, 1);
  EXPECT_EQ(gpu_half_screen_marks.right, 0);
  gp0({0xE3000000u | 160u, 0xE4000000u | (239u << 10) | 319u});
  EXPECT_EQ(gpu_half_screen_marks.right, 1);
  // A display size change clears both marks before the new test.
  gpu_gp1_write(0x06000000u | (0xA50u << 12) | 0x260u);  // 256 wide
  gp0({0xE3000000u | 500u, 0xE4000000u | (239u << 10) | 900u});
  EXPECT_EQ(gpu_half_screen_marks.left, 0);
  EXPECT_EQ(gpu_half_screen_marks.right, 0);
}
