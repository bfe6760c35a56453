// Compositions of partial replacements: size and halves at 4x, ready masks,
// the VRAM edge and size limits, the base layer's colours through the
// palette, overlay alpha classes, and least-recently-used eviction.
#include "hdtex/hd_composition.h"

#include <gtest/gtest.h>

#include <vector>

#include "hdtex/hd_hash.h"

namespace {

hd_draw_request box(const std::vector<u16>& vram, u32 depth, u32 page_x, u32 u0, u32 u1, u32 v0,
                    u32 v1) {
  hd_draw_request r;
  r.page_x = static_cast<u16>(page_x);
  r.depth = static_cast<u8>(depth);
  r.u_min = static_cast<u8>(u0), r.u_max = static_cast<u8>(u1);
  r.v_min = static_cast<u8>(v0), r.v_max = static_cast<u8>(v1);
  r.clut_x = 0, r.clut_y = 500;
  r.vram = vram.data();
  r.vram_words = vram.size();
  return r;
}

std::vector<u8> solid(int w, int h, u8 r, u8 g, u8 b, u8 a) {
  std::vector<u8> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
  return px;
}

replacement_candidate cand(u64 key, i32 u, i32 w, i32 v, i32 h) {
  replacement_candidate c;
  c.key = key;
  c.origin_u = u, c.origin_v = v;
  c.size_u = static_cast<u16>(w), c.size_v = static_cast<u16>(h);
  c.rect_u = u, c.rect_v = v;
  c.rect_w = static_cast<u16>(w), c.rect_h = static_cast<u16>(h);
  return c;
}

std::shared_ptr<Composition> build(hd_composition_cache* cache, const hd_draw_request& r,
                                   const replacement_candidate* c, const replacement_view* im, std::size_t n,
                                   bool linear = false) {
  u16 pal[256];
  std::vector<u64> key = hd_composition_key(r, c, n, linear, pal);
  return hd_composition_build(cache, r, c, im, n, key, pal, linear);
}

replacement_view view(const std::vector<u8>& px, u32 w, u32 h) {
  replacement_view v;
  v.pixels = px.data(), v.width = w, v.height = h, v.stride = w * 4;
  return v;
}

const u8* at(const Composition& c, u32 x, u32 y) { return c.pixels.data() + (y * c.width + x) * 4; }

}  // namespace

TEST(HdComposition, TwoHalvesAtFourTimes) {
  std::vector<u16> vram(HD_VRAM_WORDS, 0x7FFF);
  const hd_draw_request r = box(vram, 2, 64, 0, 63, 0, 31);
  const replacement_candidate c[2] = {cand(1, 0, 32, 0, 32), cand(2, 32, 32, 0, 32)};
  const std::vector<u8> left = solid(128, 128, 200, 0, 0, 255), right = solid(128, 128, 0, 0, 200, 255);
  replacement_view im[2] = {view(left, 128, 128), {}};
  hd_composition_cache cache;
  auto one = build(&cache, r, c, im, 2);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width, 256u);
  EXPECT_EQ(one->height, 128u);
  EXPECT_EQ(one->ready_mask, 1u);
  EXPECT_EQ(at(*one, 10, 10)[0], 200);
  EXPECT_EQ(at(*one, 200, 10)[0], 255);  // the game's white texel until the right half is ready
  EXPECT_NE(one->id & (u64{1} << 63), 0u);
  im[1] = view(right, 128, 128);
  auto both = build(&cache, r, c, im, 2);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->ready_mask, 3u);
  EXPECT_EQ(at(*both, 127, 64)[0], 200);
  EXPECT_EQ(at(*both, 128, 64)[2], 200);
  EXPECT_EQ(at(*both, 255, 127)[2], 200);
  EXPECT_EQ(cache.list.size(), 2u);  // the first stays cached
  EXPECT_EQ(cache.builds, 2u);
  EXPECT_EQ(cache.pixels, 2u * 256 * 128);
  // Asking again finds it.
  u16 pal[256];
  EXPECT_EQ(hd_composition_find(&cache, hd_composition_key(r, c, 2, false, pal), 3), both);
  EXPECT_EQ(cache.hits, 1u);
  EXPECT_NE(one->id, both->id);
}

TEST(HdComposition, Limits) {
  std::vector<u16> vram(HD_VRAM_WORDS, 1);
  hd_composition_cache cache;
  const std::vector<u8> img = solid(64, 64, 1, 2, 3, 255);
  replacement_view im[1] = {view(img, 64, 64)};
  // Past VRAM's right edge: page 960 with u_max 64 at 15-bit reaches column 1024.
  replacement_candidate c = cand(1, 0, 65, 0, 4);
  EXPECT_FALSE(build(&cache, box(vram, 2, 960, 0, 64, 0, 3), &c, im, 1));
  EXPECT_TRUE(build(&cache, box(vram, 2, 960, 0, 63, 0, 3), &c, im, 1));
  // Scale 40 across 256 texels: 10240 pixels wide.
  const std::vector<u8> wide(10240 * 4, 255);
  replacement_view w[1] = {view(wide, 10240, 1)};
  replacement_candidate cw = cand(2, 0, 256, 0, 1);
  EXPECT_FALSE(build(&cache, box(vram, 0, 0, 0, 255, 0, 0), &cw, w, 1));
}

TEST(HdComposition, BaseLayerColours) {
  struct {
    u16 c;
    u8 rgba[4];
  } table[] = {{0x0000, {0, 0, 0, 0}}, {0x8000, {0, 0, 0, 128}}, {0x7FFF, {255, 255, 255, 255}},
               {0x001F, {255, 0, 0, 255}}, {0x0001, {8, 0, 0, 255}}, {0x83E0, {0, 255, 0, 128}}};
  for (const auto& t : table) {
    u8 out[4];
    hd_composition_texel_rgba(t.c, out);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], t.rgba[i]) << std::hex << t.c << " " << i;
  }
  // A 4-bit page: texels 0..3 of pixel 0 are indices 0, 1, 2, 3.
  std::vector<u16> vram(HD_VRAM_WORDS, 0);
  vram[0] = 0x3210;
  vram[500 * 1024 + 0] = 0x0000, vram[500 * 1024 + 1] = 0x8000, vram[500 * 1024 + 2] = 0x7FFF;
  vram[500 * 1024 + 3] = 0x001F;
  hd_composition_cache cache;
  const std::vector<u8> img = solid(4, 4, 9, 9, 9, 255);
  replacement_view im[1] = {view(img, 4, 4)};
  replacement_candidate c = cand(1, 200, 4, 0, 4);  // outside the box: only the base shows
  auto comp = build(&cache, box(vram, 0, 0, 0, 3, 0, 0), &c, im, 1);
  ASSERT_TRUE(comp);
  ASSERT_EQ(comp->width, 4u);
  ASSERT_EQ(comp->height, 1u);
  EXPECT_EQ(at(*comp, 0, 0)[3], 0);
  EXPECT_EQ(at(*comp, 1, 0)[3], 128);
  EXPECT_EQ(at(*comp, 1, 0)[0], 0);
  EXPECT_EQ(at(*comp, 2, 0)[0], 255);
  EXPECT_EQ(at(*comp, 2, 0)[3], 255);
  EXPECT_EQ(at(*comp, 3, 0)[0], 255);
  EXPECT_EQ(at(*comp, 3, 0)[1], 0);
}

TEST(HdComposition, OverlayAlphaClasses) {
  std::vector<u16> vram(HD_VRAM_WORDS, 0x7FFF);
  hd_composition_cache cache;
  // One image pixel per texel; pixels of several alphas in a row.
  const u8 src[5][4] = {{10, 20, 30, 100}, {10, 20, 30, 200}, {0, 0, 0, 0}, {0, 0, 0, 255}, {40, 50, 60, 250}};
  std::vector<u8> img(5 * 4);
  for (int i = 0; i < 5; ++i)
    for (int k = 0; k < 4; ++k) img[i * 4 + k] = src[i][k];
  const std::vector<u8> dot = solid(1, 1, 7, 7, 7, 255);
  replacement_view im[2] = {view(img, 5, 1), view(dot, 1, 1)};
  replacement_candidate plain = cand(1, 0, 5, 0, 1);
  replacement_candidate filler = cand(2, 5, 1, 0, 1);  // a second candidate: makes it a composition
  replacement_candidate cs[2] = {plain, filler};
  auto a = build(&cache, box(vram, 2, 0, 0, 5, 0, 0), cs, im, 2);
  ASSERT_TRUE(a);
  ASSERT_EQ(a->width, 6u);
  const u8 want_plain[5][4] = {{0, 0, 0, 0}, {10, 20, 30, 255}, {0, 0, 0, 0}, {0, 0, 0, 255}, {40, 50, 60, 255}};
  for (u32 x = 0; x < 5; ++x)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(at(*a, x, 0)[k], want_plain[x][k]) << x << " " << k;
  cs[0].name.semi_transparent = 1;
  auto b = build(&cache, box(vram, 2, 0, 0, 5, 0, 0), cs, im, 2);
  ASSERT_TRUE(b);
  EXPECT_NE(a, b);  // the mark is part of the key
  const u8 want_semi[5][4] = {{10, 20, 30, 128}, {10, 20, 30, 128}, {0, 0, 0, 0}, {0, 0, 0, 0}, {40, 50, 60, 255}};
  for (u32 x = 0; x < 5; ++x)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(at(*b, x, 0)[k], want_semi[x][k]) << x << " " << k;
}

TEST(HdComposition, LinearFilterCountsOnlyItsClass) {
  std::vector<u16> vram(HD_VRAM_WORDS, 0x7FFF);
  hd_composition_cache cache;
  // A 2x1 image over 1 texel: pixel 0 opaque red, pixel 1 transparent.
  const std::vector<u8> img = {200, 0, 0, 255, 0, 0, 200, 10};
  replacement_view im[2] = {view(img, 2, 1), view(img, 2, 1)};
  replacement_candidate cs[2] = {cand(1, 0, 1, 0, 1), cand(2, 1, 1, 0, 1)};
  auto c = build(&cache, box(vram, 2, 0, 0, 1, 0, 0), cs, im, 2, true);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->width, 4u);
  // Output pixel 1 lies at image x 1.5: the nearest pixel is the transparent one.
  EXPECT_EQ(at(*c, 1, 0)[3], 0);
  // Output pixel 0 (image x 0.5): its neighbours are pixel 0 (weight 1)
  // and pixel 1 (weight 0): red, and the blue of the other class never mixes.
  EXPECT_EQ(at(*c, 0, 0)[0], 200);
  EXPECT_EQ(at(*c, 0, 0)[2], 0);
}

TEST(HdComposition, EvictsTheLeastRecentlyUsed) {
  std::vector<u16> vram(HD_VRAM_WORDS, 0x7FFF);
  hd_composition_cache cache;
  const std::vector<u8> img = solid(2, 2, 1, 1, 1, 255);
  replacement_view im[1] = {view(img, 2, 2)};
  std::vector<std::shared_ptr<Composition>> made;
  for (u64 k = 1; k <= 256; ++k) {
    replacement_candidate c = cand(k, 0, 2, 0, 2);
    made.push_back(build(&cache, box(vram, 2, 0, 0, 1, 0, 1), &c, im, 1));
    ASSERT_TRUE(made.back());
  }
  EXPECT_EQ(cache.list.size(), 256u);
  // Touch the oldest so the second becomes least recently used.
  u16 pal[256];
  replacement_candidate c1 = cand(1, 0, 2, 0, 2);
  ASSERT_TRUE(hd_composition_find(&cache, hd_composition_key(box(vram, 2, 0, 0, 1, 0, 1), &c1, 1, false, pal), 1));
  replacement_candidate c = cand(999, 0, 2, 0, 2);
  ASSERT_TRUE(build(&cache, box(vram, 2, 0, 0, 1, 0, 1), &c, im, 1));
  EXPECT_EQ(cache.list.size(), 256u);
  bool second_there = false, first_there = false;
  for (auto& p : cache.list) {
    if (p == made[1]) second_there = true;
    if (p == made[0]) first_there = true;
  }
  EXPECT_FALSE(second_there);
  EXPECT_TRUE(first_there);
}
