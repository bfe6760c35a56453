// The MDEC's arithmetic: the two-pass integer IDCT and the YUV to RGB
// conversion of a macroblock, each as a fast path and as the plain
// definition the start-up self-test holds it to.
//
// IDCT with M the scale table and B the block (row i, column j):
//   pass 1: T[k·8+i] = trunc16((Σj M[k·8+j]·B[i·8+j] + 0x4000) >> 15)
//   pass 2: B[i·8+k] = clamp9((Σj M[k·8+j]·T[i·8+j] + R) >> 15)
// For a block with a quantisation scale R = 0x3FFF: the second pass rounds
// to the nearest level, a sum exactly half-way between two levels down, as
// the console's decoder does; the first rounds it up. For a block of scale
// 0 R = 0: the console truncates its samples.
// The sums fit in 32 bits: |M| ≤ 4096 (uploaded halfwords >> 3), |B| ≤ 16384
// after dequantisation, so |T| ≤ 16384 too.
#include <cstring>

#include "devices/mdec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

const u8 mdec_zigzag[64] = {
    0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40, 33, 26, 19, 12, 5,  6,
    13, 20, 27, 34, 41, 48, 56, 49, 42, 35, 28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58,
    51, 44, 37, 30, 23, 31, 38, 45, 52, 59, 60, 53, 46, 39, 47, 54, 61, 62, 55, 63,
};

static inline i16 trunc16(i32 v) { return static_cast<i16>(static_cast<u16>(static_cast<u32>(v))); }

constexpr i32 ROUND_FIRST = 0x4000;  // half-way sums round up

// What the second pass adds before its shift.
static inline i32 second_pass_bias(mdec_rounding rounding) {
  return rounding == mdec_rounding::nearest ? 0x3FFF : 0;  // half-way sums round down
}

void mdec_idct_reference(i16* b, const i16* m, mdec_rounding rounding) {
  const i32 bias = second_pass_bias(rounding);
  i16 t[64];
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 8; ++k) {
      i32 s = 0;
      for (int j = 0; j < 8; ++j) s += static_cast<i32>(m[k * 8 + j]) * b[i * 8 + j];
      t[k * 8 + i] = trunc16((s + ROUND_FIRST) >> 15);
    }
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 8; ++k) {
      i32 s = 0;
      for (int j = 0; j < 8; ++j) s += static_cast<i32>(m[k * 8 + j]) * t[i * 8 + j];
      b[i * 8 + k] = static_cast<i16>(mdec_clamp9((s + bias) >> 15));
    }
}

// Only B[0] is non-zero: pass 1 leaves column 0 of T, pass 2 spreads it.
static void idct_dc_only(i16* b, const i16* m, i32 bias) {
  const i32 dc = b[0];
  for (int i = 0; i < 8; ++i) {
    const i32 t = trunc16((m[i * 8] * dc + ROUND_FIRST) >> 15);
    for (int k = 0; k < 8; ++k)
      b[i * 8 + k] = static_cast<i16>(mdec_clamp9((m[k * 8] * t + bias) >> 15));
  }
}

static bool row_zero(const i16* r) {
  u64 a, c;
  std::memcpy(&a, r, 8);
  std::memcpy(&c, r + 4, 8);
  return (a | c) == 0;
}

#if defined(__SSE2__)
// Row i of the source times M: eight sums of eight products, as four
// pairs of columns multiplied and added in 32 bits (pmaddwd). mp[c][h]
// holds (M[k][2c], M[k][2c+1]) for k = 4h..4h+3.
static inline void row_times_m(const i16* row, const __m128i mp[4][2], i32 round, __m128i* lo,
                               __m128i* hi) {
  __m128i s0 = _mm_set1_epi32(round), s1 = s0;
  for (int c = 0; c < 4; ++c) {
    u32 pair;
    std::memcpy(&pair, row + 2 * c, 4);
    const __m128i x = _mm_set1_epi32(static_cast<int>(pair));
    s0 = _mm_add_epi32(s0, _mm_madd_epi16(mp[c][0], x));
    s1 = _mm_add_epi32(s1, _mm_madd_epi16(mp[c][1], x));
  }
  *lo = _mm_srai_epi32(s0, 15);
  *hi = _mm_srai_epi32(s1, 15);
}
#endif

#if !defined(__SSE2__)
// One pass without vectors, zero rows skipped: the first writes T's
// columns (truncated), the second B's rows (wrapped and clamped); bias is
// what each sum gets before its shift.
static void scalar_pass(const i16* src, const i16* m, i16* dst, bool second, i32 bias) {
  for (int i = 0; i < 8; ++i) {
    const i16* r = src + i * 8;
    const bool zero = row_zero(r);
    for (int k = 0; k < 8; ++k) {
      i32 s = bias;
      if (!zero)
        for (int j = 0; j < 8; ++j) s += static_cast<i32>(m[k * 8 + j]) * r[j];
      dst[second ? i * 8 + k : k * 8 + i] = second ? static_cast<i16>(mdec_clamp9(s >> 15)) : trunc16(s >> 15);
    }
  }
}
#endif

void mdec_idct(i16* b, const i16* m, mdec_rounding rounding) {
  const i32 bias = second_pass_bias(rounding);
  bool dc_only = true;
  for (int i = 1; i < 64 && dc_only; ++i) dc_only = b[i] == 0;
  if (dc_only) {
    if (b[0] != 0) idct_dc_only(b, m, bias);  // an all-zero block stays zero
    return;
  }
  alignas(16) i16 t[64];
#if defined(__SSE2__)
  __m128i mp[4][2];
  for (int c = 0; c < 4; ++c)
    for (int h = 0; h < 2; ++h) {
      alignas(16) i16 v[8];
      for (int q = 0; q < 4; ++q) {
        v[2 * q] = m[(4 * h + q) * 8 + 2 * c];
        v[2 * q + 1] = m[(4 * h + q) * 8 + 2 * c + 1];
      }
      mp[c][h] = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
    }
  // Pass 1 writes column i of T; it is built in rows of T^t and turned.
  alignas(16) i16 tt[64];
  for (int i = 0; i < 8; ++i) {
    if (row_zero(b + i * 8)) {
      std::memset(tt + i * 8, 0, 16);
      continue;
    }
    __m128i lo, hi;
    row_times_m(b + i * 8, mp, ROUND_FIRST, &lo, &hi);
    // |sum >> 15| ≤ 16384, so the signed pack truncates nothing.
    _mm_store_si128(reinterpret_cast<__m128i*>(tt + i * 8), _mm_packs_epi32(lo, hi));
  }
  for (int k = 0; k < 8; ++k)
    for (int i = 0; i < 8; ++i) t[k * 8 + i] = tt[i * 8 + k];
  const __m128i lo_bound = _mm_set1_epi16(-128), hi_bound = _mm_set1_epi16(127);
  for (int i = 0; i < 8; ++i) {
    if (row_zero(t + i * 8)) {
      std::memset(b + i * 8, 0, 16);
      continue;
    }
    __m128i lo, hi;
    row_times_m(t + i * 8, mp, bias, &lo, &hi);
    // The 9-bit wrap: keep the low 9 bits as a signed number.
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 23), 23);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 23), 23);
    __m128i v = _mm_packs_epi32(lo, hi);
    v = _mm_min_epi16(_mm_max_epi16(v, lo_bound), hi_bound);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i * 8), v);
  }
#else
  scalar_pass(b, m, t, false, ROUND_FIRST);
  scalar_pass(t, m, b, true, bias);
#endif
}

void mdec_yuv_reference(int y, int cb, int cr, int* r, int* g, int* b) {
  *r = mdec_clamp9(y + ((359 * cr + 128) >> 8));
  *g = mdec_clamp9(y + ((((-88 * cb) & ~31) + (-183 * cr) + 128) >> 8));
  *b = mdec_clamp9(y + ((454 * cb + 128) >> 8));
}

// The chroma terms each of the 64 chroma samples adds to the four
// luminance samples it covers.
struct chroma_terms {
  alignas(16) i16 r[64];
  alignas(16) i16 g[64];
  alignas(16) i16 b[64];
};
static inline void chroma(const i16* cr, const i16* cb, chroma_terms* t) {
  for (int i = 0; i < 64; ++i) {
    t->r[i] = static_cast<i16>((359 * cr[i] + 128) >> 8);
    t->g[i] = static_cast<i16>((((-88 * cb[i]) & ~31) + (-183 * cr[i]) + 128) >> 8);
    t->b[i] = static_cast<i16>((454 * cb[i] + 128) >> 8);
  }
}

// The 256 pixels' components (-128..127) of a macroblock in row order.
struct macroblock_planes {
  alignas(16) i16 r[256];
  alignas(16) i16 g[256];
  alignas(16) i16 b[256];
};

static void to_planes(const i16* blocks, macroblock_planes* out) {
  chroma_terms t;
  chroma(blocks, blocks + 64, &t);
  for (int y = 0; y < 16; ++y) {
    const i16* left = blocks + 128 + ((y >> 3) * 2) * 64 + (y & 7) * 8;
    const i16* right = left + 64;
    const int c0 = (y >> 1) * 8;
#if defined(__SSE2__)
    const __m128i yl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left));
    const __m128i yr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right));
    const __m128i lo = _mm_set1_epi16(-128), hi = _mm_set1_epi16(127);
    const i16* terms[3] = {t.r + c0, t.g + c0, t.b + c0};
    i16* planes[3] = {out->r + y * 16, out->g + y * 16, out->b + y * 16};
    for (int c = 0; c < 3; ++c) {
      const __m128i term = _mm_load_si128(reinterpret_cast<const __m128i*>(terms[c]));
      // Each chroma term covers two neighbouring pixels.
      const __m128i tl = _mm_unpacklo_epi16(term, term), tr = _mm_unpackhi_epi16(term, term);
      // |Y + term| < 512, so the 16-bit sums are exact; the shifts keep the
      // low 9 bits as a signed number.
      __m128i vl = _mm_srai_epi16(_mm_slli_epi16(_mm_add_epi16(yl, tl), 7), 7);
      __m128i vr = _mm_srai_epi16(_mm_slli_epi16(_mm_add_epi16(yr, tr), 7), 7);
      vl = _mm_min_epi16(_mm_max_epi16(vl, lo), hi);
      vr = _mm_min_epi16(_mm_max_epi16(vr, lo), hi);
      _mm_store_si128(reinterpret_cast<__m128i*>(planes[c]), vl);
      _mm_store_si128(reinterpret_cast<__m128i*>(planes[c] + 8), vr);
    }
#else
    for (int x = 0; x < 16; ++x) {
      const int yv = x < 8 ? left[x] : right[x - 8];
      const int c = c0 + (x >> 1);
      out->r[y * 16 + x] = static_cast<i16>(mdec_clamp9(yv + t.r[c]));
      out->g[y * 16 + x] = static_cast<i16>(mdec_clamp9(yv + t.g[c]));
      out->b[y * 16 + x] = static_cast<i16>(mdec_clamp9(yv + t.b[c]));
    }
#endif
  }
}

void mdec_macroblock_24(const i16* blocks, u8* out, bool is_signed) {
  macroblock_planes p;
  to_planes(blocks, &p);
  const u8 flip = is_signed ? 0 : 0x80;
  for (int i = 0; i < 256; ++i) {
    out[3 * i] = static_cast<u8>(p.r[i]) ^ flip;
    out[3 * i + 1] = static_cast<u8>(p.g[i]) ^ flip;
    out[3 * i + 2] = static_cast<u8>(p.b[i]) ^ flip;
  }
}

[[maybe_unused]] static inline u32 five_bits(int v) {
  const u32 u = static_cast<u8>(v) ^ 0x80u;
  const u32 c = ((u & 0xFCu) + 4) >> 3;
  return c > 31 ? 31 : c;
}

void mdec_macroblock_15(const i16* blocks, u8* out, bool is_signed, bool bit15) {
  macroblock_planes p;
  to_planes(blocks, &p);
  const u16 extra = bit15 ? 0x8000u : 0;
  const u16 flip = is_signed ? 0x4210u : 0;
#if defined(__SSE2__)
  const __m128i bias = _mm_set1_epi16(128), mask = _mm_set1_epi16(0xFC), four = _mm_set1_epi16(4);
  const __m128i top = _mm_set1_epi16(31), ex = _mm_set1_epi16(static_cast<i16>(extra ^ flip));
  auto five = [&](const i16* v) {
    // v + 128 is the unsigned component 0..255.
    const __m128i u = _mm_add_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(v)), bias);
    const __m128i c = _mm_srli_epi16(_mm_add_epi16(_mm_and_si128(u, mask), four), 3);
    return _mm_min_epi16(c, top);
  };
  for (int i = 0; i < 256; i += 8) {
    __m128i px = _mm_or_si128(five(p.r + i), _mm_slli_epi16(five(p.g + i), 5));
    px = _mm_or_si128(px, _mm_slli_epi16(five(p.b + i), 10));
    // Bit 15 is clear before this, so or-ing extra then xor-ing flip is one xor.
    px = _mm_xor_si128(px, ex);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), px);
  }
#else
  for (int i = 0; i < 256; ++i) {
    const u32 px = ((five_bits(p.r[i]) | five_bits(p.g[i]) << 5 | five_bits(p.b[i]) << 10) | extra) ^ flip;
    out[2 * i] = static_cast<u8>(px);
    out[2 * i + 1] = static_cast<u8>(px >> 8);
  }
#endif
}
