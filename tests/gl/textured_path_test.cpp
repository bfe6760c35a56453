// The textured path's rules: texel limits with the gradient adjustment, the
// filter value, the blend key and draw-alone bit, the state-key reasons
// with the full batch, the PGXP depth helpers, the replacement cache's
// limits and least-recently-used eviction, the projected-oversize clip
// and fan, and what a triangle samples while a texture bank is active.
#include "gl/draw/textured_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gl/draw/gl_batch.h"
#include "gl/draw/gl_direct.h"
#include "gl/draw/gl_direct_table.h"
#include "gl/draw/gl_pgxp_depth.h"
#include "gl/gl_services.h"
#include "gl/draw/gl_vram_track.h"
#include "hdtex/hd_services.h"
#include "gl/gl_setting_commands.h"
#include "gl/draw/gl_texture_banks.h"
#include "gpu/renderer.h"
#include "tests/gl/gl_fixture.h"
#include "tests/support/model_lines.h"

TEST(textured_limits, affine_gradient_adjusts_the_box) {
  // u = 10, 20, 20 along x: a positive gradient lowers the top.
  {
    const i32 x[3] = {0, 10, 10}, y[3] = {0, 0, 10};
    i32 u[3] = {10, 20, 20}, v[3] = {5, 5, 15};
    const uv_limits l = textured_uv_limits(x, y, u, v, false);
    EXPECT_EQ(l.u_min, 10);
    EXPECT_EQ(l.u_max, 19);
    EXPECT_EQ(u[0], 10);
    EXPECT_EQ(u[1], 20);
  }
  // The same texels mirrored: a negative gradient raises the bottom and
  // moves the vertices' u by one.
  {
    const i32 x[3] = {10, 0, 0}, y[3] = {0, 0, 10};
    i32 u[3] = {10, 20, 20}, v[3] = {5, 5, 15};
    const uv_limits l = textured_uv_limits(x, y, u, v, false);
    EXPECT_EQ(l.u_min, 11);
    EXPECT_EQ(l.u_max, 20);
    EXPECT_EQ(u[0], 11);
    EXPECT_EQ(u[1], 21);
    EXPECT_EQ(u[2], 21);
  }
}

TEST(textured_limits, table_of_boxes) {
  const struct {
    i32 x[3], y[3], u[3], v[3];
    bool perspective;
    uv_limits want;
  } cases[] = {
      // 250..260 crosses a page row: the whole 0..255.
      {{0, 10, 0}, {0, 0, 10}, {250, 260, 250}, {0, 0, 0}, true, {0, 0, 255, 0}},
      {{0, 10, 0}, {0, 0, 10}, {250, 260, 250}, {0, 0, 0}, false, {0, 0, 255, 0}},
      // Perspective: the plain range.
      {{0, 10, 10}, {0, 0, 10}, {10, 20, 20}, {0, 0, 10}, true, {10, 0, 20, 10}},
      // A degenerate triangle: the plain range.
      {{0, 5, 10}, {0, 5, 10}, {10, 20, 30}, {1, 2, 3}, false, {10, 1, 30, 3}},
      // Both gradients non-zero on an axis: no adjustment there.
      {{0, 10, 0}, {0, 0, 10}, {0, 10, 10}, {0, 0, 10}, false, {0, 0, 10, 9}},
      // Above 255 inside one row: masked.
      {{0, 10, 0}, {0, 0, 10}, {300, 300, 300}, {256, 256, 256}, false, {44, 0, 44, 0}},
      // min == max keeps both ends.
      {{0, 10, 0}, {0, 0, 10}, {7, 7, 7}, {3, 3, 3}, false, {7, 3, 7, 3}},
  };
  int i = 0;
  for (const auto& c : cases) {
    i32 u[3] = {c.u[0], c.u[1], c.u[2]}, v[3] = {c.v[0], c.v[1], c.v[2]};
    const uv_limits l = textured_uv_limits(c.x, c.y, u, v, c.perspective);
    EXPECT_EQ(l.u_min, c.want.u_min) << i;
    EXPECT_EQ(l.v_min, c.want.v_min) << i;
    EXPECT_EQ(l.u_max, c.want.u_max) << i;
    EXPECT_EQ(l.v_max, c.want.v_max) << i;
    ++i;
  }
}

TEST(textured_state, filter_value_and_blend_key) {
  EXPECT_EQ(textured_filter_value(true, 1, false, true), 0);
  EXPECT_EQ(textured_filter_value(false, 2, true, true), 0);
  EXPECT_EQ(textured_filter_value(false, 2, false, false), 2);
  EXPECT_EQ(textured_filter_value(false, 1, false, true), 17);
  EXPECT_EQ(textured_filter_value(false, 1, true, true), 1);
  EXPECT_EQ(textured_filter_value(false, 7, true, false), 7);  // passed on unchanged

  const struct {
    i32 semi;
    bool check, lookup, bank;
    i32 key;
    u8 alone;
  } cases[] = {
      {-1, false, false, false, -1, 0},
      {0, false, false, true, 4, 1},    // mode 0 without slot lookup: drawn alone
      {0, false, true, true, 4, 0},     // shared through the slot lookup of a bank
      {0, false, true, false, 4, 1},    // no bank: nothing to share through
      {2, false, true, true, 2, 1},     // mode 2 keeps its mode and is drawn alone
      {1, true, true, true, 1, 1},      // check-mask keeps the mode
      {3, false, true, true, 4, 0},
      {3, false, true, false, 4, 1},
  };
  for (const auto& c : cases) {
    const gl_blend_key k = gl_blend_key_pack(c.semi, c.check, c.lookup, c.bank);
    EXPECT_EQ(k.key, c.key) << c.semi << c.check << c.lookup << c.bank;
    EXPECT_EQ(k.draw_alone, c.alone) << c.semi << c.check << c.lookup << c.bank;
  }
}

TEST(textured_state, first_difference_is_the_reason) {
  const textured_state_key base{0, 0, 0, -1, 0, 1, 0, 0x12345, 0, 0};
  struct variant {
    void (*change)(textured_state_key&);
    bool check_mask, batching, post_chain;
    i32 reason;
  };
  const variant cases[] = {
      {[](textured_state_key&) {}, false, false, false, -1},
      {[](textured_state_key& k) { k.bank = 1; }, false, false, false, TEXTURED_REASON_SOURCE},
      {[](textured_state_key& k) { k.replacement = 9; }, false, false, false, TEXTURED_REASON_SOURCE},
      {[](textured_state_key& k) { k.bank_texture = 5; }, false, false, false, TEXTURED_REASON_SOURCE},
      {[](textured_state_key& k) { k.blend_key = 4; }, false, false, false, TEXTURED_REASON_BLEND},
      {[](textured_state_key& k) { k.set_mask = 1; }, false, false, false, TEXTURED_REASON_SET_MASK},
      {[](textured_state_key& k) { k.filter = 2; }, false, false, false, -1},
      {[](textured_state_key& k) { k.filter = 2; }, true, false, false, TEXTURED_REASON_FILTER},
      {[](textured_state_key& k) { k.wide_class = 2; }, false, false, false, TEXTURED_REASON_WIDE},
      {[](textured_state_key& k) { k.texture_window = 1; }, false, false, false, TEXTURED_REASON_WINDOW},
      {[](textured_state_key& k) { k.texture_window = 1; }, false, true, false, -1},
      {[](textured_state_key& k) { k.texture_window = 1; }, true, true, false, TEXTURED_REASON_WINDOW},
      {[](textured_state_key& k) { k.pgxp_depth = 1; }, false, false, false, TEXTURED_REASON_DEPTH},
      {[](textured_state_key& k) { k.bloom_3d = 1; }, false, false, false, -1},
      {[](textured_state_key& k) { k.bloom_3d = 1; }, false, false, true, TEXTURED_REASON_DEPTH},
      {[](textured_state_key& k) { k.blend_key = 4, k.wide_class = 1; }, false, false, false,
       TEXTURED_REASON_BLEND},
  };
  int i = 0;
  for (const variant& c : cases) {
    textured_state_key t = base;
    c.change(t);
    EXPECT_EQ(textured_key_reason(base, t, false, c.check_mask, c.batching, c.post_chain), c.reason)
        << i++;
  }
  EXPECT_EQ(textured_key_reason(base, base, true, false, false, false), TEXTURED_REASON_SOURCE);
  // 8,187 vertices take one more triangle; 8,188 are flushed first.
  EXPECT_LT(8187, TEXTURED_BATCH_FULL);
  EXPECT_EQ(TEXTURED_BATCH_FULL, 8188);
  EXPECT_LE(TEXTURED_BATCH_FULL - 1 + 3, 8190);
}

TEST(textured_pgxp, depth_threshold_seams_and_alpha) {
  unsetenv("PSX_PGXP_DEPTH_NEAR");
  EXPECT_FLOAT_EQ(pgxp_depth_near_threshold(), 1024.0f);
  const float near[3] = {900, 2000, 3000}, far[3] = {1024, NAN, 5000}, none[3] = {NAN, NAN, NAN};
  EXPECT_FALSE(pgxp_depth_far_enough(near, 1024.0f));
  EXPECT_TRUE(pgxp_depth_far_enough(far, 1024.0f));
  EXPECT_FALSE(pgxp_depth_far_enough(none, 0.0f));
  // A near vertex is drawn without the depth flag but still carries -z.
  EXPECT_FLOAT_EQ(pgxp_vertex_alpha(900.0f, false, 1.0f), -900.0f);
  EXPECT_FLOAT_EQ(pgxp_vertex_alpha(900.0f, true, 1.0f), -66436.0f);
  EXPECT_FLOAT_EQ(pgxp_vertex_alpha(0.0f, true, 1.0f), 1.0f);
  EXPECT_FLOAT_EQ(pgxp_seam_width(1, 1), 0.0f);
  EXPECT_FLOAT_EQ(pgxp_seam_width(2, 1), 0.0f);
  EXPECT_FLOAT_EQ(pgxp_seam_width(2, 4), 0.5f);
  EXPECT_FLOAT_EQ(pgxp_seam_width(0, 4), 0.0f);
}

namespace {

std::vector<u32> g_released;
u32 g_next_texture = 100;
int g_evictions = 0, g_fills = 0, g_hits = 0, g_flushes = 0;
bool g_upload_fails = false;

const hd_gl_cache_ops k_ops = {
    [](const hd_gl_image*) -> u32 { return g_upload_fails ? 0 : g_next_texture++; },
    [](u32 t) { g_released.push_back(t); },
    [] { ++g_flushes; },
    [] { ++g_hits; },
    [](i32 evicted) { evicted ? ++g_evictions : ++g_fills; },
};

hd_gl_image image_of(u32 w, u32 h) {
  static const u8 pixel[4] = {1, 2, 3, 4};
  return hd_gl_image{pixel, w, h, 16, 16, w * 4};
}

void reset_counters() {
  g_released.clear();
  g_evictions = g_fills = g_hits = g_flushes = 0;
  g_upload_fails = false;
}

}  // namespace

TEST(textured_hd_cache, refuses_unusable_images) {
  reset_counters();
  auto c = std::make_unique<hd_gl_texture_cache>();
  hd_gl_image im = image_of(64, 64);
  im.stride += 4;  // padded rows
  EXPECT_EQ(hd_gl_cache_acquire(c.get(), 1, 1, &im, 4096, &k_ops), 0u);
  im = image_of(8192, 4);
  EXPECT_EQ(hd_gl_cache_acquire(c.get(), 1, 1, &im, 4096, &k_ops), 0u);  // wider than the limit
  im = image_of(64, 64);
  im.native_w = 0;
  EXPECT_EQ(hd_gl_cache_acquire(c.get(), 1, 1, &im, 4096, &k_ops), 0u);
  im = image_of(8192, 4097);  // 128 MiB + one row
  EXPECT_EQ(hd_gl_cache_acquire(c.get(), 1, 1, &im, 16384, &k_ops), 0u);
  EXPECT_EQ(hd_gl_cache_acquire(c.get(), 1, 1, nullptr, 4096, &k_ops), 0u);
  g_upload_fails = true;
  im = image_of(64, 64);
  EXPECT_EQ(hd_gl_cache_acquire(c.get(), 1, 1, &im, 4096, &k_ops), 0u);
  EXPECT_EQ(c->total_bytes, 0u);
  EXPECT_EQ(g_fills, 0);
}

TEST(textured_hd_cache, hits_and_least_recently_used_eviction) {
  reset_counters();
  auto c = std::make_unique<hd_gl_texture_cache>();
  const hd_gl_image quarter = image_of(4096, 2048);  // 32 MiB each
  u32 tex[4];
  for (u64 k = 0; k < 4; ++k) tex[k] = hd_gl_cache_acquire(c.get(), 7, k, &quarter, 8192, &k_ops);
  EXPECT_EQ(c->total_bytes, HD_GL_CACHE_LIMIT);
  EXPECT_EQ(g_fills, 4);
  // Touch entry 0: entries 1 and 2 are now the oldest.
  EXPECT_EQ(hd_gl_cache_acquire(c.get(), 7, 0, nullptr, 8192, &k_ops), tex[0]);
  EXPECT_EQ(g_hits, 5);
  const hd_gl_image half = image_of(4096, 4096);  // 64 MiB
  const u32 big = hd_gl_cache_acquire(c.get(), 7, 99, &half, 8192, &k_ops);
  EXPECT_NE(big, 0u);
  EXPECT_EQ(g_released, (std::vector<u32>{tex[1], tex[2]}));
  EXPECT_EQ(g_evictions, 2);
  EXPECT_EQ(g_flushes, 2);
  EXPECT_EQ(c->total_bytes, HD_GL_CACHE_LIMIT);
  EXPECT_EQ(hd_gl_cache_acquire(c.get(), 7, 3, nullptr, 8192, &k_ops), tex[3]);
  // A full table of small entries evicts one for a new entry.
  auto d = std::make_unique<hd_gl_texture_cache>();
  reset_counters();
  const hd_gl_image tiny = image_of(4, 4);
  for (u64 k = 0; k < HD_GL_CACHE_ENTRIES; ++k)
    hd_gl_cache_acquire(d.get(), 1, k, &tiny, 8192, &k_ops);
  const u32 first = d->entries[0].texture;
  EXPECT_NE(hd_gl_cache_acquire(d.get(), 1, 1000, &tiny, 8192, &k_ops), 0u);
  EXPECT_EQ(g_released, std::vector<u32>{first});
  hd_gl_cache_clear(d.get(), &k_ops);
  EXPECT_EQ(d->total_bytes, 0u);
  EXPECT_EQ(g_released.size(), 1u + HD_GL_CACHE_ENTRIES);
}

namespace {

std::vector<textured_triangle> g_tris;
void collect(const textured_triangle& t, void*) { g_tris.push_back(t); }

oversize_area wide_area() { return oversize_area{0, 0, 319, 239, 0, 0, 0, 320}; }

}  // namespace

TEST(textured_oversize, behind_the_near_plane_draws_nothing) {
  g_tris.clear();
  projected_oversize_record r{};
  r.v[0] = {10, 10, 0.5, 0, 0, 1, 1, 1};
  r.v[1] = {20, 10, 0.9, 8, 0, 1, 1, 1};
  r.v[2] = {10, 20, 0.2, 0, 8, 1, 1, 1};
  EXPECT_EQ(projected_oversize_fan(r, wide_area(), collect, nullptr), 0);
  EXPECT_TRUE(g_tris.empty());
}

TEST(textured_oversize, five_vertex_clip_draws_three_triangles_from_the_first) {
  g_tris.clear();
  // A triangle poking past the left and the top edge: two corners cut off.
  projected_oversize_record r{};
  r.v[0] = {-40, 100, 1, 0, 0, 1, 0.5, 0.25};
  r.v[1] = {100, -40, 1, 200, 0, 1, 0.5, 0.25};
  r.v[2] = {100, 100, 1, 200, 100, 1, 0.5, 0.25};
  r.texpage = 0x12345;
  r.perspective = 1;
  double l, rt, t, b;
  projected_oversize_bounds(wide_area(), &l, &rt, &t, &b);
  EXPECT_EQ(l, -1.0);
  EXPECT_EQ(rt, 321.0);
  EXPECT_EQ(t, -1.0);
  EXPECT_EQ(b, 240.0);
  oversize_vertex poly[8];
  ASSERT_EQ(projected_oversize_clip(r.v, 3, l, rt, t, b, poly), 5);
  ASSERT_EQ(projected_oversize_fan(r, wide_area(), collect, nullptr), 3);
  ASSERT_EQ(g_tris.size(), 3u);
  for (const textured_triangle& tri : g_tris) {
    EXPECT_EQ(tri.sx[0], g_tris[0].sx[0]);
    EXPECT_EQ(tri.sy[0], g_tris[0].sy[0]);
    EXPECT_TRUE(tri.subpixel && tri.perspective && tri.projected && tri.has_limits);
    // The limits are the plain range of the unclipped texels.
    EXPECT_EQ(tri.limits.u_min, 0);
    EXPECT_EQ(tri.limits.u_max, 200);
    EXPECT_EQ(tri.limits.v_max, 100);
    EXPECT_EQ(tri.texpage, 0x2345u);
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(tri.sx[i], -1.0f);
      EXPECT_GE(tri.sy[i], -1.0f);
      EXPECT_FLOAT_EQ(tri.q[i], 1.0f);
      EXPECT_EQ(tri.x[i], static_cast<i32>(std::floor(tri.sx[i])));
      EXPECT_FLOAT_EQ(tri.colour[i][1], 0.5f);
    }
  }
  // Interpolation carries u with x on the cut edge: at x = -1 on edge 0-2.
  bool found = false;
  for (const oversize_vertex& p : poly)
    if (std::fabs(p.x + 1.0) < 1e-9 && std::fabs(p.y - 100.0) < 1e-9) {
      EXPECT_NEAR(p.u, 200.0 * 39.0 / 140.0, 1e-9);
      found = true;
    }
  EXPECT_TRUE(found);
}

TEST(textured_oversize, homogeneous_positions_divide_by_w) {
  g_tris.clear();
  projected_oversize_record r{};
  r.v[0] = {20, 20, 2, 0, 0, 1, 1, 1};
  r.v[1] = {60, 20, 2, 10.7, 0, 1, 1, 1};
  r.v[2] = {20, 61, 2, 0, 20.9, 1, 1, 1};
  ASSERT_EQ(projected_oversize_fan(r, wide_area(), collect, nullptr), 1);
  // Each of the five planes walks the edges from each vertex to the next,
  // so an untouched triangle comes back turned by five places: v2, v0, v1.
  const textured_triangle& t = g_tris[0];
  EXPECT_EQ(t.x[0], 10);
  EXPECT_EQ(t.y[0], 30);  // floor(30.5)
  EXPECT_FLOAT_EQ(t.sy[0], 30.5f);
  EXPECT_EQ(t.x[1], 10);
  EXPECT_EQ(t.x[2], 30);
  EXPECT_FLOAT_EQ(t.q[0], 0.5f);
  EXPECT_EQ(t.u[2], 10);  // truncated
  EXPECT_FLOAT_EQ(t.pu[2], 10.7f);
  EXPECT_EQ(t.v[0], 20);
  EXPECT_EQ(t.limits.u_max, 10);
  EXPECT_EQ(t.limits.v_max, 20);
}

class TexturedBatchOnRenderer : public tw_test::GlRendererOnVram {
 protected:
  void TearDown() override {
    gl_texture_banks_release();
    texture_bank_source = nullptr;
    tw_test::GlRendererOnVram::TearDown();
  }
  // Selects bank 3, a 4 x 4 image.
  static void select_small_bank() {
    texture_bank_source = [](u32 index, const u16** pixels, i32* w, i32* h) {
      static const u16 words[16] = {};
      if ((index & 0xFFFF) != 3) return 0;
      *pixels = words, *w = 4, *h = 4;
      return 1;
    };
    ASSERT_EQ(select_texture_bank(3), 1);
  }
};

// A 4 x 4 opaque textured triangle at the origin.
static void small_triangle(gl_textured_vertex tri[3]) {
  for (int i = 0; i < 3; ++i) {
    tri[i] = gl_textured_vertex{};
    tri[i].x = static_cast<float>(i * 4);
    tri[i].y = static_cast<float>(i == 2 ? 4 : 0);
    tri[i].a = 1.0f;
  }
}

TEST_F(TexturedBatchOnRenderer, full_batch_and_state_changes_count_their_reasons) {
  gl_flush_batches(0, 0);
  select_small_bank();  // the slot lookups below share draws of a bank
  for (u64& r : textured_flush_reasons) r = 0;
  gl_flush_stats_textured = gl_flush_table{};
  gl_textured_vertex tri[3];
  small_triangle(tri);
  for (int k = 0; k < 2729; ++k) gl_queue_textured_triangle(tri, -1, false);
  EXPECT_EQ(gl_tb.count, 8187);
  gl_queue_textured_triangle(tri, -1, false);  // 8,187 take one more
  EXPECT_EQ(gl_tb.count, 8190);
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_FULL], 0u);
  gl_queue_textured_triangle(tri, -1, false);  // a full batch goes first
  EXPECT_EQ(gl_tb.count, 3);
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_FULL], 1u);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_textured, TEXTURED_SITE_FULL), 1u);
  // Another blend key: mode 1 through the bank's guest slot lookup, which
  // shares the per-fragment key 4 and is not drawn alone.
  hd_slot_enable(1);
  gl_queue_textured_triangle(tri, 1, false);
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_BLEND], 1u);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_textured, TEXTURED_SITE_KEY), 1u);
  EXPECT_EQ(gl_tb.key.blend_key, 4);
  gl_queue_textured_triangle(tri, 3, false);  // mode 3 shares the key
  EXPECT_EQ(gl_tb.count, 6);
  hd_slot_enable(0);
  gl_flush_batches(0, 0);
}

// The state key's reasons in the queue: a semi-transparent triangle that
// cannot share a draw goes alone (mode 2 keeping its mode as the key), the
// texture window splits unless window batching is on, the filter only
// while check-mask is on, and the untextured batch draws first.
TEST_F(TexturedBatchOnRenderer, state_key_reasons_in_the_queue) {
  gl_flush_batches(0, 0);
  for (u64& r : textured_flush_reasons) r = 0;
  gl_flush_stats_textured = gl_flush_table{};
  gl_flush_stats_untextured = gl_flush_table{};
  gl_textured_vertex tri[3];
  small_triangle(tri);
  gl_queue_textured_triangle(tri, -1, false);
  EXPECT_EQ(gl_tb.key.blend_key, -1);
  gl_queue_textured_triangle(tri, 0, false);  // mode 0, no slot lookup: alone
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_SOURCE], 1u);
  EXPECT_EQ(gl_tb.count, 0) << "flushed right after it was queued";
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_textured, TEXTURED_SITE_ALONE), 1u);
  hd_slot_enable(1);
  gl_queue_textured_triangle(tri, 2, false);  // mode 2 keeps its mode, still alone
  EXPECT_EQ(gl_tb.count, 0);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_textured, TEXTURED_SITE_ALONE), 2u);
  hd_slot_enable(0);
  // Texture window: a reason of its own, none while window batching is on.
  gl_queue_textured_triangle(tri, -1, false);
  gl_textured_vertex win[3] = {tri[0], tri[1], tri[2]};
  for (gl_textured_vertex& v : win) v.twin = 33.0f;
  const int batching = texture_window_batching();
  set_texture_window_batching(0);
  gl_queue_textured_triangle(win, -1, false);
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_WINDOW], 1u);
  set_texture_window_batching(1);
  gl_queue_textured_triangle(tri, -1, false);
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_WINDOW], 1u);
  EXPECT_EQ(gl_tb.count, 6);
  set_texture_window_batching(batching);
  // Filter values split the batch only while check-mask is on.
  gl_textured_vertex soft_filter[3] = {tri[0], tri[1], tri[2]};
  for (gl_textured_vertex& v : soft_filter) v.filter = 1.0f;
  gl_queue_textured_triangle(soft_filter, -1, false);
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_FILTER], 0u);
  gl_rs.check_mask_bit = 1;
  gl_queue_textured_triangle(tri, -1, false);
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_FILTER], 1u);
  gl_rs.check_mask_bit = 0;
  // An untextured primitive before a textured triangle draws first.
  const i32 xs[3] = {0, 4, 0}, ys[3] = {0, 0, 4};
  const u16 cs[3] = {0x1F, 0x1F, 0x1F};
  gl_queue_primitive(GL_PRIM_TRIANGLES, xs, ys, cs, 3, -1);
  gl_queue_textured_triangle(tri, -1, false);
  EXPECT_EQ(gl_ub.count, 0);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_untextured, TEXTURED_SITE_BEFORE), 1u);
  gl_flush_batches(0, 0);
}

TEST_F(TexturedBatchOnRenderer, oversize_polygon_is_clipped_and_drawn_as_its_fan) {
  gl_flush_batches(0, 0);
  gl_rs.draw_area_left = 0, gl_rs.draw_area_top = 0;
  gl_rs.draw_area_right = 319, gl_rs.draw_area_bottom = 239;
  // A white 15-bit texture page at (256, 0).
  for (int y = 0; y < 256; ++y)
    for (int x = 256; x < 320; ++x) vram_->px[y][x] = 0x7FFF;
  gl_mark_vram_rect_dirty(256, 0, 319, 255);
  EXPECT_EQ(projected_oversize_enabled(), 0);  // native-wide rendering is off
  projected_oversize_record r{};
  r.v[0] = {-40, 100, 1, 0, 0, 0.5, 0.5, 0.5};
  r.v[1] = {100, -40, 1, 60, 0, 0.5, 0.5, 0.5};
  r.v[2] = {100, 100, 1, 60, 60, 0.5, 0.5, 0.5};
  r.texpage = (2u << 7) | 4u;
  r.raw = 1;
  r.semi = -1;
  EXPECT_EQ(projected_oversize(&r), 0);
  EXPECT_EQ(gl_tb.count, 9) << "five vertices left, three triangles";
  // Behind the near plane: nothing more.
  projected_oversize_record behind = r;
  for (oversize_vertex& v : behind.v) v.w = 0.5;
  projected_oversize(&behind);
  EXPECT_EQ(gl_tb.count, 9);
  std::vector<u16> words(1024 * 512);
  gl_read_vram_words(words.data());
  EXPECT_EQ(words[90 * 1024 + 50] & 0x7FFF, 0x7FFF) << "inside the polygon";
  EXPECT_EQ(words[10 * 1024 + 10], 0) << "outside the polygon";
  gl_rs.draw_area_right = 1023, gl_rs.draw_area_bottom = 511;
}

TEST_F(TexturedBatchOnRenderer, replacement_images_become_textures_and_evictions_flush_first) {
  clear_hd_texture_cache();
  std::vector<u8> rgba(64 * 64 * 4, 200);
  const hd_gl_image im{rgba.data(), 64, 64, 32, 32, 64 * 4};
  const u32 tex = hd_gl_cache_acquire(&gl_hd_cache, 1, 2, &im, 4096, gl_hd_cache_ops());
  ASSERT_NE(tex, 0u);
  EXPECT_EQ(gl_hd_cache.total_bytes, 64u * 64 * 4);
  EXPECT_EQ(hd_gl_cache_acquire(&gl_hd_cache, 1, 2, nullptr, 4096, gl_hd_cache_ops()), tex);
  // Fill the table; the next image evicts the oldest after flushing what
  // is queued.
  for (u64 k = 3; k < 2 + HD_GL_CACHE_ENTRIES; ++k)
    ASSERT_NE(hd_gl_cache_acquire(&gl_hd_cache, 1, k, &im, 4096, gl_hd_cache_ops()), 0u);
  gl_flush_stats_textured = gl_flush_table{};
  gl_textured_vertex tri[3]{};
  tri[1].x = 4, tri[2].y = 4;
  for (gl_textured_vertex& v : tri) v.a = 1.0f;
  gl_queue_textured_triangle(tri, -1, false);
  ASSERT_NE(hd_gl_cache_acquire(&gl_hd_cache, 1, 999, &im, 4096, gl_hd_cache_ops()), 0u);
  EXPECT_EQ(gl_tb.count, 0);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_textured, TEXTURED_SITE_EVICT), 1u);
  EXPECT_EQ(hd_gl_cache_acquire(&gl_hd_cache, 1, 2, nullptr, 4096, gl_hd_cache_ops()), 0u)
      << "the least recently used entry went";
  clear_hd_texture_cache();
  EXPECT_EQ(gl_hd_cache.total_bytes, 0u);
}

// Seeded random triangles and widened displays against
// tests/gl/textured_rules_model.py, written from the rules alone.
TEST(textured_limits, random_cases_match_the_model) {
  int limits_cases = 0, fit_cases = 0;
  for (const std::string& text :
       tw_test::python_model_lines(TW_SOURCE_DIR "/tests/gl/textured_rules_model.py 20261227 3000")) {
    const char* line = text.c_str();
    if (line[0] == 'L') {
      i32 x[3], y[3], u[3], v[3], p, want[4], wu[3], wv[3];
      ASSERT_EQ(std::sscanf(line + 1, "%d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d %d",
                            &x[0], &y[0], &x[1], &y[1], &x[2], &y[2], &u[0], &u[1], &u[2], &v[0],
                            &v[1], &v[2], &p, &want[0], &want[1], &want[2], &want[3], &wu[0],
                            &wu[1], &wu[2], &wv[0], &wv[1], &wv[2]),
                23)
          << line;
      const uv_limits l = textured_uv_limits(x, y, u, v, p != 0);
      EXPECT_EQ(l.u_min, want[0]) << line;
      EXPECT_EQ(l.v_min, want[1]) << line;
      EXPECT_EQ(l.u_max, want[2]) << line;
      EXPECT_EQ(l.v_max, want[3]) << line;
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(u[i], wu[i]) << line;
        EXPECT_EQ(v[i], wv[i]) << line;
      }
      ++limits_cases;
    } else if (line[0] == 'F') {
      i32 width, max_dim, scale, num, den, changed, wn, wd;
      ASSERT_EQ(std::sscanf(line + 1, "%d %d %d %d %d %d %d %d", &width, &max_dim, &scale, &num,
                            &den, &changed, &wn, &wd),
                8)
          << line;
      EXPECT_EQ(gl_fit_wide_aspect_for(static_cast<u32>(width), max_dim, scale, &num, &den),
                changed)
          << line;
      EXPECT_EQ(num, wn) << line;
      EXPECT_EQ(den, wd) << line;
      ++fit_cases;
    }
  }
  EXPECT_EQ(limits_cases, 3000) << "the model did not run";
  EXPECT_EQ(fit_cases, 3000);
}

// What the draw slots put in each vertex: the dither mark for triangles
// that are neither raw nor rectangles, and the filter value (2 read as 0
// for a flat 2D triangle).
TEST_F(TexturedBatchOnRenderer, draw_slots_mark_dither_and_filter_per_vertex) {
  const renderer_backend_ops* ops = gl_direct_ops();
  gl_flush_batches(0, 0);
  const i32 keep_dither = gl_rs.dither_mode;
  gl_rs.dither_mode = 1;
  ops->set_dither(1);
  struct row {
    bool rect;
    i32 raw;
    i32 filter;
    bool dithered;
    float filter_value;
  } rows[] = {
      {false, 0, 0, true, 0.0f}, {false, 1, 0, false, 0.0f}, {true, 0, 0, false, 0.0f},
      {false, 0, 1, true, 1.0f}, {false, 0, 2, true, 0.0f},  {true, 0, 2, false, 0.0f},
  };
  for (const row& c : rows) {
    gl_texture_filter(c.filter);
    ops->set_texture_modulation(128, 128, 128, c.raw);
    if (c.rect)
      ops->draw_textured_rect(10, 10, 16, 16, 0, 0, 0, 480, 2u << 7);
    else
      ops->draw_textured_triangle(10, 10, 0, 0, 30, 10, 20, 0, 10, 30, 0, 20, 0, 480, 2u << 7);
    ASSERT_GE(gl_tb.count, 3);
    const gl_textured_vertex& v = gl_tb.v[gl_tb.count - 3];
    EXPECT_EQ(static_cast<i32>(v.semi) >= 8, c.dithered) << c.rect << c.raw << c.filter;
    EXPECT_EQ(v.filter, c.filter_value) << c.rect << c.raw << c.filter;
    gl_flush_batches(0, 0);
  }
  gl_texture_filter(0);
  ops->set_dither(0);
  gl_rs.dither_mode = keep_dither;
}

// The ring executor's body of kind 28 draws the polygon of the 192 bytes
// with the six values beside them, as the direct call does.
TEST_F(TexturedBatchOnRenderer, the_kind_28_body_draws_the_oversize_fan) {
  gl_flush_batches(0, 0);
  gl_rs.draw_area_left = 0, gl_rs.draw_area_top = 0;
  gl_rs.draw_area_right = 319, gl_rs.draw_area_bottom = 239;
  oversize_vertex v[3] = {{-40, 100, 1, 0, 0, 0.5, 0.5, 0.5},
                          {100, -40, 1, 60, 0, 0.5, 0.5, 0.5},
                          {100, 100, 1, 60, 60, 0.5, 0.5, 0.5}};
  u8 bytes[192];
  std::memcpy(bytes, v, sizeof bytes);
  gl_exec_projected_oversize(bytes, (2u << 7) | 4u, 0, 0, 1, -1, 0);
  EXPECT_EQ(gl_tb.count, 9) << "five vertices left, three triangles";
  // The entry with the texture arguments draws the same directly.
  projected_oversize_record r{};
  std::memcpy(r.v, v, sizeof r.v);
  gl_flush_batches(0, 0);
  EXPECT_EQ(projected_oversize(&r, (2u << 7) | 4u, 0, 0, 1, 0, 0), 0);
  EXPECT_EQ(gl_tb.count, 0) << "mode 0 without the slot lookup: each triangle drawn alone";
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_textured, TEXTURED_SITE_ALONE) >= 3, true);
  gl_rs.draw_area_right = 1023, gl_rs.draw_area_bottom = 511;
}

// PGXP depth on a textured triangle: a depth of 900 (below the default
// near limit of 1024) leaves the triangle untested but every vertex still
// carries -z; a NaN depth is skipped when the nearest depth is taken.
TEST_F(TexturedBatchOnRenderer, pgxp_depth_flag_and_vertex_depth_codes) {
  gl_flush_batches(0, 0);
  const gl_pgxp_settings keep = gl_pgxp_cfg;
  gl_pgxp_cfg.depth = 1;
  gl_pgxp_cfg.color_perspective = 0;
  struct row {
    float z[3];
    u8 depth_mode;
  } rows[] = {
      {{900.0f, 2000.0f, 3000.0f}, GL_BATCH_DEPTH_NONE},
      {{std::nanf(""), 2000.0f, 3000.0f}, GL_BATCH_DEPTH_TEST},
      {{1024.0f, 1500.0f, 1100.0f}, GL_BATCH_DEPTH_TEST},
  };
  for (const row& c : rows) {
    gl_textured_vertex tri[3];
    small_triangle(tri);
    gl_pgxp.sub_valid = gl_pgxp.z_valid = 1;
    for (int i = 0; i < 3; ++i) {
      gl_pgxp.sx[i] = tri[i].x, gl_pgxp.sy[i] = tri[i].y;
      gl_pgxp.z[i] = c.z[i];
    }
    gl_queue_textured_triangle(tri, -1, false);
    EXPECT_EQ(gl_tb.depth_mode, c.depth_mode) << c.z[0];
    for (int i = 0; i < 3; ++i)
      if (c.z[i] > 0) EXPECT_EQ(gl_tb.v[gl_tb.count - 3 + i].a, -c.z[i]) << i;
    gl_flush_batches(0, 0);
  }
  gl_pgxp.sub_valid = gl_pgxp.z_valid = 0;
  gl_pgxp_cfg = keep;
}

// ---- sampling from a texture bank ----

namespace {

// Bank 9: a 300 x 64 image whose 15-bit page at x 256 is green up to its
// right edge at 299. Bank 10: all of VRAM's size, a 4-bit page at x 256 of
// index 1 everywhere and a palette at (0, 480) whose entry 1 is blue.
std::vector<u16> g_bank9(300 * 64, 0x03E0);
std::vector<u16> g_bank10;

int bank_source(u32 index, const u16** pixels, i32* w, i32* h) {
  if ((index & 0xFFFF) == 9) {
    *pixels = g_bank9.data(), *w = 300, *h = 64;
    return 1;
  }
  if ((index & 0xFFFF) == 10) {
    g_bank10.assign(1024 * 512, 0);
    for (int y = 0; y < 64; ++y)
      for (int x = 256; x < 272; ++x) g_bank10[y * 1024 + x] = 0x1111;
    g_bank10[480 * 1024 + 1] = 0x7C00;
    g_bank10[480 * 1024 + 2] = 0x4210;
    *pixels = g_bank10.data(), *w = 1024, *h = 512;
    return 1;
  }
  return 0;
}

}  // namespace

class TexturedBanks : public tw_test::GlRendererOnVram {
 protected:
  void SetUp() override {
    tw_test::GlRendererOnVram::SetUp();
    if (IsSkipped()) return;
    texture_bank_source = bank_source;
    gl_rs.draw_area_left = gl_rs.draw_area_top = 0;
    gl_rs.draw_area_right = 1023, gl_rs.draw_area_bottom = 511;
    ops_ = gl_direct_ops();
    ops_->set_texture_modulation(128, 128, 128, 1);
  }
  void TearDown() override {
    select_texture_bank(0);
    gl_texture_banks_release();
    texture_bank_source = nullptr;
    tw_test::GlRendererOnVram::TearDown();
  }
  const renderer_backend_ops* ops_ = nullptr;
};

// A 15-bit rectangle drawn while bank 9 is active samples the bank, also
// beyond the bank's right edge (its edge texel); deselected, it samples
// VRAM again.
TEST_F(TexturedBanks, a_triangle_drawn_while_a_bank_is_active_samples_the_bank) {
  for (int y = 0; y < 64; ++y)
    for (int x = 256; x < 320; ++x) vram_->px[y][x] = 0x001F;
  gl_mark_vram_rect_dirty(256, 0, 319, 63);
  const u32 page15 = (2u << 7) | 4u;
  ASSERT_EQ(select_texture_bank(9), 1);
  ops_->draw_textured_rect(16, 300, 64, 8, 0, 0, 0, 0, page15);
  ops_->draw_textured_triangle(100, 300, 0, 0, 150, 300, 50, 0, 100, 340, 0, 40, 0, 0, page15);
  EXPECT_EQ(gl_tb.key.bank, 1);
  EXPECT_EQ(gl_tb.key.bank_texture, gl_texture_banks.current);
  EXPECT_EQ(word_at(20, 303), 0x03E0) << "inside the bank";
  EXPECT_EQ(word_at(75, 303), 0x03E0) << "texel 59 lies beyond the bank's 300 columns";
  EXPECT_EQ(word_at(105, 305), 0x03E0) << "the triangle too";
  ASSERT_EQ(select_texture_bank(0), 1);
  ops_->draw_textured_rect(16, 320, 64, 8, 0, 0, 0, 0, page15);
  EXPECT_EQ(word_at(20, 323), 0x001F) << "VRAM again without the bank";
}

// A 4-bit page from bank 10: its own palette, or VRAM's live CLUT, which
// must show what the GPU drew into the palette row just before.
TEST_F(TexturedBanks, a_live_clut_bank_reads_the_palette_from_vram) {
  for (int y = 0; y < 64; ++y)
    for (int x = 256; x < 272; ++x) vram_->px[y][x] = 0x2222;
  vram_->px[480][1] = 0x001F;
  vram_->px[480][2] = 0x7FFF;
  gl_mark_vram_rect_dirty(0, 0, 1023, 511);
  const u32 page4 = 4u;  // 4-bit at x 256
  ops_->draw_textured_rect(16, 300, 16, 4, 0, 0, 0, 480, page4);
  EXPECT_EQ(word_at(20, 301), 0x7FFF) << "VRAM's index 2 and palette";
  ASSERT_EQ(select_texture_bank(10), 1);
  ops_->draw_textured_rect(16, 310, 16, 4, 0, 0, 0, 480, page4);
  EXPECT_EQ(word_at(20, 311), 0x7C00) << "the bank's index 1 and palette";
  ASSERT_EQ(select_texture_bank_live_clut(10), 1);
  ops_->draw_textured_rect(16, 320, 16, 4, 0, 0, 0, 480, page4);
  EXPECT_EQ(word_at(20, 321), 0x001F) << "the bank's index 1 in VRAM's palette";
  // The GPU draws a new entry 1 into the palette row; the next live-CLUT
  // draw sees it.
  ops_->draw_flat_rect(0, 480, 4, 1, 0x03E0);
  ASSERT_EQ(select_texture_bank_live_clut(10), 1);
  ops_->draw_textured_rect(16, 330, 16, 4, 0, 0, 0, 480, page4);
  EXPECT_EQ(word_at(20, 331), 0x03E0);
}

// Two banks never share a draw, and leaving a bank is a source change.
TEST_F(TexturedBanks, another_bank_flushes_the_batch) {
  gl_flush_batches(0, 0);
  for (u64& r : textured_flush_reasons) r = 0;
  const u32 page15 = (2u << 7) | 4u;
  ASSERT_EQ(select_texture_bank(9), 1);
  ops_->draw_textured_triangle(10, 10, 0, 0, 20, 10, 8, 0, 10, 20, 0, 8, 0, 0, page15);
  ops_->draw_textured_triangle(30, 10, 0, 0, 40, 10, 8, 0, 30, 20, 0, 8, 0, 0, page15);
  EXPECT_EQ(gl_tb.count, 6);
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_SOURCE], 0u);
  ASSERT_EQ(select_texture_bank(10), 1);
  ops_->draw_textured_triangle(10, 30, 0, 0, 20, 30, 8, 0, 10, 40, 0, 8, 0, 0, page15);
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_SOURCE], 1u);
  EXPECT_EQ(gl_tb.count, 3);
  EXPECT_EQ(gl_tb.palette, gl_tb.texture) << "a bank is its own palette";
  ASSERT_EQ(select_texture_bank_live_clut(10), 1);
  ops_->draw_textured_triangle(10, 50, 0, 0, 20, 50, 8, 0, 10, 60, 0, 8, 0, 0, page15);
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_SOURCE], 2u);
  EXPECT_EQ(gl_tb.palette, 0u) << "the live CLUT: VRAM's raw image";
  ASSERT_EQ(select_texture_bank(0), 1);
  ops_->draw_textured_triangle(10, 70, 0, 0, 20, 70, 8, 0, 10, 80, 0, 8, 0, 0, page15);
  EXPECT_EQ(textured_flush_reasons[TEXTURED_REASON_SOURCE], 3u);
  EXPECT_EQ(gl_tb.texture, 0u);
  gl_flush_batches(0, 0);
}

// Averages that share a draw through the guest slot lookups (a bank is
// active): one over an earlier one's pixels flushes the batch first, one
// beside it joins the batch.
TEST_F(TexturedBanks, overlapping_shared_averages_draw_one_after_the_other) {
  const i32 keep_accurate = gl_rs.accurate_blending;
  gl_rs.accurate_blending = 1;
  hd_slot_enable(1);
  gl_flush_batches(0, 0);
  gl_flush_stats_textured = gl_flush_table{};
  ASSERT_EQ(select_texture_bank(9), 1);
  ops_->set_blend_mode(1, 0);
  const u32 page15 = (2u << 7) | 4u;
  ops_->draw_textured_triangle(10, 10, 0, 0, 30, 10, 20, 0, 10, 30, 0, 20, 0, 0, page15);
  ops_->draw_textured_triangle(40, 10, 0, 0, 60, 10, 20, 0, 40, 30, 0, 20, 0, 0, page15);
  EXPECT_EQ(gl_tb.count, 6) << "side by side: one draw";
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_textured, GL_SITE_AVERAGE_ALONE), 0u);
  ops_->draw_textured_triangle(12, 12, 0, 0, 20, 12, 8, 0, 12, 20, 0, 8, 0, 0, page15);
  EXPECT_EQ(gl_flush_stats_get(&gl_flush_stats_textured, GL_SITE_AVERAGE_ALONE), 1u);
  EXPECT_EQ(gl_tb.count, 3);
  gl_flush_batches(0, 0);
  ops_->set_blend_mode(0, 0);
  hd_slot_enable(0);
  gl_rs.accurate_blending = keep_accurate;
}
