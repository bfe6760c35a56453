// Software rasteriser state operations and pixel rules: the edge cases.
#include "gpu_fixture.h"

using soft_pixel = gpu_test;

static u16 rgb(int r, int g, int b) { return (u16)(r | (g << 5) | (b << 10)); }

TEST_F(soft_pixel, scale_and_shadow) {
  soft_set_scale(3);
  EXPECT_EQ(soft_get_scale(), 3);
  ASSERT_NE(soft_state.shadow, nullptr);
  EXPECT_EQ(soft_state.scaled_width, 3072);
  EXPECT_EQ(soft_state.scaled_height, 1536);
  EXPECT_EQ(soft_state.shadow[3072 * 1536 - 1], 0);
  soft_set_scale(9);
  EXPECT_EQ(soft_get_scale(), 4);
  for (int n : {0, 1}) {
    soft_set_scale(n);
    EXPECT_EQ(soft_get_scale(), 1);
    EXPECT_EQ(soft_state.shadow, nullptr);
  }
}

TEST_F(soft_pixel, draw_area_is_clamped_per_edge) {
  soft_set_draw_area(-5, 600, 2000, -1);
  i32 l, t, r, b;
  soft_get_draw_area(&l, &t, &r, &b);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(t, 511);
  EXPECT_EQ(r, 1023);
  EXPECT_EQ(b, 0);
}

TEST_F(soft_pixel, texture_window) {
  soft_set_texture_window(0xFFFFF);
  EXPECT_EQ(soft_state.win_mask_x, 31);
  EXPECT_EQ(soft_state.win_mask_y, 31);
  EXPECT_EQ(soft_state.win_off_x, 31);
  EXPECT_EQ(soft_state.win_off_y, 31);
  const i32 page = 2 << 7;  // 15-bit, page 0
  gpu_vram.px[248][248] = 0x1234;
  gpu_vram.px[248][200] = 0x4321;
  EXPECT_EQ(soft_fetch_texel(200, 200, page, 0, 0), 0x1234);
}

TEST_F(soft_pixel, clut_fetch_by_depth) {
  // Page x 1 (64), page y 0; CLUT at (32, 480).
  gpu_vram.px[3][64 + 1] = 0x00A0;  // u 4..7: nibbles 0, A, 0, 0 -> u 5 gives A
  for (int i = 0; i < 256; i++) gpu_vram.px[480][32 + i] = (u16)(0x100 + i);
  EXPECT_EQ(soft_fetch_texel(5, 3, 1 | (0 << 7), 32, 480), 0x100 + 0xA);
  gpu_vram.px[3][64 + 2] = 0x7F12;  // 8-bit: u 5 is the high byte of word 2
  EXPECT_EQ(soft_fetch_texel(5, 3, 1 | (1 << 7), 32, 480), 0x100 + 0x7F);
  EXPECT_EQ(soft_fetch_texel(4, 3, 1 | (1 << 7), 32, 480), 0x100 + 0x12);
  gpu_vram.px[256 + 3][64 + 5] = 0x5555;  // 15-bit, page y 256
  EXPECT_EQ(soft_fetch_texel(5, 3, 1 | 16 | (2 << 7), 0, 0), 0x5555);
  EXPECT_EQ(soft_fetch_texel(5, 3, 1 | 16 | (3 << 7), 0, 0), 0x5555);
}

TEST_F(soft_pixel, blend_modes) {
  struct row { int mode, back, front, out; } rows[] = {
      {0, 10, 21, 15}, {1, 20, 20, 31}, {2, 3, 10, 0}, {2, 10, 3, 7}, {3, 30, 8, 31}, {3, 4, 9, 6}};
  for (const row& r : rows) {
    const u16 out = soft_blend(rgb(r.back, r.back, r.back) | 0x8000, rgb(r.front, 0, r.front), r.mode);
    EXPECT_EQ(out & 31, r.out) << r.mode;
    EXPECT_EQ(out & 0x8000, 0);
  }
}

// One textured pixel through the 1x1 textured rectangle.
static u16 plot_texel(u16 texel, u16 back) {
  gpu_vram.px[0][0] = texel;
  gpu_vram.px[100][100] = back;
  soft_draw_textured_rect(100, 100, 1, 1, 0, 0, 0, 0, 2 << 7);
  return gpu_vram.px[100][100];
}

TEST_F(soft_pixel, modulation) {
  soft_set_texture_modulation(255, 255, 255, 0);
  EXPECT_EQ(soft_state.mod_r, 31);
  EXPECT_EQ(plot_texel(rgb(10, 20, 1), 0) & 0x7FFF, rgb(19, 31, 1));
  soft_set_texture_modulation(128, 128, 128, 0);  // neutral
  EXPECT_EQ(plot_texel(rgb(10, 20, 1), 0), rgb(10, 20, 1));
  soft_set_texture_modulation(0, 0, 0, 1);  // raw ignores the colour
  EXPECT_EQ(plot_texel(rgb(10, 20, 1), 0), rgb(10, 20, 1));
}

// A shaded textured triangle multiplies by its 8-bit shade: a shade ramp
// over a constant texel gives every level in its range (with the shade cut
// to 5 bits first, green 20 over shades 96..160 skipped 19 and 24).
TEST_F(soft_pixel, shaded_texture_keeps_the_eight_bit_shade) {
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) gpu_vram.px[y][512 + x] = rgb(0, 20, 0);
  const i32 page = 8 | (2 << 7);  // 15-bit texels at x 512
  const u32 lo = 96u << 8, hi = 160u << 8;
  soft_draw_textured_shaded_triangle(0, 100, 0, 0, lo, 256, 100, 0, 0, hi, 0, 140, 0, 0, lo, 0, 0,
                                     page, 0);
  bool seen[32] = {};
  int lowest = 31, highest = 0;
  for (int x = 0; x < 256; x++) {
    const u16 c = px(x, 101);
    if (c == 0) continue;
    const int g = (c >> 5) & 31;
    seen[g] = true;
    lowest = std::min(lowest, g);
    highest = std::max(highest, g);
  }
  // The first pixel takes its row's left edge level, 96 (the row steps
  // from it in 8.8).
  EXPECT_EQ(lowest, (20 * 96) >> 7);
  EXPECT_GE(highest, 24);
  for (int g = lowest; g <= highest; g++) EXPECT_TRUE(seen[g]) << g;
}

TEST_F(soft_pixel, texel_bit_15_is_stored_and_selects_blending) {
  soft_set_texture_modulation(128, 128, 128, 0);
  soft_set_blend_mode(1, 1);
  EXPECT_EQ(plot_texel(0x8000, rgb(5, 5, 5)), 0x8000 | rgb(5, 5, 5));  // drawn, blended
  EXPECT_EQ(plot_texel(rgb(1, 1, 1), rgb(5, 5, 5)), rgb(1, 1, 1));    // opaque texel
  EXPECT_EQ(plot_texel(0x0000, rgb(5, 5, 5)), rgb(5, 5, 5));          // never drawn
  soft_set_blend_mode(0, 1);
  // With the set-mask flag off, a texel with bit 15 set is stored with bit 15 set.
  EXPECT_EQ(plot_texel(0x8000 | rgb(2, 3, 4), 0), 0x8000 | rgb(2, 3, 4));
  soft_set_mask_bits(1, 0);
  EXPECT_EQ(plot_texel(rgb(2, 3, 4), 0), 0x8000 | rgb(2, 3, 4));
  soft_set_mask_bits(0, 1);
  EXPECT_EQ(plot_texel(rgb(2, 3, 4), 0x8000), 0x8000);  // masked target kept
}

TEST_F(soft_pixel, flat_write_mask_rules) {
  soft_set_mask_bits(0, 1);
  gpu_vram.px[5][5] = 0x8001;
  soft_draw_flat_rect(5, 5, 2, 1, 0x1F);
  EXPECT_EQ(gpu_vram.px[5][5], 0x8001);
  EXPECT_EQ(gpu_vram.px[5][6], 0x1F);
  soft_set_mask_bits(1, 0);
  soft_set_blend_mode(1, 0);
  soft_draw_flat_rect(6, 5, 1, 1, 0x1F);
  EXPECT_EQ(gpu_vram.px[5][6], 0x801F);
}

TEST_F(soft_pixel, filtered_sampling_skips_transparent_neighbours) {
  const i32 page = 2 << 7;
  gpu_vram.px[0][0] = rgb(20, 20, 20);
  gpu_vram.px[0][1] = 0;  // transparent neighbour
  gpu_vram.px[1][0] = rgb(20, 20, 20);
  gpu_vram.px[1][1] = rgb(20, 20, 20);
  // Halfway between texel 0 and 1 in u, a quarter in v.
  const u16 s = soft_sample_filtered(0.99f, 0.75f, page, 0, 0);
  EXPECT_EQ(s & 31, 20);
  // A transparent base gives 0.
  EXPECT_EQ(soft_sample_filtered(1.5f, 0.5f, page, 0, 0), 0);
  EXPECT_FLOAT_EQ(soft_filter_offset(1), 0.484375f);
  EXPECT_FLOAT_EQ(soft_filter_offset(0), 0.484375f);
}

TEST_F(soft_pixel, plain_mode_counts_w_but_keeps_the_flag_clear) {
  soft_set_plain_mode(1);
  const u32 before = soft_vertex_w_activations();
  soft_set_vertex_w(1, 1, 1, 1);
  EXPECT_EQ(soft_vertex_w_activations(), before + 1);
  EXPECT_EQ(soft_state.w_once, 0);
  soft_set_plain_mode(0);
  soft_set_vertex_w(1, 1, 1, 1);
  EXPECT_EQ(soft_state.w_once, 1);
}

TEST_F(soft_pixel, filter_flags_follow_plain_mode) {
  EXPECT_EQ(soft_set_texture_filter(5), 1);
  EXPECT_EQ(soft_get_texture_filter(), 1);
  EXPECT_EQ(soft_set_plain_mode(1), 0);
  EXPECT_EQ(soft_get_texture_filter(), 0);
  EXPECT_EQ(soft_set_plain_mode(0), 1);
}

TEST_F(soft_pixel, init_resets_state_but_not_scale) {
  soft_set_scale(2);
  soft_set_blend_mode(1, 3);
  soft_set_texture_window(0x3FF);
  soft_init(&gpu_vram);
  EXPECT_EQ(soft_state.semi, 0);
  EXPECT_EQ(soft_state.win_mask_x, 0);
  EXPECT_EQ(soft_state.mod_g, 16);
  EXPECT_EQ(soft_state.area_right, 1023);
  EXPECT_EQ(soft_get_scale(), 2);
}
