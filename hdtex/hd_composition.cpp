/*
 * Builds one RGBA image for a draw's texel box by decoding the game's texels from VRAM and
 * painting the ready replacements over them, at the largest scale found among them on each axis.
 * hd_composition_key reads the palette and collects the words that identify the result; both go to
 * hd_composition_build, which first asks hd_composition_find for a match. On a miss it evicts old
 * entries as needed, paints, and stores the new image. The cache's clock orders entries by use,
 * and its byte total must follow each insertion and removal.
 */
#include "hdtex/hd_composition.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "hdtex/hd_hash.h"

namespace {

// One counter for all caches in the process, so ids stay distinct between caches too.
std::atomic<u64> serial{0};

// Passing through u32 stops sign extension: -8 becomes 0xFFFFFFF8 with the upper half zero.
u64 widen(i32 v) { return static_cast<u64>(static_cast<u32>(v)); }

// The class of an image pixel (see overlay below): 0 transparent.
int pixel_class(const u8* p, bool semi) {
  // The results are compared with d in hd_composition_build, which is 128 or 255 there, so pixels
  // of class 0 or -1 never join a blend.
  if (semi) {
    if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) return -1;  // never counts
    if (p[3] < 243) return 128;
    return (p[0] | p[1] | p[2]) != 0 ? 255 : 0;
  }
  return p[3] >= 128 ? 255 : 0;
}

}  // namespace

// Adding 15 before dividing rounds to nearest: a 5-bit 16 gives 4095 / 31 = 132. Only the word 0
// is transparent; black with bit 15 set (0x8000) keeps alpha 128.
void hd_composition_texel_rgba(u16 c, u8 out[4]) {
  out[0] = static_cast<u8>(((c & 31) * 255 + 15) / 31);
  out[1] = static_cast<u8>((((c >> 5) & 31) * 255 + 15) / 31);
  out[2] = static_cast<u8>((((c >> 10) & 31) * 255 + 15) / 31);
  out[3] = c == 0 ? 0 : ((c & 0x8000) != 0 ? 128 : 255);
}

std::vector<u64> hd_composition_key(const hd_draw_request& r, const replacement_candidate* cands,
                                    std::size_t n, bool linear_filter, u16 palette[256]) {
  const u32 shift = 2u - r.depth;
  std::fill(palette, palette + 256, u16{0});
  std::vector<u64> key;
  key.reserve(5 + n * 10);
  key.push_back(u64{r.depth} << 32 | r.page_x | u64{r.page_y} << 16);
  key.push_back(u64{r.u_min} | u64{r.v_min} << 8 | u64{r.u_max} << 16 | u64{r.v_max} << 24);
  const u32 x = r.page_x + (u32{r.u_min} >> shift), y = r.page_y + r.v_min;
  // Counts the words touched, not texels / 4: at depth 0, u 3 to 4 is two texels but spans words 0
  // and 1, so w is 2.
  const u32 w = (u32{r.u_max} >> shift) - (u32{r.u_min} >> shift) + 1, h = u32{r.v_max} - r.v_min + 1;
  key.push_back(r.vram != nullptr ? hd_xxh3_vram_rect(r.vram, r.vram_words, static_cast<u16>(x),
                                                     static_cast<u16>(y), static_cast<u16>(w),
                                                     static_cast<u16>(h))
                                  : 0);
  const u32 entries = r.depth == 0 ? 16 : (r.depth == 1 ? 256 : 0);
  // Columns wrap within the row: at clut_x 1008, entry 16 is read from column 0.
  if (r.vram != nullptr)
    for (u32 i = 0; i < entries; ++i)
      palette[i] = r.vram[(r.clut_y & 0x1FFu) * 1024u + ((r.clut_x + i) & 0x3FFu)];
  key.push_back(hd_xxh3_u16(palette, entries));
  key.push_back(linear_filter ? 1 : 0);
  // Ten words per candidate, in list order, so the same candidates in another order make a
  // different key, as overlap depends on that order.
  for (std::size_t j = 0; j < n; ++j) {
    const replacement_candidate& c = cands[j];
    for (u64 v : {c.key, widen(c.origin_u), widen(c.origin_v), u64{c.size_u}, u64{c.size_v},
                  widen(c.rect_u), widen(c.rect_v), u64{c.rect_w}, u64{c.rect_h},
                  u64{c.name.semi_transparent}})
      key.push_back(v);
  }
  return key;
}

std::shared_ptr<Composition> hd_composition_find(hd_composition_cache* cache,
                                                 const std::vector<u64>& key, u64 mask) {
  if (cache == nullptr) return {};
  // The mask must match as well, or an image built before some replacement was ready would go on
  // being returned after it arrived.
  for (const std::shared_ptr<Composition>& c : cache->list)
    if (c->ready_mask == mask && c->key == key) {
      ++cache->hits;
      c->last_used = ++cache->clock;
      return c;
    }
  return {};
}

void hd_composition_clear(hd_composition_cache* cache) {
  cache->list.clear();
  cache->bytes = 0;
}

std::shared_ptr<Composition> hd_composition_build(hd_composition_cache* cache,
                                                  const hd_draw_request& r,
                                                  const replacement_candidate* cands,
                                                  const replacement_view* images, std::size_t n,
                                                  std::vector<u64> key, const u16 palette[256],
                                                  bool linear) {
  if (cache == nullptr || r.vram == nullptr || r.vram_words < HD_VRAM_WORDS || r.depth > 2)
    return {};
  const u32 shift = 2u - r.depth;
  if ((u32{r.u_max} >> shift) + r.page_x > 1023 || u32{r.page_y} + r.v_max > 511) return {};
  u64 mask = 0;
  double sx = 1.0, sy = 1.0;
  // The mask has 64 bits, so later candidates are ignored here and in the overlay loop. An image
  // 256 wide for 64 texels gives a scale of 4; the scale never drops below 1, so no game texel is
  // lost.
  for (std::size_t j = 0; j < n && j < 64; ++j) {
    if (images[j].pixels == nullptr || images[j].width == 0 || images[j].height == 0) continue;
    mask |= u64{1} << j;
    if (cands[j].size_u > 0) sx = std::max(sx, double(images[j].width) / cands[j].size_u);
    if (cands[j].size_v > 0) sy = std::max(sy, double(images[j].height) / cands[j].size_v);
  }
  if (std::shared_ptr<Composition> hit = hd_composition_find(cache, key, mask)) return hit;
  const u32 wt = u32{r.u_max} - r.u_min + 1, ht = u32{r.v_max} - r.v_min + 1;
  const double wd = std::ceil(sx * wt), hd = std::ceil(sy * ht);
  // Compared as doubles, because converting one that does not fit into u32 is undefined.
  if (wd > HD_COMP_MAX_SIDE || hd > HD_COMP_MAX_SIDE) return {};
  const u32 W = static_cast<u32>(wd), H = static_cast<u32>(hd);
  const u64 bytes = u64{W} * H * 4;
  if (bytes > HD_COMP_MAX_BYTES) return {};
  // Makes room for one more entry before painting. The new image alone fits the byte limit, so the
  // loop ends at the latest with an empty list; 4096 x 4096 pixels take all 64 MiB. Erasing drops
  // only the cache's reference, so a caller's shared_ptr keeps its image alive.
  while (!cache->list.empty() &&
         (cache->list.size() > HD_COMP_MAX_ENTRIES - 1 || cache->bytes + bytes > HD_COMP_MAX_BYTES)) {
    auto oldest = cache->list.begin();
    for (auto it = cache->list.begin(); it != cache->list.end(); ++it)
      if ((*it)->last_used < (*oldest)->last_used) oldest = it;
    cache->bytes -= u64{(*oldest)->width} * (*oldest)->height * 4;
    cache->list.erase(oldest);
  }
  auto comp = std::make_shared<Composition>();
  comp->key = std::move(key);
  comp->width = W;
  comp->height = H;
  comp->ready_mask = mask;
  comp->pixels.assign(bytes, 0);
  ++cache->builds;
  cache->pixels += u64{W} * H;

  // Base layer: the game's texels.
  for (u32 y = 0; y < H; ++y) {
    // Samples at the pixel's centre in whole numbers: with 32 texels over 128 rows, y 5 gives 11 *
    // 32 / 256 = 1. The result stays below ht.
    const u32 row = static_cast<u32>((u64{2} * y + 1) * ht / (u64{2} * H));
    const u16* vrow = r.vram + (u32{r.page_y} + r.v_min + row) * 1024u;
    u8* out = comp->pixels.data() + u64{y} * W * 4;
    for (u32 x = 0; x < W; ++x) {
      const u32 u = r.u_min + static_cast<u32>((u64{2} * x + 1) * wt / (u64{2} * W));
      const u16 word = vrow[r.page_x + (u >> shift)];
      u16 c = word;
      // The leftmost texel sits in the lowest bits: at depth 0, u 6 is in the second word and
      // needs a shift of 8.
      if (r.depth == 0) c = palette[(word >> ((u & 3) * 4)) & 0xF];
      else if (r.depth == 1) c = palette[(word >> ((u & 1) * 8)) & 0xFF];
      hd_composition_texel_rgba(c, out + u64{x} * 4);
    }
  }

  // Overlays, later candidates over earlier ones.
  for (std::size_t j = 0; j < n && j < 64; ++j) {
    if ((mask >> j & 1) == 0) continue;
    const replacement_candidate& c = cands[j];
    const replacement_view& view = images[j];
    if (c.size_u == 0 || c.size_v == 0) continue;
    const struct {
      const u8* pixels;
      i64 width, height;
    } im{view.pixels, view.width, view.height};
    const bool semi = c.name.semi_transparent == 1;
    const double du = double(c.rect_u) - r.u_min, dv = double(c.rect_v) - r.v_min;
    auto clampi = [](double v, double hi) { return static_cast<i64>(std::min(std::max(v, 0.0), hi)); };
    // Rounded outward to cover partly touched pixels; the centre tests in the loops then decide.
    // Their half-open ranges keep adjoining rectangles from both claiming a pixel.
    const i64 x0 = clampi(std::floor(du * W / wt), W), x1 = clampi(std::ceil((du + c.rect_w) * W / wt), W);
    const i64 y0 = clampi(std::floor(dv * H / ht), H), y1 = clampi(std::ceil((dv + c.rect_h) * H / ht), H);
    for (i64 y = y0; y < y1; ++y) {
      const double tv = r.v_min + (y + 0.5) * ht / H;
      if (!(c.rect_v <= tv && tv < double(c.rect_v) + c.rect_h)) continue;
      for (i64 x = x0; x < x1; ++x) {
        const double tu = r.u_min + (x + 0.5) * wt / W;
        if (!(c.rect_u <= tu && tu < double(c.rect_u) + c.rect_w)) continue;
        // Measured from the image's origin, not the clipped rectangle, so a cut candidate shows
        // the right part. For origin 72, size 32, an image 128 wide and tu 80.125, su is 32.5.
        const double su = im.width * (tu - c.origin_u) / c.size_u;
        const double sv = im.height * (tv - c.origin_v) / c.size_v;
        const i64 nc = std::min<i64>(std::max<i64>(static_cast<i64>(std::floor(su)), 0), im.width - 1);
        const i64 nr = std::min<i64>(std::max<i64>(static_cast<i64>(std::floor(sv)), 0), im.height - 1);
        const u8* np = im.pixels + (nr * im.width + nc) * 4;
        u8* out = comp->pixels.data() + (static_cast<u64>(y) * W + static_cast<u64>(x)) * 4;
        int d;
        u8 alpha;
        // A transparent replacement pixel clears the output instead of letting the game's texel or
        // an earlier overlay show through.
        if (semi) {
          if (np[0] == 0 && np[1] == 0 && np[2] == 0 && np[3] == 0) {
            out[0] = out[1] = out[2] = out[3] = 0;
            continue;
          }
          if (np[3] > 242) {
            if ((np[0] | np[1] | np[2]) == 0) {
              out[0] = out[1] = out[2] = out[3] = 0;
              continue;
            }
            alpha = 255;
            d = 255;
          } else {
            alpha = 128;
            d = 128;
          }
        } else {
          if (np[3] < 128) {
            out[0] = out[1] = out[2] = out[3] = 0;
            continue;
          }
          alpha = 255;
          d = 255;
        }
        u8 rgb[3] = {np[0], np[1], np[2]};
        // Shifting by half puts weights between pixel centres: su 32.75 gives 0.75 to column 32
        // and 0.25 to column 33.
        if (linear) {
          const double fu = su - 0.5, fv = sv - 0.5;
          const double c0 = std::floor(fu), r0 = std::floor(fv);
          const double a = fu - c0, b = fv - r0;
          const double wts[4] = {(1 - a) * (1 - b), a * (1 - b), (1 - a) * b, a * b};
          const i64 cs[4] = {0, 1, 0, 1}, rs[4] = {0, 0, 1, 1};
          double sum[3] = {0, 0, 0}, total = 0;
          for (int k = 0; k < 4; ++k) {
            const i64 cc = std::min<i64>(std::max<i64>(static_cast<i64>(c0) + cs[k], 0), im.width - 1);
            const i64 rr = std::min<i64>(std::max<i64>(static_cast<i64>(r0) + rs[k], 0), im.height - 1);
            const u8* p = im.pixels + (rr * im.width + cc) * 4;
            // Neighbours of another class are left out and the sum is divided by the remaining
            // weight, so hidden colours do not bleed into edges. Alpha is not blended.
            if (pixel_class(p, semi) != d) continue;
            total += wts[k];
            for (int ch = 0; ch < 3; ++ch) sum[ch] += wts[k] * p[ch];
          }
          if (total > 0)
            for (int ch = 0; ch < 3; ++ch)
              rgb[ch] = static_cast<u8>(std::min(std::max(std::floor(sum[ch] / total + 0.5), 0.0), 255.0));
        }
        out[0] = rgb[0], out[1] = rgb[1], out[2] = rgb[2], out[3] = alpha;
      }
    }
  }
  // Bit 63 keeps these ids apart from the candidate keys made in hd_candidate_add, which are at
  // most 2^32.
  comp->id = (serial.fetch_add(1) + 1) | (u64{1} << 63);
  comp->last_used = ++cache->clock;
  cache->list.push_back(comp);
  cache->bytes += bytes;
  return comp;
}
