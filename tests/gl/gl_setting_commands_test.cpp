// The OpenGL setting commands: the bloom switch and its debug form, the
// clamps of dithering, aspect, scanlines, FMV filter and post gamma, the
// wide fit to the GPU limit, the largest scale the limits allow, the
// flush-site copy, and on an OpenGL renderer the flushes of the draw
// settings and the bounds of the scaled read-back.
#include "gl/gl_setting_commands.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <vector>

#include "gl/draw/gl_batch.h"
#include "gl/present/present_fit.h"
#include "gl/present/present_state.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/env_switch_set.h"

// Feeds each setter values inside and outside its range and checks what was kept through a getter,
// a return value or a global. The settings outlive a single test, so several cases end by putting
// back a neutral value or an empty table. The plain cases set up no renderer. The fixture cases at
// the end need one, because they queue triangles and read pixels back.
TEST(gl_settings, bloom_takes_the_environment_and_clamps) {
  switch_setenv("PSX_BLOOM", "3", 1);
  set_bloom(0.5f);
  EXPECT_FLOAT_EQ(gl_bloom_strength_get(), 2.0f);
  switch_setenv("PSX_BLOOM", "", 1);
  set_bloom(0.5f);
  EXPECT_FLOAT_EQ(gl_bloom_strength_get(), 0.5f);
  switch_unsetenv("PSX_BLOOM");
  set_bloom(-1.0f);
  EXPECT_FLOAT_EQ(gl_bloom_strength_get(), 0.0f);
  // NaN compares false with both bounds, so a plain range test could let it through; it has to end
  // as 0.
  set_bloom(NAN);
  EXPECT_FLOAT_EQ(gl_bloom_strength_get(), 0.0f);
  // The return value tells whether bloom is on, not the strength stored.
  EXPECT_EQ(set_bloom(1.0f), 1);
  EXPECT_EQ(set_bloom(0.0f), 0);
}

TEST(gl_settings, bloom_debug_keeps_an_out_of_range_strength) {
  set_bloom(1.0f);
  bloom_debug_stats st{};
  // 2.5 is above the limit of 2 and is ignored, not clamped as set_bloom would do. The threshold
  // in the same call is still taken, so each argument is judged on its own.
  bloom_debug(2.5f, 0.7f, 0, &st);
  EXPECT_FLOAT_EQ(st.strength, 1.0f);
  EXPECT_FLOAT_EQ(st.threshold, 0.7f);
  EXPECT_EQ(st.timed, 0u);
  bloom_debug(0.25f, -1.0f, 0, nullptr);
  EXPECT_FLOAT_EQ(gl_bloom_strength_get(), 0.25f);
  EXPECT_FLOAT_EQ(gl_bloom_threshold_get(), 0.7f);
  // Zero is a valid strength here and is stored; it does not mean "keep the old one".
  bloom_debug(0.0f, 0.55f, 0, &st);
  EXPECT_FLOAT_EQ(st.strength, 0.0f);
}

TEST(gl_settings, clamps_of_the_small_settings) {
  // Only 1 and 2 are kept. Everything else becomes 0, so 3 and 5 do not fall to the nearest valid
  // mode.
  const struct {
    i32 in, stored;
  } dither[] = {{5, 0}, {1, 1}, {2, 2}, {-1, 0}, {0, 0}, {3, 0}};
  for (const auto& c : dither) {
    gl_dithering(c.in);
    EXPECT_EQ(gl_dithering_get(), c.stored) << c.in;
  }
  // One bad term rejects the whole pair: 16:0 becomes 4:3, and the return value is the width that
  // was stored.
  EXPECT_EQ(set_display_aspect(16, 0), 4);
  EXPECT_EQ(present_display_aspect.w, 4);
  EXPECT_EQ(present_display_aspect.h, 3);
  EXPECT_EQ(set_display_aspect(16, 9), 16);
  EXPECT_EQ(present_display_aspect.h, 9);
  EXPECT_EQ(set_display_aspect(-16, 9), 4);
  // Anisotropy is held to 1 through 16, so 40 gives 16 and the 0 below gives 1.
  gl_texture_lod(1, 40);
  EXPECT_EQ(gl_texture_lod_get(), 1);
  EXPECT_EQ(gl_texture_aniso_get(), 16);
  gl_texture_lod(0, 0);
  EXPECT_EQ(gl_texture_aniso_get(), 1);
  float strength = 0;
  EXPECT_EQ(set_scanlines(7, 1.5f), 1);
  EXPECT_EQ(gl_scanlines_get(&strength), 1);
  EXPECT_FLOAT_EQ(strength, 1.0f);
  set_scanlines(0, -2.0f);
  EXPECT_EQ(gl_scanlines_get(nullptr), 0);
  gl_scanlines_get(&strength);
  EXPECT_FLOAT_EQ(strength, 0.0f);
  set_fmv_filter(2);
  // An unknown filter leaves the earlier 2 in place, unlike the scanline mode, where 7 turned into
  // 1.
  set_fmv_filter(4);
  EXPECT_EQ(gl_fmv_filter_get(), 2);
  EXPECT_EQ(gl_fmv_chroma(9), 1);
  EXPECT_EQ(present_d24(5), 1);
  EXPECT_EQ(present_d24(0), 0);
  set_display_aspect(4, 3);
}

TEST(gl_settings, post_gamma_snaps_clamps_and_invalidates) {
  // Values very near 1 snap to it: 1.004 and 0.996 do, 1.006 does not. Finite values are held to
  // 0.5 through 3, while NaN and infinity give 1 instead of a limit.
  const struct {
    float in, stored;
  } cases[] = {{1.004f, 1.0f}, {NAN, 1.0f}, {INFINITY, 1.0f}, {0.1f, 0.5f},
               {9.0f, 3.0f},   {2.2f, 2.2f}, {0.996f, 1.0f},  {1.006f, 1.006f}};
  for (const auto& c : cases) {
    set_post_gamma(c.in);
    EXPECT_FLOAT_EQ(gl_post_gamma_get(), c.stored) << c.in;
  }
  set_post_gamma(1.0f);
  // Cleared by hand so that the counts below can come only from the calls that follow.
  present_state.forced_redraw = 0;
  set_post_gamma(1.0f);  // unchanged: the caches stay
  EXPECT_EQ(present_state.forced_redraw, 0);
  set_post_gamma(1.5f);
  EXPECT_EQ(present_state.forced_redraw, 2);
  set_post_gamma(1.0f);
}

TEST(gl_settings, wide_fit_keeps_the_surface_within_the_limit) {
  // Worked row: 320 wide at 21:9 needs 320 x (21 x 3) / (9 x 4) = 560, but 4096 / 8 allows 512.
  // The width becomes 511, and 511 x 4 : 320 x 3 reduces to 511:240.
  const struct {
    u32 width;
    i32 max_dim, scale, num, den;
    i32 changed, out_num, out_den;
  } cases[] = {
      {320, 4096, 8, 16, 9, 0, 16, 9},    // 426 <= 512
      {320, 4096, 8, 21, 9, 1, 511, 240}, // 560 > 512
      {320, 4096, 10, 16, 9, 1, 4, 3},    // 512 x 10 > 4096: widest 1
      {320, 4096, 10, 21, 9, 1, 4, 3},
      {320, 16384, 8, 21, 9, 0, 21, 9},
      {640, 4096, 8, 16, 9, 1, 4, 3},     // widest 512 - 1 <= 640
      {320, 4096, 0, 21, 9, 0, 21, 9},    // scale below 1 counts as 1
  };
  for (const auto& c : cases) {
    i32 num = c.num, den = c.den;
    EXPECT_EQ(gl_fit_wide_aspect_for(c.width, c.max_dim, c.scale, &num, &den), c.changed)
        << c.width << " " << c.max_dim << " " << c.scale << " " << c.num << ":" << c.den;
    EXPECT_EQ(num, c.out_num);
    EXPECT_EQ(den, c.out_den);
  }
}

TEST(gl_settings, largest_scale_the_limits_allow) {
  // A zero limit or budget means unlimited, leaving the cap of 32. Memory grows with the square of
  // the scale: 7 needs 196 MiB and fits in 255, 8 needs 256 and does not. A limit of 300 is below
  // 512, yet the result never drops under 1.
  const struct {
    i32 max_dim;
    u64 budget;
    i32 scale;
  } cases[] = {
      {0, 0, 32},
      {0, 4ull << 30, 32},
      {0, 256ull << 20, 8},      // 8^2 x 4 MiB = 256 MiB
      {0, 255ull << 20, 7},
      {8192, 0, 16},             // 1024 x 8 fits, then the windows reach 8192 / 512
      {16384, 2048ull << 20, 32},
      {4096, 64ull << 20, 8},    // budget allows 4, windows reach 8
      {32768, 0, 32},
      {300, 0, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gl_max_scale_for(c.max_dim, c.budget), c.scale) << c.max_dim << " " << c.budget;
}

TEST(gl_settings, batch_sites_copy_the_occupied_slots) {
  // Starts from an empty table, since slots filled by other tests would change the number
  // returned.
  gl_flush_stats_untextured = gl_flush_table{};
  gl_flush_stats_count(&gl_flush_stats_untextured, 5);
  gl_flush_stats_count(&gl_flush_stats_untextured, 5);
  gl_flush_stats_count(&gl_flush_stats_untextured, 133);  // probes on from slot 5
  gl_flush_stats_count(&gl_flush_stats_untextured, 3);
  u32 ids[4];
  u64 counts[4];
  // Sites come out in slot order, not in the order counted: 3 was counted last but is listed
  // first.
  ASSERT_EQ(gl_batch_sites(1, ids, counts, 4), 3);
  EXPECT_EQ(ids[0], 3u);
  EXPECT_EQ(ids[1], 5u);
  EXPECT_EQ(counts[1], 2u);
  EXPECT_EQ(ids[2], 133u);
  // With room for two, the result is the number copied, not the three occupied.
  EXPECT_EQ(gl_batch_sites(1, ids, counts, 2), 2);
  gl_flush_stats_untextured = gl_flush_table{};
}

TEST(gl_settings, scale_info_without_a_renderer) {
  gl_scale_info_record r{};
  EXPECT_EQ(gl_scale_info(nullptr), 0);
  EXPECT_EQ(gl_scale_info(&r), gl_rs.gl_active ? 1 : 0);
  EXPECT_EQ(r.effective_scale, 0);
  EXPECT_EQ(r.fbo_w, 0);
  EXPECT_EQ(r.alloc_scale, 0);
}

class GlSettingsOnRenderer : public tw_test::GlRendererOnVram {};

TEST_F(GlSettingsOnRenderer, draw_settings_flush_queued_primitives_under_their_site) {
  const i32 xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
  const u16 cs[3] = {0x7FFF, 0x7FFF, 0x7FFF};
  gl_dithering(0);
  gl_queue_primitive(GL_PRIM_TRIANGLES, xs, ys, cs, 3, -1);
  const u64 before = gl_flush_stats_get(&gl_flush_stats_untextured, 5232);
  gl_dithering(0);  // unchanged: nothing flushed
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_untextured, 5232), before);
  // A real change draws the waiting triangle out first, so it keeps the setting it was queued
  // under.
  gl_dithering(2);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_untextured, 5232), before + 1);
  EXPECT_EQ(gl_ub.count, 0);
  // The dithering change emptied the queue, so the next setter needs a new triangle to flush.
  gl_queue_primitive(GL_PRIM_TRIANGLES, xs, ys, cs, 3, -1);
  gl_accurate_blending(1);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_untextured, 5209), 1u);
  EXPECT_EQ(gl_accurate_blending_get(), 1);
  gl_accurate_blending(0);
  gl_dithering(0);
}

TEST_F(GlSettingsOnRenderer, scaled_read_back_bounds) {
  std::vector<u8> px(64 * 4 * 4);
  i32 w = 0, h = 0;
  // 1020 + 4 ends exactly at the 1024 edge and is allowed; the result is the pixel count, 4 x 4.
  // The stride is in bytes, the capacity in pixels.
  EXPECT_EQ(gl_read_scaled_rect(1020, 0, 4, 4, px.data(), 16, 16, &w, &h), 16);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  for (size_t i = 3; i < 64; i += 4) EXPECT_EQ(px[i], 255);
  EXPECT_EQ(gl_read_scaled_rect(1021, 0, 4, 4, px.data(), 16, 16, &w, &h), 0);
  // 508 + 5 passes row 512. The capacity of 64 is ample for 20 pixels, so only the bound can
  // refuse this.
  EXPECT_EQ(gl_read_scaled_rect(0, 508, 4, 5, px.data(), 16, 64, &w, &h), 0);
  EXPECT_EQ(gl_read_scaled_rect(0, 0, 4, 4, px.data(), 14, 16, &w, &h), 0);  // stride
  EXPECT_EQ(gl_read_scaled_rect(0, 0, 4, 4, px.data(), 16, 15, &w, &h), 0);  // capacity
  EXPECT_EQ(gl_read_scaled_rect(-1, 0, 4, 4, px.data(), 16, 16, &w, &h), 0);
  gl_scale_info_record r{};
  EXPECT_EQ(gl_scale_info(&r), 1);
  EXPECT_EQ(r.effective_scale, 1);
  EXPECT_EQ(r.fbo_w, 1024);
  EXPECT_EQ(r.fbo_h, 512);
}
