// Software rectangles (tiles and sprites) and one-pixel lines.
#include <algorithm>
#include <new>
#include <cstdlib>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gpu/soft/soft_pixel.h"

namespace {

void raster_flat_rect(const soft_raster_target* t, i32 x, i32 y, i32 w, i32 h, u16 c) {
  const i32 y0 = std::max({y, t->clip_top, 0});
  const i32 y1 = std::min({y + h - 1, t->clip_bottom, t->height - 1});
  const i32 x0 = std::max({x, t->clip_left, 0});
  const i32 x1 = std::min({x + w - 1, t->clip_right, t->width - 1});
  for (i32 yy = y0; yy <= y1; yy++)
    soft_plot_flat_run(t, x0, yy, x1 - x0 + 1, [c](i32) { return c; });
}

struct tex_ref {
  i32 clut_x, clut_y, texpage;
};

void raster_textured_rows(const soft_raster_target* t, i32 x, i32 y, i32 w, i32 h, i32 u, i32 v,
                          const tex_ref& tex) {
  if (w <= 0 || h <= 0) return;
  const soft_raster_state& s = soft_state;
  const i32 k = t->scale;
  const float o = soft_filter_offset(k);
  const i32 i0 = std::max({0, t->clip_top - y, -y});
  const i32 i1 = std::min({h, t->clip_bottom - y + 1, t->height - y});
  const i32 j0 = std::max({0, t->clip_left - x, -x});
  const i32 j1 = std::min({w, t->clip_right - x + 1, t->width - x});
  if (!s.filter && k == 1) {
    const i32 mr = s.mod_r, mg = s.mod_g, mb = s.mod_b;
    const soft_tex_ctx ctx(tex.texpage, tex.clut_x, tex.clut_y);
    if (j1 <= j0) return;
    const soft_mod_tables mod(mr, mg, mb);
    const i32 depth = (tex.texpage >> 7) & 3;
    soft_palette* pal = nullptr;
    alignas(16) unsigned char pal_store[sizeof(soft_palette)];
    if (depth < 2 && (depth == 0 || (i64)(j1 - j0) * (i1 - i0) >= 256) &&
        !soft_may_draw_palette(t, y + i0, y + i1 - 1, tex.clut_y))
      pal = new (pal_store) soft_palette(ctx, depth == 0 ? 16 : 256, s.raw, mod);
    // Rows go in pieces of at most ADDR_RUN pixels.
    constexpr i32 ADDR_RUN = 512;
    u32 addrs[ADDR_RUN];
    soft_with_depth(tex.texpage, [&]<int dp, bool>() {
      for (i32 i = i0; i < i1; i++) {
        for (i32 j = j0; j < j1; j += ADDR_RUN) {
          const i32 n = std::min(ADDR_RUN, j1 - j);
          ctx.run_addrs<dp>(u + j, v + i, n, addrs);
          if constexpr (dp < 2) {
            if (pal) {
              soft_plot_palette_addrs<dp>(t, x + j, y + i, n, *pal, ctx, addrs,
                                          ctx.vram_row((v + i) & 255));
              continue;
            }
          }
          soft_plot_texel_addrs<dp>(t, x + j, y + i, n, s.raw, mod, ctx, addrs);
        }
      }
    });
    return;
  }
  for (i32 i = i0; i < i1; i++) {
    for (i32 j = j0; j < j1; j++) {
      u16 texel;
      if (s.filter)
        texel = soft_sample_filtered((float)j / (float)k + (float)u + o,
                                     (float)i / (float)k + (float)v + o, tex.texpage, tex.clut_x,
                                     tex.clut_y);
      else
        texel = soft_fetch_inline((u + j / k) & 255, (v + i / k) & 255, tex.texpage, tex.clut_x,
                                  tex.clut_y);
      if (texel) soft_put_texel(t, x + j, y + i, texel, s.mod_r, s.mod_g, s.mod_b, s.raw);
    }
  }
}

void raster_textured_mapped(const soft_raster_target* t, i32 x, i32 y, i32 w, i32 h, i32 u0,
                            i32 v0, i32 u1, i32 v1, const tex_ref& tex) {
  if (w <= 0 || h <= 0) return;
  const soft_raster_state& s = soft_state;
  const float o = soft_filter_offset(t->scale);
  const i32 i0 = std::max({0, t->clip_top - y, -y});
  const i32 i1 = std::min({h, t->clip_bottom - y + 1, t->height - y});
  const i32 j0 = std::max({0, t->clip_left - x, -x});
  const i32 j1 = std::min({w, t->clip_right - x + 1, t->width - x});
  for (i32 i = i0; i < i1; i++) {
    const i32 dv = soft_mapped_texel_offset(i, v1 - v0, h);
    for (i32 j = j0; j < j1; j++) {
      u16 texel;
      if (s.filter) {
        texel = soft_sample_filtered((float)((i64)j * (u1 - u0)) / (float)w + (float)u0 + o,
                                     (float)((i64)i * (v1 - v0)) / (float)h + (float)v0 + o,
                                     tex.texpage, tex.clut_x, tex.clut_y);
      } else {
        const i32 du = soft_mapped_texel_offset(j, u1 - u0, w);
        texel = soft_fetch_inline((u0 + du) & 255, (v0 + dv) & 255, tex.texpage, tex.clut_x,
                                  tex.clut_y);
      }
      if (texel) soft_put_texel(t, x + j, y + i, texel, s.mod_r, s.mod_g, s.mod_b, s.raw);
    }
  }
}

// Column of VRAM x in the wide buffer (before the scale).
inline i32 wide_col(i32 x) {
  const soft_raster_state& s = soft_state;
  return s.wide_margin + s.wide_shift + x - s.wide_origin;
}

}  // namespace

void soft_draw_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 c) {
  const soft_raster_state& s = soft_state;
  soft_raster_target t = soft_target_1x();
  raster_flat_rect(&t, x, y, w, h, c);
  const i32 k = s.scale;
  if (soft_target_scaled(&t)) raster_flat_rect(&t, x * k, y * k, w * k, h * k, c);
  if (soft_target_wide(&t)) {
    const i32 W = s.wide_width, m = s.wide_margin, g = s.wide_origin;
    if (g >= x && x + w - g >= W - 2 * m && W - 2 * m > 0) {
      raster_flat_rect(&t, 0, y * k, k * W, h * k, c);
    } else if (soft_backdrop_stretch_applies()) {
      const i32 a = soft_backdrop_stretch_x(x), b = soft_backdrop_stretch_x(x + w);
      raster_flat_rect(&t, k * wide_col(a), k * y, k * (b - a), k * h, c);
    } else {
      raster_flat_rect(&t, k * wide_col(x), k * y, k * w, k * h, c);
    }
  }
}

void soft_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x, i32 clut_y,
                             i32 texpage) {
  const soft_raster_state& s = soft_state;
  const tex_ref tex{clut_x, clut_y, texpage};
  if (s.filter) soft_rect_uv_bounds(u, v, u + w, v + h);
  soft_raster_target t = soft_target_1x();
  raster_textured_rows(&t, x, y, w, h, u, v, tex);
  const i32 k = s.scale;
  if (soft_target_scaled(&t)) raster_textured_rows(&t, x * k, y * k, w * k, h * k, u, v, tex);
  if (soft_target_wide(&t)) {
    if (soft_backdrop_stretch_applies()) {
      const i32 a = soft_backdrop_stretch_x(x), b = soft_backdrop_stretch_x(x + w);
      raster_textured_mapped(&t, k * wide_col(a), k * y, k * (b - a), k * h, u, v, u + w, v + h,
                             tex);
    } else {
      raster_textured_rows(&t, k * wide_col(x), k * y, k * w, k * h, u, v, tex);
    }
  }
}

void soft_draw_textured_rect_scaled(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1,
                                    i32 clut_x, i32 clut_y, i32 texpage) {
  if (w <= 0 || h <= 0) return;
  const soft_raster_state& s = soft_state;
  const tex_ref tex{clut_x, clut_y, texpage};
  if (s.filter) soft_rect_uv_bounds(u0, v0, u1, v1);
  soft_raster_target t = soft_target_1x();
  raster_textured_mapped(&t, x, y, w, h, u0, v0, u1, v1, tex);
  const i32 k = s.scale;
  if (soft_target_scaled(&t))
    raster_textured_mapped(&t, x * k, y * k, w * k, h * k, u0, v0, u1, v1, tex);
  if (soft_target_wide(&t)) {
    i32 a = x, b = x + w;
    if (soft_backdrop_stretch_applies()) {
      a = soft_backdrop_stretch_x(x);
      b = soft_backdrop_stretch_x(x + w);
    }
    raster_textured_mapped(&t, k * wide_col(a), k * y, k * (b - a), k * h, u0, v0, u1, v1, tex);
  }
}

// ---- lines ----

// The scaled and wide passes of one line point (the 1x pass is
// plot_line_run's); the targets are taken once per line.
struct line_extra_targets {
  soft_raster_target scaled, wide;
  bool has_scaled, has_wide;
  i32 lo, hi, rlo, rhi;  // the wide pass's columns [lo, hi) and rows [rlo, rhi]

  line_extra_targets() {
    const soft_raster_state& s = soft_state;
    has_scaled = soft_target_scaled(&scaled);
    has_wide = soft_target_wide(&wide);
    const i32 k = s.scale;
    lo = std::max(0, k * s.wide_left_clip);
    hi = std::min(k * s.wide_width, k * (s.wide_width - s.wide_right_clip));
    rlo = k * s.area_top;
    rhi = k * s.area_bottom + k - 1;
  }
  bool any() const { return has_scaled || has_wide; }

  void plot(i32 x, i32 y, u16 c) const {
    const soft_raster_state& s = soft_state;
    const i32 k = s.scale;
    if (has_scaled) {
      for (i32 a = 0; a < k; a++)
        for (i32 b = 0; b < k; b++) soft_plot_flat(&scaled, x * k + b, y * k + a, c);
    }
    if (has_wide) {
      const i32 col = k * (x + s.wide_margin + s.wide_shift - s.wide_origin);
      for (i32 a = 0; a < k; a++) {
        const i32 yy = y * k + a;
        if (yy < 0 || yy >= 512 * k || yy < rlo || yy > rhi) continue;
        for (i32 b = 0; b < k; b++) {
          const i32 xx = col + b;
          if (xx < lo || xx >= hi) continue;
          soft_put_flat(&wide, xx, yy, c);
        }
      }
    }
  }
};

// A line is walked from its upper end (on a horizontal line its left end)
// to the other, whichever order its vertices come in, and takes one point
// per step of its major axis, n = max(|dx|, |dy|) points, so the lower end
// point is never drawn (a polyline's next segment, or nothing, covers it);
// a line of no length draws its one pixel. Each axis is held in 32.32 fixed
// point from the start pixel and steps by its difference over n, truncated
// toward zero; a point takes the floor of each position, so a step that
// should land exactly on a pixel lands just short of it. Point k of the
// walk lies at the floors of (px + k sx, py + k sy).
constexpr int LINE_FRACTION = 32;

struct line_walk {
  i64 px, py, sx, sy;
  i32 n;  // points
  i32 x(i32 k) const { return (i32)((px + k * sx) >> LINE_FRACTION); }
  i32 y(i32 k) const { return (i32)((py + k * sy) >> LINE_FRACTION); }
};

// Puts the upper end of a line first; true when the ends were swapped.
static bool order_line_ends(i32* x0, i32* y0, i32* x1, i32* y1) {
  if (*y1 > *y0 || (*y1 == *y0 && *x1 >= *x0)) return false;
  std::swap(*x0, *x1);
  std::swap(*y0, *y1);
  return true;
}

static i64 line_axis_step(i32 d, i32 n) {
  const i64 m = ((i64)std::abs(d) << LINE_FRACTION) / n;
  return d < 0 ? -m : m;
}

// The walk of a line whose ends are in the walk's order (order_line_ends
// already applied).
static line_walk walk_of_line(i32 x0, i32 y0, i32 x1, i32 y1) {
  const i32 dx = x1 - x0, dy = y1 - y0;
  const i32 n = std::max(std::abs(dx), std::abs(dy));
  const i64 px = (i64)x0 * (1ll << LINE_FRACTION), py = (i64)y0 * (1ll << LINE_FRACTION);
  if (n == 0) return {px, py, 0, 0, 1};
  return {px, py, line_axis_step(dx, n), line_axis_step(dy, n), n};
}

// The colours of a line: at(k) gives the colour of point k and
// fill(k0, m, out) those of points k0 .. k0 + m - 1.
struct flat_line_colors {
  u16 c;
  u16 at(i32) const { return c; }
  void fill(i32, i32 m, u16* out) const { std::fill(out, out + m, c); }
};

// The levels of each 8-bit channel start at a and step by step per point
// (16.16); a point takes the top five bits of each level.
struct shaded_line_colors {
  i32 a[3], step[3];
  u16 at(i32 k) const {
    return (u16)(((a[0] + k * step[0]) >> 19) | (((a[1] + k * step[1]) >> 19) << 5) |
                 (((a[2] + k * step[2]) >> 19) << 10));
  }
#if defined(__x86_64__)
  // fill in 256-bit vectors, sixteen points a step, from point k0 on;
  // gives the points made.
  SOFT_V256 i32 fill_v256(i32 k0, i32 m, u16* out) const {
    __m256i lv[3], step8[3];
    for (int c = 0; c < 3; c++) {
      lv[c] = _mm256_add_epi32(_mm256_set1_epi32(a[c] + k0 * step[c]),
                               _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(step[c])));
      step8[c] = _mm256_set1_epi32(8 * step[c]);
    }
    i32 i = 0;
    for (; i + 16 <= m; i += 16) {
      __m256i half[2];
      for (int h = 0; h < 2; h++) {
        half[h] = _mm256_or_si256(
            _mm256_or_si256(_mm256_srai_epi32(lv[0], 19), _mm256_slli_epi32(_mm256_srai_epi32(lv[1], 19), 5)),
            _mm256_slli_epi32(_mm256_srai_epi32(lv[2], 19), 10));
        for (int c = 0; c < 3; c++) lv[c] = _mm256_add_epi32(lv[c], step8[c]);
      }
      _mm256_storeu_si256((__m256i*)(out + i), _mm256_permute4x64_epi64(_mm256_packs_epi32(half[0], half[1]), 0xD8));
    }
    return i;
  }
#endif
  void fill(i32 k0, i32 m, u16* out) const {
    i32 i = 0;
#if defined(__x86_64__)
    if (soft_state.vector256) {
      i = fill_v256(k0, m, out);
      out += i, k0 += i, m -= i, i = 0;
    }
#endif
#if defined(__SSE2__)
    // Four points a step, each channel's levels in 32-bit lanes (all are
    // between the two end levels, so none overflows or goes negative).
    __m128i lv[3], step4[3];
    for (int c = 0; c < 3; c++) {
      const i32 l0 = a[c] + k0 * step[c];
      lv[c] = _mm_set_epi32(l0 + 3 * step[c], l0 + 2 * step[c], l0 + step[c], l0);
      step4[c] = _mm_set1_epi32(4 * step[c]);
    }
    for (; i + 8 <= m; i += 8) {
      __m128i half[2];
      for (int h = 0; h < 2; h++) {
        half[h] = _mm_or_si128(
            _mm_or_si128(_mm_srai_epi32(lv[0], 19), _mm_slli_epi32(_mm_srai_epi32(lv[1], 19), 5)),
            _mm_slli_epi32(_mm_srai_epi32(lv[2], 19), 10));
        for (int c = 0; c < 3; c++) lv[c] = _mm_add_epi32(lv[c], step4[c]);
      }
      _mm_storeu_si128((__m128i*)(out + i), _mm_packs_epi32(half[0], half[1]));
    }
#endif
    for (; i < m; i++) out[i] = at(k0 + i);
  }
};

#if defined(__x86_64__)
// line_words in 256-bit vectors, eight points a step; gives the points
// made.
SOFT_V256 static i32 line_words_v256(const line_walk& w, i64 px, i64 py, i32 m, u32* out) {
  __m256i vx = _mm256_set_epi64x(px + 3 * w.sx, px + 2 * w.sx, px + w.sx, px);
  __m256i vy = _mm256_set_epi64x(py + 3 * w.sy, py + 2 * w.sy, py + w.sy, py);
  const __m256i sx4 = _mm256_set1_epi64x(4 * w.sx), sy4 = _mm256_set1_epi64x(4 * w.sy);
  auto words4 = [&]() SOFT_V256_LAMBDA {
    const __m256i a = _mm256_add_epi64(_mm256_slli_epi64(_mm256_srli_epi64(vy, LINE_FRACTION), 10),
                                       _mm256_srli_epi64(vx, LINE_FRACTION));
    vx = _mm256_add_epi64(vx, sx4);
    vy = _mm256_add_epi64(vy, sy4);
    return a;
  };
  i32 i = 0;
  for (; i + 8 <= m; i += 8) {
    const __m256i lo = words4(), hi = words4();
    // The low words of each 64-bit lane: points 0 1 4 5 | 2 3 6 7, then
    // in order.
    const __m256 both = _mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(2, 0, 2, 0));
    _mm256_storeu_si256((__m256i*)(out + i), _mm256_permute4x64_epi64(_mm256_castps_si256(both), 0xD8));
  }
  return i;
}
#endif

// The image words of points k0 .. k0 + m - 1 of the walk, all inside the
// image (so both positions are non-negative and their floors are a plain
// shift), two points per 64-bit lane pair.
static void line_words(const line_walk& w, i32 k0, i32 m, u32* out) {
  i64 px = w.px + k0 * w.sx, py = w.py + k0 * w.sy;
  i32 i = 0;
#if defined(__x86_64__)
  if (soft_state.vector256) {
    i = line_words_v256(w, px, py, m, out);
    px += i * w.sx, py += i * w.sy;
  }
#endif
#if defined(__SSE2__)
  const i32 i0 = i;
  __m128i vx = _mm_set_epi64x(px + w.sx, px), vy = _mm_set_epi64x(py + w.sy, py);
  const __m128i sx2 = _mm_set1_epi64x(2 * w.sx), sy2 = _mm_set1_epi64x(2 * w.sy);
  auto words2 = [&] {
    const __m128i a = _mm_add_epi64(_mm_slli_epi64(_mm_srli_epi64(vy, LINE_FRACTION), 10), _mm_srli_epi64(vx, LINE_FRACTION));
    vx = _mm_add_epi64(vx, sx2);
    vy = _mm_add_epi64(vy, sy2);
    return a;
  };
  for (; i + 4 <= m; i += 4) {
    const __m128i lo = words2(), hi = words2();
    _mm_storeu_si128((__m128i*)(out + i),
                     _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(lo), _mm_castsi128_ps(hi), _MM_SHUFFLE(2, 0, 2, 0))));
  }
  px += (i - i0) * w.sx, py += (i - i0) * w.sy;
#endif
  for (; i < m; i++, px += w.sx, py += w.sy)
    out[i] = (u32)(((py >> LINE_FRACTION) << 10) + (px >> LINE_FRACTION));
}

// The 1x pass of a line in colours col. Both coordinates move
// monotonically along the walk, so the points inside the image and the
// drawing area are one run of k, found from its two ends; the run is
// plotted without a bounds test per point. Without a mask test or blending
// the colours are made a piece of the run at a time and every point of the
// run is written; as the minor axis moves at most one row per point, the
// run's rows are the rows between its ends.
template <class Colors>
static void plot_line_run(const line_walk& w, const Colors& col) {
  const soft_raster_state& s = soft_state;
  const i32 left = std::max(0, s.area_left), right = std::min(1023, s.area_right);
  const i32 top = std::max(0, s.area_top), bottom = std::min(511, s.area_bottom);
  auto inside = [&](i32 k) {
    const i32 x = w.x(k), y = w.y(k);
    return x >= left && x <= right && y >= top && y <= bottom;
  };
  i32 k0 = 0, k1 = w.n;
  while (k0 < k1 && !inside(k0)) k0++;
  while (k1 > k0 && !inside(k1 - 1)) k1--;
  if (k0 >= k1) return;
  u16* img = &s.image->px[0][0];
  const u16 setm = s.set_mask ? 0x8000 : 0;
  i64 px = w.px + k0 * w.sx, py = w.py + k0 * w.sy;
  const bool dirty = vram_dirty_enabled() != 0;
  if (!s.check_mask && !s.semi) {
    // A piece's colours and image words are made ahead of its stores.
    constexpr i32 PIECE = 256;
    alignas(16) u16 c[PIECE];
    alignas(16) u32 at[PIECE];
    for (i32 k = k0; k < k1; k += PIECE) {
      const i32 m = std::min(PIECE, k1 - k);
      col.fill(k, m, c);
      line_words(w, k, m, at);
#pragma GCC unroll 4
      for (i32 i = 0; i < m; i++) img[at[i]] = (u16)(c[i] | setm);
    }
    if (dirty) {
      const i32 ya = w.y(k0), yb = w.y(k1 - 1);
      vram_dirty_mark_lines((u32)std::min(ya, yb), (u32)(std::abs(yb - ya) + 1));
    }
    return;
  }
  const bool check = s.check_mask != 0, semi = s.semi != 0;
  const i32 mode = s.blend_mode;
  for (i32 k = k0; k < k1; k++) {
    const i32 y = (i32)(py >> LINE_FRACTION);
    u16* p = &img[((size_t)y << 10) + (size_t)(px >> LINE_FRACTION)];
    px += w.sx;
    py += w.sy;
    if (check && (*p & 0x8000)) continue;
    u16 c = col.at(k);
    if (semi) c = soft_blend_inline(*p, c, mode);
    *p = (u16)(c | setm);
    if (dirty) vram_dirty_mark_line((u32)y);
  }
}

// Draws a line's points into every target: the 1x image by runs, the
// scaled shadow and the wide buffer point by point.
template <class Colors>
static void draw_line_walk(const line_walk& w, const Colors& col) {
  plot_line_run(w, col);
  const line_extra_targets extra;
  if (!extra.any()) return;
  for (i32 k = 0; k < w.n; k++) extra.plot(w.x(k), w.y(k), col.at(k));
}

i32 soft_line_points(i32 x0, i32 y0, i32 x1, i32 y1, soft_line_point* out, i32 max,
                     bool* from_second) {
  *from_second = order_line_ends(&x0, &y0, &x1, &y1);
  const line_walk w = walk_of_line(x0, y0, x1, y1);
  for (i32 k = 0; k < std::min(w.n, max); k++) out[k] = {w.x(k), w.y(k)};
  return w.n;
}

void soft_draw_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 c) {
  order_line_ends(&x0, &y0, &x1, &y1);
  draw_line_walk(walk_of_line(x0, y0, x1, y1), flat_line_colors{c});
}

// The 8-bit colours go with their ends, are stepped per point from the
// upper end in 16.16 fixed point (the step truncated toward zero) and each
// point takes the top five bits of its level.
void soft_draw_shaded_line(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1) {
  if (order_line_ends(&x0, &y0, &x1, &y1)) std::swap(c0, c1);
  const i32 n = std::max({std::abs(x1 - x0), std::abs(y1 - y0), 1});
  shaded_line_colors col;
  for (int i = 0; i < 3; i++) {
    // The step per point in 8.8, truncated toward zero, as a triangle's
    // row steps its shades.
    const i32 a = (i32)((c0 >> (8 * i)) & 0xFF), b = (i32)((c1 >> (8 * i)) & 0xFF);
    col.a[i] = a << 16;
    col.step[i] = ((b - a) * 256 / n) << 8;
  }
  draw_line_walk(walk_of_line(x0, y0, x1, y1), col);
}
