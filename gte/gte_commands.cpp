// The GTE command set: the matrix, light, colour and depth-cue stages with
// their 44-bit accumulator checks and saturations, including the hardware's
// irregular cases (MVMVA's far-colour translation and third matrix, the
// first depth-cue step ignoring lm).
//
// A command reads the registers it needs from their stored words into
// locals, runs with sf and lm fixed at compile time (four copies of every
// command) and stores what it writes once at the end. Where the command's
// constant terms (BK, FC) are small enough that no partial sum can leave 44
// bits, the stage runs without the per-term checks, which then cannot fire.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gte/gte_nclip.h"
#include "gte/pgxp.h"
#include "gte/gte.h"
#include "gte/gte_arith.h"
#include "gte/gte_words.h"

namespace {

using namespace gte_arith;
using namespace gte_words;

#define GTE_INLINE inline __attribute__((always_inline))

// Three products of 16-bit factors: at most 3 * 2^30 in magnitude.
constexpr i64 kRowProducts = 3ll << 30;
// The colour terms a depth cue subtracts from FC * 0x1000: below 2^28.
constexpr i64 kCueTerms = 1ll << 28;

// A constant term t * 0x1000 to which sums of at most extra are added
// without leaving 44 bits.
inline bool base_fits(i32 t, i64 extra) {
  const i64 b = static_cast<i64>(t) * 0x1000;
  return b <= kMax44 - extra && b >= kMin44 + extra;
}
inline bool bases_fit(const u32* c, u32 first, i64 extra) {
  return base_fits(static_cast<i32>(c[first]), extra) &&
         base_fits(static_cast<i32>(c[first + 1]), extra) &&
         base_fits(static_cast<i32>(c[first + 2]), extra);
}

// The 44-bit check of a partial sum, or nothing when it cannot fire.
template <bool Fit>
GTE_INLINE i64 check(u32& f, int row, i64 sum) {
  if constexpr (Fit) return sum;
  else return check44(f, row, sum);
}

// One command's working values. Only those the command reads are loaded.
template <u32 Sh, bool Lm>
struct unit {
  u32* d;
  const u32* c;
  u32 f = 0;
  i32 mac[4];
  i32 ir[4];
  u32 rgb[3];
  u32 code;  // the CODE byte of RGBC, in place (bits 24-31)

  GTE_INLINE void load_ir() {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) ir[i] = lo16(d[GTE_IR0 + i]);
  }
  GTE_INLINE void load_mac() {
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) mac[i] = static_cast<i32>(d[GTE_MAC0 + i]);
  }
  GTE_INLINE void load_rgb() {
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) rgb[i] = d[GTE_RGB0 + i];
  }
  GTE_INLINE u32 rgbc(int i) const { return d[GTE_RGBC] >> (8 * i) & 0xFFu; }

  // MAC and IR of row 1..3 from an unchecked result: MAC = low 32 bits.
  GTE_INLINE void set_mac_ir(int row, i64 value) {
    mac[row] = static_cast<i32>(value);
    ir[row] = sat_ir(f, row, mac[row], Lm);
  }
  // FLAG with its summary.
  GTE_INLINE void store_flag(u32* ctrl) { ctrl[GTE_FLAG] = flag_with_summary(f); }

  GTE_INLINE u32 colour_channel(i32 m, int bit) {
    const i32 v = m >> 4;
    const i32 cl = v < 0 ? 0 : (v > 255 ? 255 : v);
    f |= static_cast<u32>(cl != v) << bit;
    return static_cast<u32>(cl);
  }
  // RGB0 <- RGB1 <- RGB2 <- MAC1-3 / 16 with the CODE byte of RGBC.
  GTE_INLINE void push_colour() {
    const u32 r = colour_channel(mac[1], 21);
    const u32 g = colour_channel(mac[2], 20);
    const u32 b = colour_channel(mac[3], 19);
    rgb[0] = rgb[1];
    rgb[1] = rgb[2];
    rgb[2] = r | g << 8 | b << 16 | code;
  }

  // MAC/IR = light matrix * V: three products never leave 44 bits.
  GTE_INLINE void light_stage(const matrix& llm, const vec3& v) {
#pragma GCC unroll 4
    for (int row = 1; row <= 3; ++row) {
      const i32* l = llm.m + 3 * (row - 1);
      const i64 sum = static_cast<i64>(l[0]) * v.x + static_cast<i64>(l[1]) * v.y +
                      static_cast<i64>(l[2]) * v.z;
      set_mac_ir(row, sum >> Sh);
    }
  }

  // MAC/IR = M * vec + t * 0x1000, checking after each term.
  template <bool Fit>
  GTE_INLINE void matrix_times(const matrix& m, const i32 vec[3], const i32 t[3]) {
#pragma GCC unroll 4
    for (int row = 1; row <= 3; ++row) {
      const i32* mr = m.m + 3 * (row - 1);
      i64 sum = static_cast<i64>(t[row - 1]) * 0x1000;
      sum = check<Fit>(f, row, sum + static_cast<i64>(mr[0]) * vec[0]);
      sum = check<Fit>(f, row, sum + static_cast<i64>(mr[1]) * vec[1]);
      set_mac_ir(row, check<Fit>(f, row, sum + static_cast<i64>(mr[2]) * vec[2]) >> Sh);
    }
  }

  // MAC/IR = light colour matrix * IR + BK.
  template <bool Fit>
  GTE_INLINE void colour_matrix_stage(const matrix& lcm, const i32 bk[3]) {
    const i32 vec[3] = {ir[1], ir[2], ir[3]};
    matrix_times<Fit>(lcm, vec, bk);
  }

  // (colour byte * IRi) << 4 for the three channels.
  GTE_INLINE void colour_times_ir(i64 in[3]) const {
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) in[i] = (static_cast<i64>(rgbc(i)) * ir[i + 1]) << 4;
  }

  GTE_INLINE void colour_multiply_push() {
    i64 in[3];
    colour_times_ir(in);
#pragma GCC unroll 4
    for (int row = 1; row <= 3; ++row) set_mac_ir(row, in[row - 1] >> Sh);
    push_colour();
  }

  // Interpolation of in (below 2^28 in magnitude) towards the far colour by
  // IR0, then the push. The first step is a plain MAC/IR step with lm taken
  // as 0: the clamp (and its IR flag) applies to the low 32 bits of the
  // shifted difference, which without sf can be a long way from the 44-bit
  // value. The second step's sum (in + IR * IR0) stays within 2^31, so its
  // 44-bit wrap never applies.
  template <bool Fit>
  GTE_INLINE void depth_cue_push(const i32 fc[3], const i64 in[3]) {
#pragma GCC unroll 4
    for (int row = 1; row <= 3; ++row) {
      const i64 dv = check<Fit>(f, row, static_cast<i64>(fc[row - 1]) * 0x1000 - in[row - 1]) >> Sh;
      ir[row] = sat_ir(f, row, static_cast<i32>(dv), false);
    }
#pragma GCC unroll 4
    for (int row = 1; row <= 3; ++row)
      set_mac_ir(row, (in[row - 1] + static_cast<i64>(ir[row]) * ir[0]) >> Sh);
    push_colour();
  }

  // MAC0 and its two bits from a 64-bit product.
  GTE_INLINE void set_mac0(i64 p) {
    f |= static_cast<u32>(p > 0x7FFFFFFFll) << 16;
    f |= static_cast<u32>(p < -0x80000000ll) << 15;
    mac[0] = static_cast<i32>(p);
  }
};

// The lit commands (NCS/NCT, NCCS/NCCT, NCDS/NCDT) over n vertices.
enum class lit { plain, colour, cue };

// One lit vertex when no stage but the last saturates; the sums cannot
// leave 44 bits (BK and FC fit). The range tests are gathered by OR against
// bounds of the form 2^k - 1. False, with nothing changed, when an earlier
// stage would clamp.
template <u32 Sh, bool Lm, lit Kind>
GTE_INLINE bool lit_vertex_quick(unit<Sh, Lm>& u, const matrix& llm, const matrix& lcm,
                                 const i32 bk[3], const i32 fc[3], const vec3& v) {
  constexpr i32 lo = Lm ? 0 : -0x8000;
  // The differences are taken in u32: a MAC near the i32 limits wraps there
  // (and fails the test) instead of overflowing a signed subtraction.
  constexpr u32 ulo = static_cast<u32>(lo);
  u32 ir_bad = 0;  // IR - lo of the earlier stages: at most 0x7FFF - lo
  i32 m[3];
#pragma GCC unroll 4
  for (int row = 0; row < 3; ++row) {
    const i32* l = llm.m + 3 * row;
    m[row] = static_cast<i32>((static_cast<i64>(l[0]) * v.x + static_cast<i64>(l[1]) * v.y +
                               static_cast<i64>(l[2]) * v.z) >> Sh);
    ir_bad |= static_cast<u32>(m[row]) - ulo;
  }
  i32 c[3];
#pragma GCC unroll 4
  for (int row = 0; row < 3; ++row) {
    const i32* l = lcm.m + 3 * row;
    c[row] = static_cast<i32>((static_cast<i64>(bk[row]) * 0x1000 + static_cast<i64>(l[0]) * m[0] +
                               static_cast<i64>(l[1]) * m[1] + static_cast<i64>(l[2]) * m[2]) >> Sh);
    if constexpr (Kind != lit::plain) ir_bad |= static_cast<u32>(c[row]) - ulo;
  }
  i32 out[3];
  if constexpr (Kind == lit::plain) {
#pragma GCC unroll 4
    for (int row = 0; row < 3; ++row) out[row] = c[row];
  } else if constexpr (Kind == lit::colour) {
#pragma GCC unroll 4
    for (int row = 0; row < 3; ++row) {
      out[row] = static_cast<i32>(((static_cast<i64>(u.rgbc(row)) * c[row]) << 4) >> Sh);
    }
  } else {
    u64 cue_bad = 0;  // first step + 0x8000: at most 0xFFFF
    const i64 ir0 = u.ir[0];
#pragma GCC unroll 4
    for (int row = 0; row < 3; ++row) {
      const i64 in = (static_cast<i64>(u.rgbc(row)) * c[row]) << 4;
      const i64 dv = (static_cast<i64>(fc[row]) * 0x1000 - in) >> Sh;
      cue_bad |= static_cast<u64>(dv + 0x8000);
      out[row] = static_cast<i32>((in + dv * ir0) >> Sh);
    }
    if (cue_bad > 0xFFFFu) return false;
  }
  if (ir_bad > static_cast<u32>(0x7FFF - lo)) return false;
  // The last step clamps often (a colour beyond 255, a dark IR with lm):
  // those clamps and their bits stay quick.
  u32 f = 0;
  u32 colour[3];
#pragma GCC unroll 4
  for (int row = 0; row < 3; ++row) {
    const i32 o = out[row];
    const i32 ir = o < lo ? lo : (o > 0x7FFF ? 0x7FFF : o);
    f |= static_cast<u32>(ir != o) << (24 - row);
    const i32 ch = o >> 4;
    const i32 cl = ch < 0 ? 0 : (ch > 255 ? 255 : ch);
    f |= static_cast<u32>(cl != ch) << (21 - row);
    u.mac[row + 1] = o;
    u.ir[row + 1] = ir;
    colour[row] = static_cast<u32>(cl);
  }
  u.f |= f;
  u.rgb[0] = u.rgb[1];
  u.rgb[1] = u.rgb[2];
  u.rgb[2] = colour[0] | colour[1] << 8 | colour[2] << 16 | u.code;
  return true;
}

#if defined(__SSE2__)
// The colour and depth-cue lit commands on 32-bit lanes, one row per lane
// with row 3 in lane 0 (so that a lane mask reads as FLAG bits in their
// order; the fourth lane stays 0), when BK and FC lie within
// -0x10000..0xFFFF.
// Every sum the quick path accepts is then exact on the lanes: the light
// stage's sums lie within 3 * 2^30 of zero, the colour matrix's within 2^28
// + 3 * 2^30, and an accepted stage lies within +-2^27 (its IR must fit),
// so a sum that left 32 bits cannot wrap back into the accepted window.
// The colour product (below 2^27), the cue's difference (below 2^29) and
// its interpolation (below 2^31) never leave 32 bits. The 16-bit factor
// pairs feed one multiply-add each, as in the perspective transform.
struct narrow_lit {
  __m128i llm_xy;  // lanes 0-3: (L31 L32) (L21 L22) (L11 L12) 0
  __m128i llm_z;   // (L33 0) (L23 0) (L13 0) 0
  __m128i lcm_xy;  // the light colour matrix, the same way
  __m128i lcm_z;
  __m128i bk;      // BK * 0x1000 per row
  __m128i fc;      // FC * 0x1000 per row
  __m128i rgbc;    // (B 0) (G 0) (R 0) 0
  __m128i ir0;     // (IR0 0) per row
};

// BK (and for the cue FC) within -0x10000..0xFFFF: their products by 0x1000
// lie within +-2^28.
inline bool narrow_terms(const u32* c, u32 first) {
  const u32 lo = 0x10000u;
  return ((c[first] + lo) | (c[first + 1] + lo) | (c[first + 2] + lo)) < 2 * lo;
}

GTE_INLINE __m128i matrix_xy(const u32* c, u32 base) {
  return _mm_set_epi32(0, static_cast<int>(c[base]), static_cast<int>(c[base + 1] >> 16 | c[base + 2] << 16),
                       static_cast<int>(c[base + 3]));
}
GTE_INLINE __m128i matrix_z(const u32* c, u32 base) {
  return _mm_set_epi32(0, static_cast<int>(c[base + 1] & 0xFFFFu), static_cast<int>(c[base + 2] >> 16),
                       static_cast<int>(c[base + 4] & 0xFFFFu));
}
GTE_INLINE __m128i terms(const u32* c, u32 first) {
  return _mm_slli_epi32(_mm_set_epi32(0, static_cast<int>(c[first]), static_cast<int>(c[first + 1]),
                                      static_cast<int>(c[first + 2])), 12);
}

template <u32 Sh, bool Lm>
GTE_INLINE narrow_lit load_narrow_lit(const unit<Sh, Lm>& u) {
  narrow_lit n;
  n.llm_xy = matrix_xy(u.c, GTE_L11L12);
  n.llm_z = matrix_z(u.c, GTE_L11L12);
  n.lcm_xy = matrix_xy(u.c, GTE_LR1LR2);
  n.lcm_z = matrix_z(u.c, GTE_LR1LR2);
  n.bk = terms(u.c, GTE_RBK);
  n.fc = terms(u.c, GTE_RFC);
  const u32 rgbc = u.d[GTE_RGBC];
  n.rgbc = _mm_set_epi32(0, static_cast<int>(rgbc & 0xFFu), static_cast<int>(rgbc >> 8 & 0xFFu),
                         static_cast<int>(rgbc >> 16 & 0xFFu));
  n.ir0 = _mm_set1_epi32(u.ir[0] & 0xFFFF);
  return n;
}

// Lanes outside lo..hi, as an all-ones lane.
GTE_INLINE __m128i outside(__m128i v, __m128i lo, __m128i hi) {
  return _mm_or_si128(_mm_cmplt_epi32(v, lo), _mm_cmpgt_epi32(v, hi));
}
// The three row lanes of a mask as FLAG bits, row 3's at bit low.
GTE_INLINE u32 row_bits(__m128i mask, int low) {
  return static_cast<u32>(_mm_movemask_ps(_mm_castsi128_ps(mask))) << low;
}

// One colour or depth-cue lit vertex on the lanes when no stage but the
// last saturates; false, with nothing changed, otherwise. The last vertex
// also leaves MAC1-3 and IR1-3.
template <u32 Sh, bool Lm, lit Kind>
GTE_INLINE bool lit_vertex_narrow(unit<Sh, Lm>& u, const narrow_lit& n, int i, bool last) {
  static_assert(Kind != lit::plain, "the plain kind's last sum can leave 32 bits");
  const __m128i lo = _mm_set1_epi32(Lm ? 0 : -0x8000);
  const __m128i hi = _mm_set1_epi32(0x7FFF);
  const __m128i vxy = _mm_set1_epi32(static_cast<int>(u.d[2 * i]));
  const __m128i vz = _mm_set1_epi32(static_cast<int>(u.d[2 * i + 1] & 0xFFFFu));
  const __m128i m =
      _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(n.llm_xy, vxy), _mm_madd_epi16(n.llm_z, vz)), Sh);
  __m128i bad = outside(m, lo, hi);
  // IR1 IR2 IR3 0 as 16-bit words (the lanes hold them the other way).
  const __m128i m16 = _mm_shufflelo_epi16(_mm_packs_epi32(m, m), _MM_SHUFFLE(3, 0, 1, 2));
  const __m128i mxy = _mm_shuffle_epi32(m16, 0x00);
  const __m128i mz = _mm_shuffle_epi32(m16, 0x55);
  const __m128i c = _mm_srai_epi32(
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(n.lcm_xy, mxy), _mm_madd_epi16(n.lcm_z, mz)), n.bk), Sh);
  bad = _mm_or_si128(bad, outside(c, lo, hi));
  const __m128i low16 = _mm_set1_epi32(0xFFFF);
  const __m128i in = _mm_slli_epi32(_mm_madd_epi16(_mm_and_si128(c, low16), n.rgbc), 4);
  __m128i out;
  if constexpr (Kind == lit::colour) {
    out = _mm_srai_epi32(in, Sh);
  } else {
    const __m128i dv = _mm_srai_epi32(_mm_sub_epi32(n.fc, in), Sh);
    bad = _mm_or_si128(bad, outside(dv, _mm_set1_epi32(-0x8000), hi));
    out = _mm_srai_epi32(_mm_add_epi32(in, _mm_madd_epi16(_mm_and_si128(dv, low16), n.ir0)), Sh);
  }
  if (_mm_movemask_epi8(bad) != 0) return false;
  // The last step clamps often (a colour beyond 255, a dark IR with lm):
  // those clamps and their bits stay quick.
  const __m128i ch = _mm_srai_epi32(out, 4);
  u.f |= row_bits(outside(out, lo, hi), 22) |
         row_bits(outside(ch, _mm_setzero_si128(), _mm_set1_epi32(255)), 19);
  const __m128i ch16 = _mm_packs_epi32(ch, ch);
  // Bytes B G R 0 from the lanes; the colour word wants R G B.
  const u32 colour = __builtin_bswap32(static_cast<u32>(_mm_cvtsi128_si32(_mm_packus_epi16(ch16, ch16)))) >> 8;
  u.rgb[0] = u.rgb[1];
  u.rgb[1] = u.rgb[2];
  u.rgb[2] = colour | u.code;
  if (last) {
    __m128i ir16 = _mm_packs_epi32(out, out);
    if constexpr (Lm) ir16 = _mm_max_epi16(ir16, _mm_setzero_si128());
    const __m128i ir = _mm_srai_epi32(_mm_unpacklo_epi16(ir16, ir16), 16);
    alignas(16) i32 o[4], r[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(o), out);
    _mm_store_si128(reinterpret_cast<__m128i*>(r), ir);
#pragma GCC unroll 4
    for (int row = 1; row <= 3; ++row) {
      u.mac[row] = o[3 - row];
      u.ir[row] = r[3 - row];
    }
  }
  return true;
}

// The vertices of a colour or depth-cue lit command with BK (and FC) narrow.
template <u32 Sh, bool Lm, lit Kind>
GTE_INLINE void lit_vertices_narrow(unit<Sh, Lm>& u, int count) {
  const narrow_lit n = load_narrow_lit(u);
  for (int v = 0; v < count; ++v) {
    if (__builtin_expect(lit_vertex_narrow<Sh, Lm, Kind>(u, n, v, v == count - 1), 1)) continue;
    // A stage before the last saturates: this vertex through the stages.
    const matrix llm = load_matrix(u.c, GTE_L11L12);
    const matrix lcm = load_matrix(u.c, GTE_LR1LR2);
    const i32 bk[3] = {static_cast<i32>(u.c[GTE_RBK]), static_cast<i32>(u.c[GTE_GBK]),
                       static_cast<i32>(u.c[GTE_BBK])};
    u.light_stage(llm, load_vertex(u.d, v));
    u.template colour_matrix_stage<true>(lcm, bk);
    if constexpr (Kind == lit::colour) {
      u.colour_multiply_push();
    } else {
      const i32 fc[3] = {static_cast<i32>(u.c[GTE_RFC]), static_cast<i32>(u.c[GTE_GFC]),
                         static_cast<i32>(u.c[GTE_BFC])};
      i64 in[3];
      u.colour_times_ir(in);
      u.template depth_cue_push<true>(fc, in);
    }
  }
}
#endif

template <u32 Sh, bool Lm, lit Kind, bool Fit>
GTE_INLINE void lit_vertices(unit<Sh, Lm>& u, int n) {
  const matrix llm = load_matrix(u.c, GTE_L11L12);
  const matrix lcm = load_matrix(u.c, GTE_LR1LR2);
  const i32 bk[3] = {static_cast<i32>(u.c[GTE_RBK]), static_cast<i32>(u.c[GTE_GBK]),
                     static_cast<i32>(u.c[GTE_BBK])};
  const i32 fc[3] = {static_cast<i32>(u.c[GTE_RFC]), static_cast<i32>(u.c[GTE_GFC]),
                     static_cast<i32>(u.c[GTE_BFC])};
  for (int v = 0; v < n; ++v) {
    const vec3 vx = load_vertex(u.d, v);
    if constexpr (Fit) {
      if (__builtin_expect(lit_vertex_quick<Sh, Lm, Kind>(u, llm, lcm, bk, fc, vx), 1)) continue;
    }
    u.light_stage(llm, vx);
    u.template colour_matrix_stage<Fit>(lcm, bk);
    if constexpr (Kind == lit::plain) {
      u.push_colour();
    } else if constexpr (Kind == lit::colour) {
      u.colour_multiply_push();
    } else {
      i64 in[3];
      u.colour_times_ir(in);
      u.template depth_cue_push<Fit>(fc, in);
    }
  }
}

template <u32 Sh, bool Lm, lit Kind>
GTE_INLINE void lit_command(unit<Sh, Lm>& u, int n) {
#if defined(__SSE2__)
  if constexpr (Kind != lit::plain) {
    if (narrow_terms(u.c, GTE_RBK) && (Kind != lit::cue || narrow_terms(u.c, GTE_RFC))) {
      if (n == 3) lit_vertices_narrow<Sh, Lm, Kind>(u, 3);
      else lit_vertices_narrow<Sh, Lm, Kind>(u, 1);
      return;
    }
  }
#endif
  // BK takes the colour matrix's sums; FC (cue only) the depth cue's.
  const bool fit = bases_fit(u.c, GTE_RBK, kRowProducts) &&
                   (Kind != lit::cue || bases_fit(u.c, GTE_RFC, kCueTerms));
  if (n == 3) {
    if (fit) lit_vertices<Sh, Lm, Kind, true>(u, 3);
    else lit_vertices<Sh, Lm, Kind, false>(u, 3);
  } else {
    if (fit) lit_vertices<Sh, Lm, Kind, true>(u, 1);
    else lit_vertices<Sh, Lm, Kind, false>(u, 1);
  }
}

template <u32 Sh, bool Lm>
GTE_INLINE void depth_cue(unit<Sh, Lm>& u, const i64 in[3]) {
  const i32 fc[3] = {static_cast<i32>(u.c[GTE_RFC]), static_cast<i32>(u.c[GTE_GFC]),
                     static_cast<i32>(u.c[GTE_BFC])};
  if (bases_fit(u.c, GTE_RFC, kCueTerms)) u.template depth_cue_push<true>(fc, in);
  else u.template depth_cue_push<false>(fc, in);
}

template <u32 Sh, bool Lm>
GTE_INLINE void colour_matrix(unit<Sh, Lm>& u) {
  const matrix lcm = load_matrix(u.c, GTE_LR1LR2);
  const i32 bk[3] = {static_cast<i32>(u.c[GTE_RBK]), static_cast<i32>(u.c[GTE_GBK]),
                     static_cast<i32>(u.c[GTE_BBK])};
  if (bases_fit(u.c, GTE_RBK, kRowProducts)) u.template colour_matrix_stage<true>(lcm, bk);
  else u.template colour_matrix_stage<false>(lcm, bk);
}

template <u32 Sh, bool Lm>
void mvmva(unit<Sh, Lm>& u, u32 word) {
  const u32 mx = gte_cmd_mvmva_matrix(word);
  const u32 vx = gte_cmd_mvmva_vector(word);
  const u32 tx = gte_cmd_mvmva_translation(word);
  matrix m;
  if (mx == 3) {
    // The irregular matrix: -R<<4, R<<4, IR0; R13 x3; R22 x3.
    const i32 r = static_cast<i16>(u.rgbc(0) << 4);
    const i32 r13 = lo16(u.c[GTE_R13R21]), r22 = lo16(u.c[GTE_R22R23]);
    m = {{static_cast<i16>(-r), r, u.ir[0], r13, r13, r13, r22, r22, r22}};
  } else {
    m = load_matrix(u.c, 8 * mx);
  }
  i32 vec[3];
  if (vx == 3) {
    vec[0] = u.ir[1];
    vec[1] = u.ir[2];
    vec[2] = u.ir[3];
  } else {
    const vec3 v = load_vertex(u.d, static_cast<int>(vx));
    vec[0] = v.x;
    vec[1] = v.y;
    vec[2] = v.z;
  }
  i32 t[3] = {0, 0, 0};
  if (tx != 3) {
    const u32 first = tx == 0 ? GTE_TRX : tx == 1 ? GTE_RBK : GTE_RFC;
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) t[i] = static_cast<i32>(u.c[first + i]);
  }
  if (tx != 2) {
    u.template matrix_times<false>(m, vec, t);
  } else {
#pragma GCC unroll 4
    for (int row = 1; row <= 3; ++row) {
      const i32* mr = m.m + 3 * (row - 1);
      // The far-colour column only raises flags; the result drops it.
      const i64 first = check44(u.f, row, static_cast<i64>(t[row - 1]) * 0x1000 +
                                              static_cast<i64>(mr[0]) * vec[0]) >> Sh;
      u.f |= static_cast<u32>(first < -0x8000 || first > 0x7FFF) << (25 - row);
      const i64 rest = static_cast<i64>(mr[1]) * vec[1] + static_cast<i64>(mr[2]) * vec[2];
      u.set_mac_ir(row, sext44(rest) >> Sh);
    }
  }
  if (pgxp_tracking_live != 0 && pgxp_overlay_suspended == 0) {
    pgxp_mvmva_report r{};
    r.matrix = mx;
    r.vector = vx;
    r.translation = tx;
    r.shift = Sh;
    for (int i = 0; i < 9; ++i) r.m[i] = m.m[i];
    for (int i = 0; i < 3; ++i) {
      r.v[i] = vec[i];
      r.t[i] = static_cast<i64>(t[i]) * 0x1000;
      r.mac[i] = u.mac[i + 1];
      r.ir[i] = u.ir[i + 1];
    }
    r.flag = u.f;
    pgxp_mvmva(&r);
  }
}

template <u32 Sh, bool Lm>
void average_z(unit<Sh, Lm>& u, i32 scale, u32 sum) {
  const i64 p = static_cast<i64>(scale) * sum;
  u.set_mac0(p);
  const i64 z = p >> 12;
  const i64 otz = z < 0 ? 0 : (z > 0xFFFF ? 0xFFFF : z);
  u.f |= static_cast<u32>(otz != z) << 18;
  u.d[GTE_MAC0] = static_cast<u32>(u.mac[0]);
  u.d[GTE_OTZ] = static_cast<u32>(otz);
}

template <u32 Sh, bool Lm>
void run(cpu_state* ctx, u32 word) {
  unit<Sh, Lm> u;
  u.d = ctx->gte_data;
  u.c = ctx->gte_ctrl;
  u32* ctrl = ctx->gte_ctrl;
  u32* d = ctx->gte_data;
  const u32 number = gte_cmd_number(word);

  // The commands that write only MAC0 (and OTZ).
  if (number == GTE_CMD_NCLIP) {
    const i64 x0 = lo16(d[GTE_SXY0]), y0 = hi16(d[GTE_SXY0]);
    const i64 x1 = lo16(d[GTE_SXY1]), y1 = hi16(d[GTE_SXY1]);
    const i64 x2 = lo16(d[GTE_SXY2]), y2 = hi16(d[GTE_SXY2]);
    u.set_mac0(x0 * (y1 - y2) + x1 * (y2 - y0) + x2 * (y0 - y1));
    d[GTE_MAC0] = static_cast<u32>(gte_nclip_extend(ctx, u.mac[0]));
    u.store_flag(ctrl);
    return;
  }
  if (number == GTE_CMD_AVSZ3 || number == GTE_CMD_AVSZ4) {
    const u32 s1 = d[GTE_SZ1] & 0xFFFFu, s2 = d[GTE_SZ2] & 0xFFFFu, s3 = d[GTE_SZ3] & 0xFFFFu;
    if (number == GTE_CMD_AVSZ3) average_z(u, lo16(ctrl[GTE_ZSF3]), s1 + s2 + s3);
    else average_z(u, lo16(ctrl[GTE_ZSF4]), (d[GTE_SZ0] & 0xFFFFu) + s1 + s2 + s3);
    u.store_flag(ctrl);
    return;
  }

  u.load_ir();
  u.code = d[GTE_RGBC] & 0xFF000000u;
  bool colour = true;  // the command pushes the colour FIFO
  i64 in[3];
  switch (number) {
    case GTE_CMD_OP: {
      colour = false;
      const i64 i1 = u.ir[1], i2 = u.ir[2], i3 = u.ir[3];
      const i64 d1 = lo16(ctrl[GTE_R11R12]), d2 = lo16(ctrl[GTE_R22R23]), d3 = lo16(ctrl[GTE_R33]);
      u.set_mac_ir(1, (i3 * d2 - i2 * d3) >> Sh);
      u.set_mac_ir(2, (i1 * d3 - i3 * d1) >> Sh);
      u.set_mac_ir(3, (i2 * d1 - i1 * d2) >> Sh);
      break;
    }
    case GTE_CMD_SQR:
      colour = false;
#pragma GCC unroll 4
      for (int row = 1; row <= 3; ++row) {
        const i64 ir = u.ir[row];
        u.set_mac_ir(row, (ir * ir) >> Sh);
      }
      break;
    case GTE_CMD_MVMVA:
      colour = false;
      mvmva(u, word);
      break;
    case GTE_CMD_DPCS:
      u.load_rgb();
#pragma GCC unroll 4
      for (int i = 0; i < 3; ++i) in[i] = static_cast<i64>(u.rgbc(i)) << 16;
      depth_cue(u, in);
      break;
    case GTE_CMD_DPCT:
      u.load_rgb();
      for (int pass = 0; pass < 3; ++pass) {
#pragma GCC unroll 4
        for (int i = 0; i < 3; ++i) in[i] = static_cast<i64>(u.rgb[0] >> (8 * i) & 0xFFu) << 16;
        depth_cue(u, in);
      }
      break;
    case GTE_CMD_INTPL:
      u.load_rgb();
#pragma GCC unroll 4
      for (int i = 0; i < 3; ++i) in[i] = static_cast<i64>(u.ir[i + 1]) << 12;
      depth_cue(u, in);
      break;
    case GTE_CMD_DCPL:
      u.load_rgb();
      u.colour_times_ir(in);
      depth_cue(u, in);
      break;
    case GTE_CMD_NCDS:
      u.load_rgb();
      lit_command<Sh, Lm, lit::cue>(u, 1);
      break;
    case GTE_CMD_NCDT:
      u.load_rgb();
      lit_command<Sh, Lm, lit::cue>(u, 3);
      break;
    case GTE_CMD_CDP:
      u.load_rgb();
      colour_matrix(u);
      u.colour_times_ir(in);
      depth_cue(u, in);
      break;
    case GTE_CMD_NCCS:
      u.load_rgb();
      lit_command<Sh, Lm, lit::colour>(u, 1);
      break;
    case GTE_CMD_NCCT:
      u.load_rgb();
      lit_command<Sh, Lm, lit::colour>(u, 3);
      break;
    case GTE_CMD_CC:
      u.load_rgb();
      colour_matrix(u);
      u.colour_multiply_push();
      break;
    case GTE_CMD_NCS:
      u.load_rgb();
      lit_command<Sh, Lm, lit::plain>(u, 1);
      break;
    case GTE_CMD_NCT:
      u.load_rgb();
      lit_command<Sh, Lm, lit::plain>(u, 3);
      break;
    case GTE_CMD_GPF:
      u.load_rgb();
#pragma GCC unroll 4
      for (int row = 1; row <= 3; ++row) u.set_mac_ir(row, (static_cast<i64>(u.ir[row]) * u.ir[0]) >> Sh);
      u.push_colour();
      break;
    case GTE_CMD_GPL:
      u.load_rgb();
      u.load_mac();
#pragma GCC unroll 4
      for (int row = 1; row <= 3; ++row) {
        const i64 base = static_cast<i64>(u.mac[row]) * (i64{1} << Sh);
        u.set_mac_ir(row, (base + static_cast<i64>(u.ir[row]) * u.ir[0]) >> Sh);
      }
      u.push_colour();
      break;
    default:
      return;  // gte_execute refuses unknown numbers (and runs RTPS/RTPT) first
  }
#pragma GCC unroll 4
  for (int i = 1; i < 4; ++i) d[GTE_MAC0 + i] = static_cast<u32>(u.mac[i]);
  store_ir(d, u.ir[0], u.ir[1], u.ir[2], u.ir[3]);
  if (colour) {
#pragma GCC unroll 4
    for (int i = 0; i < 3; ++i) d[GTE_RGB0 + i] = u.rgb[i];
  }
  u.store_flag(ctrl);
}

}  // namespace

void gte_run_command(cpu_state* ctx, u32 word) {
  switch ((word >> 18 & 2u) | (word >> 10 & 1u)) {
    case 0: return run<0, false>(ctx, word);
    case 1: return run<0, true>(ctx, word);
    case 2: return run<12, false>(ctx, word);
    default: return run<12, true>(ctx, word);
  }
}
