// Inline pixel rules shared by the software rasterisers (private to soft/).
#pragma once

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/gpu.h"
#include "gpu/soft/soft.h"
#include "gpu/vram_dirty.h"

// Whether the host runs the 256-bit integer and binary64 vector
// instructions (AVX2) the wide row loops are written in.
inline bool soft_host_has_vector256() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

// Texel addresses of palette pages name VRAM bytes and nibbles in the
// host's own order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the renderer reads VRAM bytes little-endian");

// Functions in the host's 256-bit vector instructions (AVX2), taken only
// where soft_state.vector256 says the host has them.
#define SOFT_V256 __attribute__((target("avx2")))
// The same for lambdas within them, which must be inlined to keep their
// vectors in registers.
#define SOFT_V256_LAMBDA __attribute__((target("avx2"), always_inline))
// And for the small steps whose lambda arguments must be inlined with them.
#define SOFT_V256_INLINE __attribute__((target("avx2"), always_inline)) inline

inline bool soft_inside(const soft_raster_target* t, i32 x, i32 y) {
  return x >= 0 && y >= 0 && x < t->width && y < t->height && x >= t->clip_left &&
         x <= t->clip_right && y >= t->clip_top && y <= t->clip_bottom;
}

inline u16 soft_blend_inline(u16 back, u16 front, i32 mode) {
  i32 br = back & 31, bg = (back >> 5) & 31, bb = (back >> 10) & 31;
  i32 fr = front & 31, fg = (front >> 5) & 31, fb = (front >> 10) & 31;
  i32 r, g, b;
  switch (mode) {
    case 0: r = (br + fr) >> 1; g = (bg + fg) >> 1; b = (bb + fb) >> 1; break;
    case 1: r = std::min(br + fr, 31); g = std::min(bg + fg, 31); b = std::min(bb + fb, 31); break;
    case 2: r = std::max(br - fr, 0); g = std::max(bg - fg, 0); b = std::max(bb - fb, 0); break;
    default:
      r = std::min(br + (fr >> 2), 31);
      g = std::min(bg + (fg >> 2), 31);
      b = std::min(bb + (fb >> 2), 31);
      break;
  }
  return (u16)(r | (g << 5) | (b << 10));
}

// The flat pixel write, without the bounds test (the caller made it).
inline void soft_put_flat(const soft_raster_target* t, i32 x, i32 y, u16 c) {
  const soft_raster_state& s = soft_state;
  u16* p = &t->pixels[(size_t)y * t->width + x];
  if (s.check_mask && (*p & 0x8000)) return;
  if (s.semi) c = soft_blend_inline(*p, c, s.blend_mode);
  *p = s.set_mask ? (u16)(c | 0x8000) : c;
  if (t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)y);
}

// A texel times a modulation colour of 5-bit channels (16 neutral).
inline u16 soft_modulate(u16 t, i32 mr, i32 mg, i32 mb) {
  i32 r = std::min(((t & 31) * mr) >> 4, 31);
  i32 g = std::min((((t >> 5) & 31) * mg) >> 4, 31);
  i32 b = std::min((((t >> 10) & 31) * mb) >> 4, 31);
  return (u16)(r | (g << 5) | (b << 10));
}

// A texel times an 8-bit shade (128 neutral): the shade of a shaded textured
// triangle keeps all its bits through the multiply, so a shade ramp gives a
// ramp of every level, not of every second one.
inline u16 soft_modulate8(u16 t, i32 mr, i32 mg, i32 mb) {
  i32 r = std::min(((t & 31) * mr) >> 7, 31);
  i32 g = std::min((((t >> 5) & 31) * mg) >> 7, 31);
  i32 b = std::min((((t >> 10) & 31) * mb) >> 7, 31);
  return (u16)(r | (g << 5) | (b << 10));
}

// The texel plot, without the bounds test. The texel's own bit 15 is stored
// (as the console does; later check-mask draws rely on it) besides selecting
// blending. Shade8: the modulation is an 8-bit shade (soft_modulate8).
template <bool Shade8 = false>
inline void soft_put_texel(const soft_raster_target* t, i32 x, i32 y, u16 texel, i32 mr, i32 mg,
                           i32 mb, i32 raw) {
  if (texel == 0) return;
  const soft_raster_state& s = soft_state;
  u16* p = &t->pixels[(size_t)y * t->width + x];
  if (s.check_mask && (*p & 0x8000)) return;
  u16 c = raw ? (u16)(texel & 0x7FFF)
              : (Shade8 ? soft_modulate8(texel, mr, mg, mb) : soft_modulate(texel, mr, mg, mb));
  if ((texel & 0x8000) && s.semi) c = soft_blend_inline(*p, c, s.blend_mode);
  c |= (u16)(texel & 0x8000);
  if (s.set_mask) c |= 0x8000;
  *p = c;
  if (t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)y);
}

inline u16 soft_fetch_inline(i32 u, i32 v, i32 texpage, i32 clut_x, i32 clut_y) {
  const soft_raster_state& s = soft_state;
  if (s.win_mask_x | s.win_mask_y) {
    u = (u & ~(s.win_mask_x * 8)) | ((s.win_off_x & s.win_mask_x) * 8);
    v = (v & ~(s.win_mask_y * 8)) | ((s.win_off_y & s.win_mask_y) * 8);
  }
  const i32 page_x = (texpage & 15) * 64;
  const i32 page_y = (texpage & 16) ? 256 : 0;
  const u16* row = s.image->px[(page_y + v) & 511];
  switch ((texpage >> 7) & 3) {
    case 0: {
      u32 index = (row[(page_x + u / 4) & 1023] >> ((u & 3) * 4)) & 15;
      return s.image->px[clut_y & 511][(clut_x + index) & 1023];
    }
    case 1: {
      u32 index = (row[(page_x + u / 2) & 1023] >> ((u & 1) * 8)) & 255;
      return s.image->px[clut_y & 511][(clut_x + index) & 1023];
    }
    default:
      return row[(page_x + u) & 1023];
  }
}

// ---- hoisted forms for the row loops ----
// The texel fetch of one primitive with everything that does not change per
// pixel taken out of the state once; fetch<depth> equals soft_fetch_inline.
struct soft_tex_ctx {
  const u16* vram;   // bound image, row-major
  const u16* clut;   // palette row
  i32 clut_x, clut_y;  // palette position (clut_y in 0..511)
  i32 page_x, page_y;
  i32 win;           // a window applies
  i32 and_u, or_u, and_v, or_v;

  soft_tex_ctx(i32 texpage, i32 cx, i32 cy) {
    const soft_raster_state& s = soft_state;
    vram = &s.image->px[0][0];
    clut = s.image->px[cy & 511];
    clut_x = cx;
    clut_y = cy & 511;
    page_x = (texpage & 15) * 64;
    page_y = (texpage & 16) ? 256 : 0;
    win = (s.win_mask_x | s.win_mask_y) != 0;
    and_u = ~(s.win_mask_x * 8);
    or_u = (s.win_off_x & s.win_mask_x) * 8;
    and_v = ~(s.win_mask_y * 8);
    or_v = (s.win_off_y & s.win_mask_y) * 8;
  }

  // The VRAM row that texel row v (0..255) lies on.
  inline i32 vram_row(i32 v) const { return (page_y + ((v & and_v) | or_v)) & 511; }

  // The VRAM row of texel (u, v) with u and v moved into the texture window
  // when one applies.
  template <bool Win>
  inline const u16* row_of(i32& u, i32 v) const {
    if (Win && win) {
      u = (u & and_u) | or_u;
      v = (v & and_v) | or_v;
    }
    return vram + (size_t)((page_y + v) & 511) * 1024;
  }

  // The palette index of a 4-bit (depth 0) or 8-bit (1) texel.
  template <int depth, bool Win = true>
  inline u32 index(i32 u, i32 v) const {
    const u16* row = row_of<Win>(u, v);
    if constexpr (depth == 0)
      return (row[(page_x + u / 4) & 1023] >> ((u & 3) * 4)) & 15;
    else
      return (row[(page_x + u / 2) & 1023] >> ((u & 1) * 8)) & 255;
  }

  // The address of texel (u, v), both 0..255: for 15-bit pages its VRAM
  // word, for 8-bit pages the VRAM byte of its palette index and for 4-bit
  // pages the VRAM nibble of its index (the host is little-endian). Column
  // page_x + (u >> 2) of a 4-bit page is nibble 4 page_x + u of its VRAM
  // row (and page_x + (u >> 1) of an 8-bit page byte 2 page_x + u), wrapped
  // at the row's end as the word is. The window is applied here (its
  // and/or masks are neutral without one). Addresses depend on the
  // coordinates only, so a run's addresses can be made ahead of its pixels
  // while the texels are still read in pixel order.
  template <int depth>
  inline u32 addr(i32 u, i32 v) const {
    u = (u & and_u) | or_u;
    v = (v & and_v) | or_v;
    constexpr i32 per_word = depth == 0 ? 4 : depth == 1 ? 2 : 1;
    constexpr i32 row_shift = depth == 0 ? 12 : depth == 1 ? 11 : 10;
    return ((u32)((page_y + v) & 511) << row_shift) | (u32)((per_word * page_x + u) & (per_word * 1024 - 1));
  }

#if defined(__SSE2__)
  // The row part (from v) and the column part (from u) of addr<depth> for
  // four lanes of coordinates already in 0..255; addr4 is their union.
  template <int depth>
  inline __m128i row4(__m128i v) const {
    v = _mm_or_si128(_mm_and_si128(v, _mm_set1_epi32(and_v)), _mm_set1_epi32(or_v));
    return _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(v, _mm_set1_epi32(page_y)), _mm_set1_epi32(511)),
                          depth == 0 ? 12 : depth == 1 ? 11 : 10);
  }
  template <int depth>
  inline __m128i col4(__m128i u) const {
    constexpr i32 per_word = depth == 0 ? 4 : depth == 1 ? 2 : 1;
    u = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi32(and_u)), _mm_set1_epi32(or_u));
    return _mm_and_si128(_mm_add_epi32(u, _mm_set1_epi32(per_word * page_x)), _mm_set1_epi32(per_word * 1024 - 1));
  }
  template <int depth>
  inline __m128i addr4(__m128i u, __m128i v) const {
    return _mm_or_si128(row4<depth>(v), col4<depth>(u));
  }
#endif

  // The addresses of a run of n texels (u0 + k) & 255 on row v & 255, as
  // a textured rectangle reads them.
  template <int depth>
  inline void run_addrs(i32 u0, i32 v, i32 n, u32* out) const {
    i32 k = 0;
#if defined(__SSE2__)
    const __m128i row = row4<depth>(_mm_set1_epi32(v & 255)), m = _mm_set1_epi32(255);
    __m128i uu = _mm_add_epi32(_mm_set1_epi32(u0), _mm_set_epi32(3, 2, 1, 0));
    for (; k + 4 <= n; k += 4) {
      _mm_storeu_si128((__m128i*)(out + k), _mm_or_si128(row, col4<depth>(_mm_and_si128(uu, m))));
      uu = _mm_add_epi32(uu, _mm_set1_epi32(4));
    }
#endif
    for (; k < n; k++) out[k] = addr<depth>((u0 + k) & 255, v & 255);
  }

  // The palette index (4-bit, 8-bit pages) and the texel at an address of
  // addr<depth>; the texel equals fetch<depth> of the coordinates.
  template <int depth>
  inline u32 index_at(u32 a) const {
    const u8* bytes = (const u8*)vram;
    if constexpr (depth == 0)
      return (u32)(bytes[a >> 1] >> ((a & 1) << 2)) & 15u;
    else
      return bytes[a];
  }
  template <int depth>
  inline u16 texel_at(u32 a) const {
    if constexpr (depth < 2)
      return clut[(clut_x + index_at<depth>(a)) & 1023];
    else
      return vram[a];
  }

  template <int depth, bool Win = true>
  inline u16 fetch(i32 u, i32 v) const {
    if constexpr (depth < 2) {
      return clut[(clut_x + index<depth, Win>(u, v)) & 1023];
    } else {
      const u16* row = row_of<Win>(u, v);
      return row[(page_x + u) & 1023];
    }
  }
};

// The texel plot of soft_put_texel for a run of pixels of one row with the
// state's flags hoisted. texel_at(i) gives the texel of pixel x0 + i and
// mod_at(i, &r, &g, &b) its 8-bit shade (soft_modulate8).
template <class TexelAt, class ModAt>
inline void soft_plot_texel_run(const soft_raster_target* t, i32 x0, i32 y, i32 n, i32 raw,
                                TexelAt&& texel_at, ModAt&& mod_at) {
  const soft_raster_state& s = soft_state;
  const bool check = s.check_mask != 0, semi = s.semi != 0;
  const i32 mode = s.blend_mode;
  const u16 setm = s.set_mask ? 0x8000 : 0;
  u16* p = &t->pixels[(size_t)y * t->width + x0];
  bool wrote = false;
  for (i32 i = 0; i < n; i++) {
    const u16 texel = texel_at(i);
    if (texel == 0) continue;
    if (check && (p[i] & 0x8000)) continue;
    u16 c;
    if (raw) {
      c = (u16)(texel & 0x7FFF);
    } else {
      i32 mr, mg, mb;
      mod_at(i, &mr, &mg, &mb);
      c = soft_modulate8(texel, mr, mg, mb);
    }
    if ((texel & 0x8000) && semi) c = soft_blend_inline(p[i], c, mode);
    p[i] = (u16)(c | (texel & 0x8000) | setm);
    wrote = true;
  }
  if (wrote && t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)y);
}

// Calls fn.template operator()<depth, window>() for the page's colour depth
// and whether a texture window applies.
template <class Fn>
inline void soft_with_depth(i32 texpage, Fn&& fn) {
  const bool win = (soft_state.win_mask_x | soft_state.win_mask_y) != 0;
  switch ((texpage >> 7) & 3) {
    case 0: win ? fn.template operator()<0, true>() : fn.template operator()<0, false>(); break;
    case 1: win ? fn.template operator()<1, true>() : fn.template operator()<1, false>(); break;
    default: win ? fn.template operator()<2, true>() : fn.template operator()<2, false>(); break;
  }
}

// The flat pixel write for a run of pixels of one row with the state's
// flags hoisted; color_at(i) gives the colour of pixel x0 + i.
template <class ColorAt>
inline void soft_plot_flat_run(const soft_raster_target* t, i32 x0, i32 y, i32 n,
                               ColorAt&& color_at) {
  const soft_raster_state& s = soft_state;
  const bool check = s.check_mask != 0, semi = s.semi != 0;
  const i32 mode = s.blend_mode;
  const u16 setm = s.set_mask ? 0x8000 : 0;
  u16* p = &t->pixels[(size_t)y * t->width + x0];
  if (!check && !semi) {
    for (i32 i = 0; i < n; i++) p[i] = (u16)(color_at(i) | setm);
  } else {
    for (i32 i = 0; i < n; i++) {
      if (check && (p[i] & 0x8000)) continue;
      u16 c = color_at(i);
      if (semi) c = soft_blend_inline(p[i], c, mode);
      p[i] = (u16)(c | setm);
    }
  }
  if (n > 0 && t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)y);
}

// Modulation by a constant colour as three per-channel tables of the
// channel result already in place: equal to soft_modulate.
struct soft_mod_tables {
  u16 r[32], g[32], b[32];
  i32 mr, mg, mb;
  soft_mod_tables(i32 mr_, i32 mg_, i32 mb_) : mr(mr_), mg(mg_), mb(mb_) {
    for (i32 c = 0; c < 32; c++) {
      r[c] = (u16)std::min((c * mr) >> 4, 31);
      g[c] = (u16)(std::min((c * mg) >> 4, 31) << 5);
      b[c] = (u16)(std::min((c * mb) >> 4, 31) << 10);
    }
  }
  inline u16 apply(u16 t) const { return (u16)(r[t & 31] | g[(t >> 5) & 31] | b[(t >> 10) & 31]); }
};

// soft_plot_texel_run with a constant modulation colour. The loop is
// specialised on the flags that do not change within a primitive (raw
// texture, and whether any mask test or blending applies).
template <bool Raw, bool Plain, class TexelAt>
inline bool soft_texel_run_body(u16* p, i32 n, const soft_mod_tables& mod, TexelAt& texel_at) {
  const soft_raster_state& s = soft_state;
  const bool check = s.check_mask != 0, semi = s.semi != 0;
  const i32 mode = s.blend_mode;
  const u16 setm = s.set_mask ? 0x8000 : 0;
  bool wrote = false;
  for (i32 i = 0; i < n; i++) {
    const u16 texel = texel_at(i);
    if (texel == 0) continue;
    u16 c = Raw ? (u16)(texel & 0x7FFF) : mod.apply(texel);
    if constexpr (!Plain) {
      if (check && (p[i] & 0x8000)) continue;
      if ((texel & 0x8000) && semi) c = soft_blend_inline(p[i], c, mode);
    }
    p[i] = (u16)(c | (texel & 0x8000) | setm);
    wrote = true;
  }
  return wrote;
}

template <class TexelAt>
inline void soft_plot_texel_run_const(const soft_raster_target* t, i32 x0, i32 y, i32 n, i32 raw,
                                      const soft_mod_tables& mod, TexelAt&& texel_at) {
  const soft_raster_state& s = soft_state;
  const bool plain = !s.check_mask && !s.semi;
  u16* p = &t->pixels[(size_t)y * t->width + x0];
  bool wrote;
  if (raw)
    wrote = plain ? soft_texel_run_body<true, true>(p, n, mod, texel_at)
                  : soft_texel_run_body<true, false>(p, n, mod, texel_at);
  else
    wrote = plain ? soft_texel_run_body<false, true>(p, n, mod, texel_at)
                  : soft_texel_run_body<false, false>(p, n, mod, texel_at);
  if (wrote && t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)y);
}

// Whether column interval [a, a + len) taken modulo 1024 meets [x0, x1).
inline bool soft_columns_meet(i32 a, i32 len, i32 x0, i32 x1) {
  a &= 1023;
  return (a < x1 && a + len > x0) || (a - 1024 < x1 && a + len - 1024 > x0);
}

// Whether drawing pixels [x0, x0 + n) of row y may change a texel or a
// palette entry that the same primitive reads (only the bound image is
// read). Then the texels of the run must be read in pixel order.
inline bool soft_run_may_feed_back(const soft_raster_target* t, const soft_tex_ctx& tex,
                                   i32 depth, i32 x0, i32 y, i32 n) {
  if (!t->is_bound) return false;
  if (y >= tex.page_y && y < tex.page_y + 256 &&
      soft_columns_meet(tex.page_x, 64 << depth, x0, x0 + n))
    return true;
  return depth < 2 && y == tex.clut_y && soft_columns_meet(tex.clut_x, 16 << (4 * depth), x0, x0 + n);
}

#if defined(__SSE2__)
// The plain plot (no mask test, no blending) of texels already read, eight
// at a time: modulated by constant 5-bit channels (soft_modulate), a texel
// of 0 leaves the pixel alone.
inline bool soft_texel_run_simd(u16* p, i32 n, const u16* tx, i32 mr, i32 mg, i32 mb, u16 setm) {
  const __m128i m31 = _mm_set1_epi16(31), zero = _mm_setzero_si128();
  const __m128i vr = _mm_set1_epi16((short)mr), vg = _mm_set1_epi16((short)mg),
                vb = _mm_set1_epi16((short)mb);
  const __m128i top = _mm_set1_epi16((short)0x8000), vset = _mm_set1_epi16((short)setm);
  __m128i any = zero;
  i32 i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i t = _mm_loadu_si128((const __m128i*)(tx + i));
    const __m128i r =
        _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, m31), vr), 4), m31);
    const __m128i g = _mm_min_epi16(
        _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 5), m31), vg), 4), m31);
    const __m128i b = _mm_min_epi16(
        _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 10), m31), vb), 4), m31);
    __m128i c = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi16(g, 5)), _mm_slli_epi16(b, 10));
    c = _mm_or_si128(c, _mm_or_si128(_mm_and_si128(t, top), vset));
    const __m128i keep = _mm_cmpeq_epi16(t, zero);
    const __m128i back = _mm_loadu_si128((const __m128i*)(p + i));
    _mm_storeu_si128((__m128i*)(p + i),
                     _mm_or_si128(_mm_and_si128(keep, back), _mm_andnot_si128(keep, c)));
    any = _mm_or_si128(any, _mm_andnot_si128(keep, _mm_set1_epi16(-1)));
  }
  bool wrote = _mm_movemask_epi8(any) != 0;
  for (; i < n; i++) {
    const u16 texel = tx[i];
    if (texel == 0) continue;
    const u16 c = soft_modulate(texel, mr, mg, mb);
    p[i] = (u16)(c | (texel & 0x8000) | setm);
    wrote = true;
  }
  return wrote;
}
#endif

// soft_plot_texel_run_const for a run whose texels are read by address
// (soft_tex_ctx::addr): where the plot is modulated and plain and cannot
// feed back into the run's own texels, the texels are read first and
// modulated and plotted eight at a time.
template <int depth>
inline void soft_plot_texel_addrs(const soft_raster_target* t, i32 x0, i32 y, i32 n, i32 raw,
                                  const soft_mod_tables& mod, const soft_tex_ctx& tex,
                                  const u32* addrs) {
#if defined(__SSE2__)
  constexpr i32 RUN_MAX = 1024;
  const soft_raster_state& s = soft_state;
  if (!raw && !s.check_mask && !s.semi && n <= RUN_MAX) {
    u16* p = &t->pixels[(size_t)y * t->width + x0];
    alignas(16) u16 tx[RUN_MAX];
    bool staged = true;
    if (!soft_run_may_feed_back(t, tex, depth, x0, y, n)) {
      for (i32 k = 0; k < n; k++) tx[k] = tex.texel_at<depth>(addrs[k]);
    } else if (depth == 2) {
      // Reading a texel the run draws later is reading it before it
      // changes, as the pixel order does; one drawn earlier is not.
      const u32 base = (u32)(p - tex.vram);
      bool hit = false;
      for (i32 k = 0; k < n; k++) {
        hit |= addrs[k] - base < (u32)k;
        tx[k] = tex.texel_at<depth>(addrs[k]);
      }
      staged = !hit;
    } else {
      staged = false;
    }
    if (staged) {
      const u16 setm = s.set_mask ? 0x8000 : 0;
      if (soft_texel_run_simd(p, n, tx, s.mod_r, s.mod_g, s.mod_b, setm) && t->is_bound &&
          vram_dirty_enabled())
        vram_dirty_mark_line((u32)y);
      return;
    }
  }
#endif
  soft_plot_texel_run_const(t, x0, y, n, raw, mod,
                            [&](i32 i) { return tex.texel_at<depth>(addrs[i]); });
}

// A palette already modulated for a primitive of constant modulation: entry
// = the plotted colour with the texel's bit 15, and bit 16 set for an
// opaque (non-zero) texel. Equal to fetching and modulating per pixel as
// long as the primitive does not draw over its own palette (the caller
// checks that).
struct soft_palette {
  u32 e[256];
  soft_palette(const soft_tex_ctx& tex, i32 count, i32 raw, const soft_mod_tables& mod) {
    i32 i = 0;
#if defined(__SSE2__)
    // Eight entries at a time where the palette does not wrap around its
    // row: the modulation of soft_modulate per channel (as the tables hold
    // it; raw texels are modulated by 16, which keeps them).
    if (tex.clut_x <= 1024 - count) {
      const __m128i m31 = _mm_set1_epi16(31), zero = _mm_setzero_si128();
      const __m128i vr = _mm_set1_epi16((short)(raw ? 16 : mod.mr)), vg = _mm_set1_epi16((short)(raw ? 16 : mod.mg)),
                    vb = _mm_set1_epi16((short)(raw ? 16 : mod.mb));
      auto channel = [&](__m128i t, int sh, __m128i m) {
        // min((c * m) >> 4, 31) of the channel at bit sh, in place.
        const __m128i c = _mm_and_si128(_mm_srli_epi16(t, sh), m31);
        const __m128i v = _mm_srli_epi16(_mm_mullo_epi16(c, m), 4);
        return _mm_slli_epi16(_mm_min_epi16(v, m31), sh);
      };
      for (; i + 8 <= count; i += 8) {
        const __m128i t = _mm_loadu_si128((const __m128i*)(tex.clut + tex.clut_x + i));
        const __m128i c = _mm_or_si128(_mm_or_si128(channel(t, 0, vr), channel(t, 5, vg)), channel(t, 10, vb));
        const __m128i col = _mm_or_si128(c, _mm_and_si128(t, _mm_set1_epi16((short)0x8000)));
        // The drawn flag (bit 16) for texels other than 0; entries of 0
        // texels are 0.
        const __m128i drawn = _mm_andnot_si128(_mm_cmpeq_epi16(t, zero), _mm_set1_epi16(1));
        const __m128i keep = _mm_andnot_si128(_mm_cmpeq_epi16(t, zero), col);
        _mm_storeu_si128((__m128i*)(e + i), _mm_unpacklo_epi16(keep, drawn));
        _mm_storeu_si128((__m128i*)(e + i + 4), _mm_unpackhi_epi16(keep, drawn));
      }
    }
#endif
    for (; i < count; i++) {
      const u16 t = tex.clut[(tex.clut_x + i) & 1023];
      const u16 c = raw ? (u16)(t & 0x7FFF) : mod.apply(t);
      e[i] = t == 0 ? 0 : (0x10000u | c | (t & 0x8000));
    }
  }
};

template <bool Plain, class IndexAt>
inline bool soft_palette_run_body(u16* p, i32 n, const soft_palette& pal, IndexAt& index_at) {
  const soft_raster_state& s = soft_state;
  const bool check = s.check_mask != 0, semi = s.semi != 0;
  const i32 mode = s.blend_mode;
  const u16 setm = s.set_mask ? 0x8000 : 0;
  bool wrote = false;
  for (i32 i = 0; i < n; i++) {
    const u32 e = pal.e[index_at(i)];
    if (!(e & 0x10000)) continue;
    u16 c = (u16)e;
    if constexpr (!Plain) {
      if (check && (p[i] & 0x8000)) continue;
      if ((c & 0x8000) && semi) c = (u16)(soft_blend_inline(p[i], (u16)(c & 0x7FFF), mode) | 0x8000);
    }
    p[i] = (u16)(c | setm);
    wrote = true;
  }
  return wrote;
}

template <class IndexAt>
inline void soft_plot_palette_run(const soft_raster_target* t, i32 x0, i32 y, i32 n,
                                  const soft_palette& pal, IndexAt&& index_at) {
  const soft_raster_state& s = soft_state;
  u16* p = &t->pixels[(size_t)y * t->width + x0];
  const bool wrote = (!s.check_mask && !s.semi) ? soft_palette_run_body<true>(p, n, pal, index_at)
                                                : soft_palette_run_body<false>(p, n, pal, index_at);
  if (wrote && t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)y);
}

// soft_plot_palette_run for a run whose palette indices are read by address
// (soft_tex_ctx::addr). tex_row is the one VRAM row all the run's texels
// lie on, or -1 when they may lie on several. Where the plot is plain and
// the run cannot draw over its own texels, the palette entries of the whole
// run are looked up first and plotted eight at a time without a branch per
// pixel; otherwise the texels are read in pixel order.
template <int depth>
inline void soft_plot_palette_addrs(const soft_raster_target* t, i32 x0, i32 y, i32 n,
                                    const soft_palette& pal, const soft_tex_ctx& tex,
                                    const u32* addrs, i32 tex_row) {
#if defined(__SSE2__)
  constexpr i32 RUN_MAX = 1024;
  const soft_raster_state& s = soft_state;
  if (!s.check_mask && !s.semi && n <= RUN_MAX &&
      ((tex_row >= 0 && tex_row != y) || !soft_run_may_feed_back(t, tex, depth, x0, y, n))) {
    alignas(16) u32 e[RUN_MAX];
    for (i32 k = 0; k < n; k++) e[k] = pal.e[tex.index_at<depth>(addrs[k])];
    u16* p = &t->pixels[(size_t)y * t->width + x0];
    const __m128i zero = _mm_setzero_si128(), vset = _mm_set1_epi16((short)(s.set_mask ? 0x8000 : 0));
    __m128i any = zero;
    i32 i = 0;
    for (; i + 8 <= n; i += 8) {
      const __m128i e0 = _mm_load_si128((const __m128i*)(e + i));
      const __m128i e1 = _mm_load_si128((const __m128i*)(e + i + 4));
      // The low halves (sign-extended, so the signed pack keeps them) and
      // the opaque flags of eight entries.
      const __m128i c = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(e0, 16), 16),
                                        _mm_srai_epi32(_mm_slli_epi32(e1, 16), 16));
      const __m128i keep =
          _mm_cmpeq_epi16(_mm_packs_epi32(_mm_srli_epi32(e0, 16), _mm_srli_epi32(e1, 16)), zero);
      const __m128i back = _mm_loadu_si128((const __m128i*)(p + i));
      _mm_storeu_si128((__m128i*)(p + i), _mm_or_si128(_mm_and_si128(keep, back),
                                                       _mm_andnot_si128(keep, _mm_or_si128(c, vset))));
      any = _mm_or_si128(any, _mm_andnot_si128(keep, _mm_set1_epi16(-1)));
    }
    bool wrote = _mm_movemask_epi8(any) != 0;
    const u16 setm = s.set_mask ? 0x8000 : 0;
    for (; i < n; i++) {
      if (!(e[i] & 0x10000)) continue;
      p[i] = (u16)((u16)e[i] | setm);
      wrote = true;
    }
    if (wrote && t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)y);
    return;
  }
#endif
  soft_plot_palette_run(t, x0, y, n, pal, [&](i32 k) { return tex.index_at<depth>(addrs[k]); });
}

// Whether a primitive covering rows [y0, y1] of the target may draw over its
// own palette row (then the palette is read per pixel).
inline bool soft_may_draw_palette(const soft_raster_target* t, i32 y0, i32 y1, i32 clut_y) {
  return t->is_bound && (clut_y & 511) >= y0 && (clut_y & 511) <= y1;
}
