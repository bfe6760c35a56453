// The perspective transform of RTPS and RTPT: rotation and translation, the
// reciprocal-table divide, the X ratios of widescreen (squash) and far
// objects (dome), the field-of-view ratio on H, the render passes' view
// transform and projection override, and the far-vertex statistics.
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <numeric>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/net_session.h"
#include "gte/geom_correction.h"
#include "gte/pgxp.h"
#include "gte/gte.h"
#include "gte/gte_arith.h"
#include "gte/gte_upper.h"
#include "gte/gte_words.h"

namespace {

using namespace gte_arith;
using namespace gte_words;

constexpr i32 kDefaultFarThreshold = 900;
constexpr i32 kDefaultProbeThreshold = 4000;
constexpr int kDomeSites = 32;
constexpr int kProbeEntries = 48;

struct dome_probe_entry {
  u32 address;
  u32 count;
  u32 max_sz3;
};

struct rtp_settings {
  gte_ratio squash{1, 1};
  gte_ratio fov{1, 1};
  gte_ratio dome{1, 1};
  int dome_on = 0;
  i32 far_threshold = kDefaultFarThreshold;
  int far_gate = 0;
  u32 far_min = 0x7FFFFFFFu, far_max = 0, far_tested = 0, far_count = 0;
  u32 dome_sites[kDomeSites] = {};
  int dome_site_count = 0;
  int probe_on = 0;
  i32 probe_threshold = kDefaultProbeThreshold;
  dome_probe_entry probe[kProbeEntries] = {};
  geom_view_state view{};
  bool view_rotation = false;  // view enabled and its matrix not the identity
  i32 view_t[3] = {0, 0, 0};   // current view translation
  u64 precise_accepted = 0, precise_rejected = 0;
  // None of the settings above can change a vertex (no view rotation, X
  // ratio, field of view, probe or override): kept by refresh_plain.
  bool plain = true;
};

rtp_settings s;

// The reciprocal seeds: entry i = max(0, (0x40000 / (i + 0x100) + 1) / 2 -
// 0x101), and entry 256 repeats entry 255. Computed by the compiler, so the
// first divide finds it ready.
struct unr_table {
  u8 v[257];
};
constexpr unr_table make_unr() {
  unr_table t{};
  for (int i = 0; i < 256; ++i) {
    const int e = (0x40000 / (i + 0x100) + 1) / 2 - 0x101;
    t.v[i] = static_cast<u8>(e > 0 ? e : 0);
  }
  t.v[256] = t.v[255];
  return t;
}
constexpr unr_table s_unr = make_unr();
static_assert(s_unr.v[0] == 0xFF && s_unr.v[256] == 0);

// The seeds as the divide uses them (entry + 0x101), one load and no add.
struct unr_seed_table {
  u32 v[257];
};
constexpr unr_seed_table make_unr_seeds() {
  unr_seed_table t{};
  for (int i = 0; i < 257; ++i) t.v[i] = s_unr.v[i] + 0x101u;
  return t;
}
constexpr unr_seed_table s_unr_seed = make_unr_seeds();

// The call site the transform keys the dome list and the probe on: nothing
// feeds it yet, so it stays 0 (key 0x1FFFFFF8, probe address 0).
constexpr u32 kCallSite = 0;

inline bool is_one(gte_ratio r) { return r.num == r.den; }

// After every change of the settings.
void refresh_plain() {
  s.plain = !s.view_rotation && is_one(s.squash) && (s.dome_on == 0 || is_one(s.dome)) && s.probe_on == 0 &&
            s.view.proj_override == 0 && is_one(s.fov);
}

// The divide's quotient when H' < 2 * SZ3 (so SZ3 >= 1): the divisor
// normalised to 0x8000..0xFFFF, its reciprocal from the seed and two
// Newton-Raphson steps (within 32 bits), then the product with H'.
inline u32 divide_unchecked(u32 h, u32 sz3) {
  const u32 z = static_cast<u32>(__builtin_clz(sz3)) - 16;
  const u32 n = sz3 << z;
  const u32 u = s_unr_seed.v[(n - 0x7FC0u) >> 7];
  u32 d = (0x2000080u - n * u) >> 8;
  d = (0x80u + d * u) >> 8;
  const u64 q = ((static_cast<u64>(h) << z) * d + 0x8000u) >> 16;
  return q > 0x1FFFF ? 0x1FFFFu : static_cast<u32>(q);
}

// The quick path's depths (1..0x7FFF): the normalising shift (bits 24-31)
// and the reciprocal of the two Newton-Raphson steps (bits 0-17) per depth,
// so its divide is one load and one multiply.
struct recip_table {
  u32 v[0x8000];
};
constexpr recip_table make_recip() {
  recip_table t{};
  for (u32 sz3 = 1; sz3 < 0x8000; ++sz3) {
    u32 z = 0;
    while ((sz3 << z & 0x8000u) == 0) ++z;
    const u32 n = sz3 << z;
    const u32 u = s_unr_seed.v[(n - 0x7FC0u) >> 7];
    u32 d = (0x2000080u - n * u) >> 8;
    d = (0x80u + d * u) >> 8;
    t.v[sz3] = d | z << 24;
  }
  return t;
}
constexpr recip_table s_recip = make_recip();

// The divide of the quick path: H' < 2 * SZ3 and SZ3 <= 0x7FFF.
inline u32 divide_quick(u32 h, u32 sz3) {
  const u32 e = s_recip.v[sz3];
  const u64 q = ((static_cast<u64>(h) << (e >> 24)) * (e & 0xFFFFFFu) + 0x8000u) >> 16;
  return q > 0x1FFFF ? 0x1FFFFu : static_cast<u32>(q);
}

// The quotient H' / SZ3 in 16.16 from the reciprocal seeds, with two
// Newton-Raphson steps; 0x1FFFF with FLAG bit 17 when H' >= 2 * SZ3.
inline u32 divide(u32 h, u32 sz3, u32* flag) {
  if (!(h < 2 * sz3)) {
    *flag |= 1u << 17;
    return 0x1FFFF;
  }
  return divide_unchecked(h, sz3);
}

void update_far_stats(u32 sz3) {
  if (pgxp_overlay_suspended != 0) return;
  if (sz3 < s.far_min) s.far_min = sz3;
  if (sz3 > s.far_max) s.far_max = sz3;
  ++s.far_tested;
  if (static_cast<i64>(sz3) >= s.far_threshold) ++s.far_count;
}

// The dome ratio for a far vertex, else none.
bool dome_decision(u32 sz3, bool suppressed, gte_ratio* out) {
  if (s.dome_on == 0 || is_one(s.dome) || suppressed) return false;
  update_far_stats(sz3);
  if (static_cast<i64>(sz3) < s.far_threshold) return false;
  *out = s.dome;
  return true;
}

// The X ratio of this vertex; *squashed when it is the squash ratio.
gte_ratio x_ratio(u32 sz3, bool* squashed) {
  *squashed = false;
  const bool suppressed = gte_upper_calls.ws_suppressed() != 0;
  const bool squash_on = !is_one(s.squash) && !suppressed;
  gte_ratio r{1, 1};
  const u32 key = (kCallSite - 8u) & 0x1FFFFFFFu;
  bool listed = false;
  for (int i = 0; i < s.dome_site_count; ++i) listed |= s.dome_sites[i] == key;
  if (listed) {
    dome_decision(sz3, suppressed, &r);
  } else if (squash_on && s.far_gate != 0) {
    update_far_stats(sz3);
    if (static_cast<i64>(sz3) < s.far_threshold) {
      r = s.squash;
      *squashed = true;
    } else {
      dome_decision(sz3, suppressed, &r);
    }
  } else if (squash_on) {
    r = s.squash;
    *squashed = true;
  } else {
    dome_decision(sz3, suppressed, &r);
  }
  return r;
}

void probe_vertex(u32 sz3) {
  if (s.probe_on == 0 || pgxp_overlay_suspended != 0) return;
  if (static_cast<i64>(sz3) < s.probe_threshold) return;
  const u32 address = kCallSite;
  for (dome_probe_entry& e : s.probe) {
    if (e.count != 0 && e.address != address) continue;
    e.address = address;
    ++e.count;
    if (sz3 > e.max_sz3) e.max_sz3 = sz3;
    return;
  }
}

void refresh_view() {
  const geom_view_state& v = s.view;
  bool identity = true;
  for (int i = 0; i < 9; ++i) identity &= v.m[i] == ((i % 4 == 0) ? 4096 : 0);
  s.view_rotation = v.enable != 0 && !identity;
  s.view_t[0] = v.tx;
  s.view_t[1] = v.ty;
  s.view_t[2] = v.tz;
  refresh_plain();
}

inline i64 clamp64(i64 v, i64 lo, i64 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The registers one RTPS or RTPT reads and writes, held in locals.
struct rtp_regs {
  matrix rt;       // rotation
  i32 tr[3];       // translation
  i32 ofx, ofy;    // screen offset, 16.16
  i32 dqa, dqb;    // depth cue
  u32 sxy[3];      // SXY0-SXY2
  u32 sz[4];       // SZ0-SZ3
  i32 mac[4];      // MAC0-MAC3
  i32 ir[4];       // IR0-IR3
};

// The floating-point projection that may replace the precise position when
// precision tracking preserves the projection; false when it does not apply
// or disagrees with the integer result.
bool float_projection(const rtp_regs& r, const i64 S[3], u32 hp, u32 sz3, gte_ratio k,
                      bool sf, i16 sx, i16 sy, i32* px, i32* py) {
  if (k.den <= 0 || !sf) return false;
  if ((S[0] >> 12) != r.ir[1] || (S[1] >> 12) != r.ir[2]) return false;
  if (!(static_cast<i64>(hp) < 2 * (S[2] >> 12)) || static_cast<i64>(sz3) != (S[2] >> 12)) return false;
  if (S[2] < 4096 || S[2] > 0xFFFFFFF) return false;
  const double w = static_cast<double>(hp) * 65536.0 / static_cast<double>(S[2]);
  auto fix = [](double v) {
    v = std::floor(v < -268435456.0 ? -268435456.0 : v);
    return v > 268435455.0 ? 0xFFFFFFF : static_cast<i32>(v);
  };
  const i32 x = fix(static_cast<double>(S[0]) * w * k.num / k.den + r.ofx);
  const i32 y = fix(static_cast<double>(S[1]) * w + r.ofy);
  auto agrees = [](i32 v, i16 screen) {
    if (screen >= -1023 && screen <= 1022) {
      const i64 d = static_cast<i64>(v) - (static_cast<i64>(screen) << 16);
      return d >= -0x3FFFF && d <= 0x4FFFF;
    }
    return (v >> 16) == screen;
  };
  if (!agrees(x, sx) || !agrees(y, sy)) {
    ++s.precise_rejected;
    return false;
  }
  ++s.precise_accepted;
  *px = x;
  *py = y;
  return true;
}

}  // namespace

const u8* gte_unr_table() { return s_unr.v; }

u32 gte_divide(u32 h, u32 sz3, u32* flag) { return divide(h, sz3, flag); }

u32 gte_fov_h(u32 h) {
  if (is_one(s.fov) || h == 0) return h;
  if (net_session_active()) {
    static bool told = false;
    if (!told) {
      told = true;
      std::fputs("tarnwick: fov_scale ignored while netplay is active\n", stderr);
    }
    return h;
  }
  const i64 v = static_cast<i64>(h) * s.fov.num / s.fov.den;
  return static_cast<u32>(clamp64(v, 1, 0xFFFF));
}

namespace {

// What one RTPS or RTPT fixes for all of its vertices.
struct rtp_frame {
  u32 shift;        // 0 or 12
  bool lm;          // IR saturates at 0
  i64 base[3];      // (TR + view translation) * 0x1000, per row
  bool sums_fit;    // no partial sum can leave 44 bits: no check can fire
  u32 hp;           // H after the field-of-view ratio
  bool ratio_free;  // no X ratio can apply
  bool precise;     // the precision layer takes the precise position
  bool correction;  // the geometry-correction table takes positions
  bool plain;       // none of the above extras, no probe, no override
};

// Three products of 16-bit factors: at most 3 * 2^30 in magnitude.
constexpr i64 kRowProducts = 3ll << 30;

// The frame and the constant registers (the FIFOs, MAC and IR follow in
// rtp_load_fifos when the vertices go one by one).
void rtp_begin(const cpu_state* ctx, rtp_regs* r, u32 word, rtp_frame* fr) {
  const u32* c = ctx->gte_ctrl;
  r->rt = load_matrix(c, GTE_R11R12);
  for (int i = 0; i < 3; ++i) r->tr[i] = static_cast<i32>(c[GTE_TRX + i]);
  r->ofx = static_cast<i32>(c[GTE_OFX]);
  r->ofy = static_cast<i32>(c[GTE_OFY]);
  r->dqa = lo16(c[GTE_DQA]);
  r->dqb = static_cast<i32>(c[GTE_DQB]);
  const u32 h = c[GTE_H] & 0xFFFFu;

  fr->shift = gte_cmd_shift(word);
  fr->lm = gte_cmd_lm(word);
  bool fit = !s.view_rotation;
  for (int row = 0; row < 3; ++row) {
    const i64 t = s.view_rotation ? 0 : s.view_t[row];
    fr->base[row] = (static_cast<i64>(r->tr[row]) + t) * 0x1000;
    fit &= fr->base[row] <= kMax44 - kRowProducts && fr->base[row] >= kMin44 + kRowProducts;
  }
  fr->sums_fit = fit;
  fr->hp = is_one(s.fov) ? h : gte_fov_h(h);
  fr->ratio_free = is_one(s.squash) && (s.dome_on == 0 || is_one(s.dome));
  fr->precise = pgxp_overlay_suspended == 0 && pgxp_tracking_live != 0;
  fr->correction = pgxp_overlay_suspended == 0 && geom_correction_accepts_positions() != 0;
  fr->plain = fr->sums_fit && fr->ratio_free && !fr->precise && !fr->correction && s.probe_on == 0 &&
              s.view.proj_override == 0;
}

void rtp_load_fifos(const cpu_state* ctx, rtp_regs* r) {
  const u32* d = ctx->gte_data;
  for (int i = 0; i < 3; ++i) r->sxy[i] = d[GTE_SXY0 + i];
  for (int i = 0; i < 4; ++i) {
    r->sz[i] = d[GTE_SZ0 + i] & 0xFFFFu;
    r->mac[i] = static_cast<i32>(d[GTE_MAC0 + i]);
    r->ir[i] = lo16(d[GTE_IR0 + i]);
  }
}

// One vertex. Plain: the frame's plain case, where everything but the
// transform itself is compiled out (the sums need no checks, no ratio,
// probe, override, precision or correction applies).
template <bool Plain>
__attribute__((always_inline)) inline void rtp_vertex(rtp_regs& r, const rtp_frame& fr, vec3 v,
                                                      bool last, u32& f) {
  const u32 shift = fr.shift;
  const bool lm = fr.lm;
  i64 S[3];
  if (Plain || fr.sums_fit) {
#pragma GCC unroll 4
    for (int row = 0; row < 3; ++row) {
      const i32* m = r.rt.m + 3 * row;
      S[row] = fr.base[row] + static_cast<i64>(m[0]) * v.x + static_cast<i64>(m[1]) * v.y +
               static_cast<i64>(m[2]) * v.z;
    }
  } else {
#pragma GCC unroll 4
    for (int row = 1; row <= 3; ++row) {
      const i32* m = r.rt.m + 3 * (row - 1);
      i64 sum = check44(f, row, fr.base[row - 1] + static_cast<i64>(m[0]) * v.x);
      sum = check44(f, row, sum + static_cast<i64>(m[1]) * v.y);
      S[row - 1] = sum + static_cast<i64>(m[2]) * v.z;
    }
    if (s.view_rotation) {
      const i32* m = s.view.m;
      i64 out[3];
      for (int row = 0; row < 3; ++row) {
        const __int128 dot = static_cast<__int128>(m[3 * row]) * S[0] +
                             static_cast<__int128>(m[3 * row + 1]) * S[1] +
                             static_cast<__int128>(m[3 * row + 2]) * S[2];
        out[row] = static_cast<i64>(dot >> 12) + static_cast<i64>(s.view_t[row]) * 0x1000;
      }
      for (int i = 0; i < 3; ++i) S[i] = out[i];
    }
#pragma GCC unroll 4
    for (int row = 1; row <= 3; ++row) S[row - 1] = check44(f, row, S[row - 1]);
  }

#pragma GCC unroll 4
  for (int row = 1; row <= 3; ++row) r.mac[row] = static_cast<i32>(S[row - 1] >> shift);
  r.ir[1] = sat_ir(f, 1, r.mac[1], lm);
  r.ir[2] = sat_ir(f, 2, r.mac[2], lm);
  const i64 z = S[2] >> 12;
  {
    // IR3 clamps its MAC, but its flag follows the depth.
    const i32 lo = lm ? 0 : -0x8000;
    const i32 m3 = r.mac[3];
    r.ir[3] = m3 < lo ? lo : (m3 > 0x7FFF ? 0x7FFF : m3);
    f |= static_cast<u32>(z < -0x8000 || z > 0x7FFF) << 22;
  }

  r.sz[0] = r.sz[1];
  r.sz[1] = r.sz[2];
  r.sz[2] = r.sz[3];
  {
    const i64 c = clamp64(z, 0, 0xFFFF);
    f |= static_cast<u32>(c != z) << 18;
    r.sz[3] = static_cast<u32>(c);
  }
  const u32 sz3 = r.sz[3];

  const u32 hp = fr.hp;
  const u32 q = divide(hp, sz3, &f);

  bool squashed = false;
  gte_ratio k{1, 1};
  bool override_on = false;
  i64 px, py;
  if constexpr (!Plain) {
    if (!fr.ratio_free) k = x_ratio(sz3, &squashed);
    if (s.probe_on != 0) probe_vertex(sz3);
    override_on = s.view.proj_override != 0 && sz3 != 0;
  }
  if (override_on) {
    const geom_view_state& view = s.view;
    px = static_cast<i64>(r.ir[1]) * view.x_scale / static_cast<i64>(sz3);
    py = static_cast<i64>(r.ir[2]) * view.y_scale / static_cast<i64>(sz3);
    const u32 href = static_cast<u32>(view.href) & 0xFFFFu;
    if (href != 0) {
      px = px * hp / href;
      py = py * hp / href;
    }
    px += view.x_offset;
    py += view.y_offset;
  } else {
    const i64 p = static_cast<i64>(r.ir[1]) * q;  // within 2^33
    if (Plain || k.num == k.den)
      px = p;
    else if (k.num < (1 << 29))
      px = p * k.num / k.den;
    else
      px = static_cast<i64>(static_cast<__int128>(p) * k.num / k.den);
    px += r.ofx;
    py = static_cast<i64>(r.ir[2]) * q + r.ofy;
  }
  f |= static_cast<u32>((px > 0x7FFFFFFFll) | (py > 0x7FFFFFFFll)) << 16;
  f |= static_cast<u32>((px < -0x80000000ll) | (py < -0x80000000ll)) << 15;

  const i64 sx = px >> 16, sy = py >> 16;
  const i32 scx = static_cast<i32>(clamp64(sx, -0x400, 0x3FF));
  const i32 scy = static_cast<i32>(clamp64(sy, -0x400, 0x3FF));
  f |= static_cast<u32>(scx != sx) << 14;
  f |= static_cast<u32>(scy != sy) << 13;
  const u32 sxy = pair16(scx, scy);
  r.sxy[0] = r.sxy[1];
  r.sxy[1] = r.sxy[2];
  r.sxy[2] = sxy;

  if constexpr (!Plain) {
    if (fr.precise) {
      i32 x = static_cast<i32>(clamp64(px, -0x10000000, 0xFFFFFFF));
      i32 y = static_cast<i32>(clamp64(py, -0x10000000, 0xFFFFFFF));
      if (override_on) {
        pgxp_push_sxy(x, y, sz3, sxy);
      } else {
        if (pgxp_preserve_projection_on() != 0)
          float_projection(r, S, hp, sz3, k, shift != 0, static_cast<i16>(scx), static_cast<i16>(scy), &x, &y);
        pgxp_push_sxy(x, y, sz3, sxy);
        if (shift != 0 && !lm && pgxp_perspective_texturing_on() != 0) {
          double ratio = 1.0;
          if (squashed) {
            ratio = static_cast<double>(s.squash.num) / s.squash.den;
          } else if (s.dome_on != 0 && !is_one(s.dome) && gte_upper_calls.ws_suppressed() == 0 &&
                     static_cast<i64>(sz3) >= s.far_threshold) {
            ratio = static_cast<double>(s.dome.num) / s.dome.den;
          }
          const double zd = static_cast<double>(S[2] >> 12);
          const float xw = static_cast<float>(zd * r.ofx / 65536.0 + r.mac[1] * static_cast<double>(hp) * ratio);
          const float yw = static_cast<float>(zd * r.ofy / 65536.0 + static_cast<double>(hp) * r.mac[2]);
          pgxp_perspective_record(xw, yw, static_cast<float>(zd), static_cast<float>(hp) / 2.0f);
        }
      }
    }
    if (fr.correction && scx >= -1023 && scx <= 1022 && scy >= -1023 && scy <= 1022)
      geom_correction_record(scx, scy, px, py);
  }

  if (last) {
    const i64 p = static_cast<i64>(q) * r.dqa + r.dqb;
    f |= static_cast<u32>(p > 0x7FFFFFFFll) << 16;
    f |= static_cast<u32>(p < -0x80000000ll) << 15;
    r.mac[0] = static_cast<i32>(p);
    const i64 ir0 = p >> 12;
    f |= static_cast<u32>(ir0 < 0 || ir0 > 0x1000) << 12;
    r.ir[0] = static_cast<i32>(clamp64(ir0, 0, 0x1000));
  }
}

// The plain transform of one vertex when nothing saturates or overflows:
// IR1-3 take MAC1-3 unclamped, the depth lies within 0..0x7FFF, the divide
// does not overflow and the screen position lies within -0x400..0x3FF, so
// FLAG stays 0. False otherwise. The range tests are gathered by OR against
// bounds of the form 2^k - 1. The caller leaves hp = 0xFFFF out (every
// depth of that range overflows the divide).
struct quick_vertex {
  i32 m1, m2, m3;  // MAC1-3 = IR1-3
  u32 sz3;         // the depth
  u32 q;           // the divide's quotient
  u32 sxy;         // the screen position
};
template <u32 Sh, bool Lm>
__attribute__((always_inline)) inline bool quick_vertex_from_sums(i64 s0, i64 s1, i64 s2, i64 ofx, i64 ofy,
                                                                  u32 hp, quick_vertex* out) {
  constexpr i32 lo = Lm ? 0 : -0x8000;
  const i32 m1 = static_cast<i32>(s0 >> Sh);
  const i32 m2 = static_cast<i32>(s1 >> Sh);
  const i32 m3 = static_cast<i32>(s2 >> Sh);
  const i64 z = s2 >> 12;
  // With sf, MAC3 is the depth, which the second test holds in 0..0x7FFF.
  // The differences are taken in u32: a MAC near the i32 limits wraps there
  // (and fails the test) instead of overflowing a signed subtraction.
  constexpr u32 ulo = static_cast<u32>(lo);
  const u32 ir_bad = (static_cast<u32>(m1) - ulo) | (static_cast<u32>(m2) - ulo) |
                     (Sh == 12 ? 0u : static_cast<u32>(m3) - ulo);
  if (__builtin_expect(ir_bad > static_cast<u32>(0x7FFF - lo), 0)) return false;
  // Depth within 0..0x7FFF with hp < 2 * depth: 2 * z - hp - 1 within
  // 0..0xFFFE - hp.
  if (__builtin_expect(static_cast<u64>(2 * z - hp - 1) > 0xFFFEu - hp, 0)) return false;
  const u32 sz3 = static_cast<u32>(z);
  const u32 q = divide_quick(hp, sz3);
  const i64 px = static_cast<i64>(m1) * q + ofx;
  const i64 py = static_cast<i64>(m2) * q + ofy;
  const u64 screen_bad = static_cast<u64>(px + (i64{0x400} << 16)) | static_cast<u64>(py + (i64{0x400} << 16));
  if (__builtin_expect(screen_bad > 0x7FFFFFFu, 0)) return false;
  *out = {m1, m2, m3, sz3, q, pair16(static_cast<i32>(px >> 16), static_cast<i32>(py >> 16))};
  return true;
}

template <u32 Sh, bool Lm>
__attribute__((always_inline)) inline bool quick_vertex_of(const matrix& rt, const i64 base[3], i64 ofx,
                                                           i64 ofy, u32 hp, vec3 v, quick_vertex* out) {
  i64 S[3];
#pragma GCC unroll 4
  for (int row = 0; row < 3; ++row) {
    const i32* m = rt.m + 3 * row;
    S[row] = base[row] + static_cast<i64>(m[0]) * v.x + static_cast<i64>(m[1]) * v.y +
             static_cast<i64>(m[2]) * v.z;
  }
  return quick_vertex_from_sums<Sh, Lm>(S[0], S[1], S[2], ofx, ofy, hp, out);
}

#if defined(__SSE2__)
// The rotation on 32-bit lanes, one row per lane: every sum the quick path
// accepts is computed exactly when each base lies within +-2^28. Such a sum
// lies within +-2^27 (its IR or its depth must fit), and the true sum
// within 2^28 + 3 * 2^30 of zero, so a true sum outside 32 bits cannot wrap
// back into the accepted window: the 32-bit value is the true one, or the
// vertex is refused as the 64-bit sum would be. The rows' X/Y factors pair
// with the vertex word (X low, Y high) in one multiply-add, Z with VZ.
constexpr i64 kNarrowBase = i64{1} << 28;
struct narrow_rotation {
  __m128i xy;    // (R11 R12) (R21 R22) (R31 R32) 0
  __m128i z;     // (R13 0) (R23 0) (R33 0) 0
  __m128i base;  // TR * 0x1000 per row
};
__attribute__((always_inline)) inline narrow_rotation load_narrow_rotation(const u32* c, i64 b0, i64 b1,
                                                                          i64 b2) {
  narrow_rotation n;
  n.xy = _mm_set_epi32(0, static_cast<int>(c[GTE_R31R32]),
                       static_cast<int>(c[GTE_R13R21] >> 16 | c[GTE_R22R23] << 16),
                       static_cast<int>(c[GTE_R11R12]));
  n.z = _mm_set_epi32(0, static_cast<int>(c[GTE_R33] & 0xFFFFu), static_cast<int>(c[GTE_R22R23] >> 16),
                      static_cast<int>(c[GTE_R13R21] & 0xFFFFu));
  n.base = _mm_set_epi32(0, static_cast<int>(b2), static_cast<int>(b1), static_cast<int>(b0));
  return n;
}
template <u32 Sh, bool Lm>
__attribute__((always_inline)) inline bool quick_vertex_narrow(const narrow_rotation& n, const u32* d, int i,
                                                               i64 ofx, i64 ofy, u32 hp, quick_vertex* out) {
  const __m128i vxy = _mm_set1_epi32(static_cast<int>(d[2 * i]));
  const __m128i vz = _mm_set1_epi32(static_cast<int>(d[2 * i + 1] & 0xFFFFu));
  const __m128i sums =
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(n.xy, vxy), _mm_madd_epi16(n.z, vz)), n.base);
  const i32 s0 = _mm_cvtsi128_si32(sums);
  const i32 s1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(sums, 0x55));
  const i32 s2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(sums, 0xAA));
  return quick_vertex_from_sums<Sh, Lm>(s0, s1, s2, ofx, ofy, hp, out);
}
#endif

// The depth cue of the last vertex when MAC0 stays within 32 bits; IR0
// clamps often (a depth beyond the cue's range), which stays quick with
// its bit.
__attribute__((always_inline)) inline bool quick_depth_cue(u32 q, i32 dqa, i32 dqb, i32* mac0, i32* ir0,
                                                           u32* f) {
  const i64 p = static_cast<i64>(q) * dqa + dqb;
  if (static_cast<u64>(p + 0x80000000ll) > 0xFFFFFFFFu) return false;
  const i64 i = p >> 12;
  *f |= static_cast<u32>(static_cast<u64>(i) > 0x1000u) << 12;
  *mac0 = static_cast<i32>(p);
  *ir0 = static_cast<i32>(clamp64(i, 0, 0x1000));
  return true;
}

// One vertex of the plain case on the registers in locals when it is quick;
// false, with nothing changed, otherwise.
template <u32 Sh, bool Lm>
__attribute__((always_inline)) inline bool rtp_vertex_quick(rtp_regs& r, const rtp_frame& fr, vec3 v,
                                                            bool last, u32& flag) {
  quick_vertex qv;
  if (fr.hp == 0xFFFFu || !quick_vertex_of<Sh, Lm>(r.rt, fr.base, r.ofx, r.ofy, fr.hp, v, &qv)) return false;
  i32 mac0 = r.mac[0], ir0 = r.ir[0];
  u32 f = 0;
  if (last && !quick_depth_cue(qv.q, r.dqa, r.dqb, &mac0, &ir0, &f)) return false;
  r.mac[1] = r.ir[1] = qv.m1;
  r.mac[2] = r.ir[2] = qv.m2;
  r.mac[3] = r.ir[3] = qv.m3;
  r.sz[0] = r.sz[1];
  r.sz[1] = r.sz[2];
  r.sz[2] = r.sz[3];
  r.sz[3] = qv.sz3;
  r.sxy[0] = r.sxy[1];
  r.sxy[1] = r.sxy[2];
  r.sxy[2] = qv.sxy;
  r.mac[0] = mac0;
  r.ir[0] = ir0;
  flag |= f;
  return true;
}

// RTPS (N = 1) or RTPT (N = 3) in the plain case when every vertex is
// quick, straight from the register words to the stored results; false,
// with nothing written, otherwise. base: TR (with the view translation) *
// 0x1000.
// Narrow: the sums on 32-bit lanes (every base within +-2^28).
template <u32 Sh, bool Lm, int N, bool Narrow>
__attribute__((always_inline)) inline bool rtp_quick(cpu_state* ctx, i64 base0, i64 base1, i64 base2, u32 hp) {
  u32* d = ctx->gte_data;
  const u32* c = ctx->gte_ctrl;
  const i64 ofx = static_cast<i32>(c[GTE_OFX]), ofy = static_cast<i32>(c[GTE_OFY]);
  quick_vertex qv[N];
#if defined(__SSE2__)
  if constexpr (Narrow) {
    const narrow_rotation n = load_narrow_rotation(c, base0, base1, base2);
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
      if (!quick_vertex_narrow<Sh, Lm>(n, d, i, ofx, ofy, hp, &qv[i])) return false;
  } else
#endif
  {
    const matrix rt = load_matrix(c, GTE_R11R12);
    const i64 base[3] = {base0, base1, base2};
#pragma GCC unroll 4
    for (int i = 0; i < N; ++i)
      if (!quick_vertex_of<Sh, Lm>(rt, base, ofx, ofy, hp, load_vertex(d, i), &qv[i])) return false;
  }
  i32 mac0, ir0;
  u32 f = 0;
  if (!quick_depth_cue(qv[N - 1].q, lo16(c[GTE_DQA]), static_cast<i32>(c[GTE_DQB]), &mac0, &ir0, &f))
    return false;
  if constexpr (N == 3) {
    d[GTE_SXY0] = qv[0].sxy;
    d[GTE_SXY1] = qv[1].sxy;
    d[GTE_SZ0] = d[GTE_SZ3] & 0xFFFFu;
    d[GTE_SZ1] = qv[0].sz3;
    d[GTE_SZ2] = qv[1].sz3;
  } else {
    d[GTE_SXY0] = d[GTE_SXY1];
    d[GTE_SXY1] = d[GTE_SXY2];
    d[GTE_SZ0] = d[GTE_SZ1] & 0xFFFFu;
    d[GTE_SZ1] = d[GTE_SZ2] & 0xFFFFu;
    d[GTE_SZ2] = d[GTE_SZ3] & 0xFFFFu;
  }
  const quick_vertex& l = qv[N - 1];
  d[GTE_SXY2] = l.sxy;
  d[GTE_SXYP] = l.sxy;
  d[GTE_SZ3] = l.sz3;
  d[GTE_MAC0] = static_cast<u32>(mac0);
  d[GTE_MAC1] = static_cast<u32>(l.m1);
  d[GTE_MAC2] = static_cast<u32>(l.m2);
  d[GTE_MAC3] = static_cast<u32>(l.m3);
  store_ir(d, ir0, l.m1, l.m2, l.m3);
  ctx->gte_ctrl[GTE_FLAG] = f;
  return true;
}

#if defined(__SSE2__)
// RTPT's quick path with the sums on 32-bit lanes (every base within
// +-2^28, see narrow_rotation), one vertex per lane: each row's sums for
// the three vertices in one pair of multiply-adds, and the range tests of
// all three at once; the divides and the screen positions then go vertex by
// vertex. False, with nothing written, when a vertex is not quick.
template <u32 Sh, bool Lm>
__attribute__((always_inline)) inline bool rtp_quick_triple(cpu_state* ctx, i64 base0, i64 base1, i64 base2,
                                                            u32 hp) {
  u32* d = ctx->gte_data;
  const u32* c = ctx->gte_ctrl;
  // Lanes 0-2: vertices 0-2 (lane 3 repeats vertex 2). Word loads: the
  // vertex registers were usually just written one by one.
  const __m128i vxy = _mm_set_epi32(static_cast<int>(d[4]), static_cast<int>(d[4]), static_cast<int>(d[2]),
                                    static_cast<int>(d[0]));
  const __m128i vz = _mm_set_epi32(static_cast<int>(d[5] & 0xFFFFu), static_cast<int>(d[5] & 0xFFFFu),
                                   static_cast<int>(d[3] & 0xFFFFu), static_cast<int>(d[1] & 0xFFFFu));
  auto row = [&](u32 xy, u32 z, i64 base) __attribute__((always_inline)) {
    return _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(vxy, _mm_set1_epi32(static_cast<int>(xy))),
                                       _mm_madd_epi16(vz, _mm_set1_epi32(static_cast<int>(z)))),
                         _mm_set1_epi32(static_cast<int>(base)));
  };
  const __m128i s0 = row(c[GTE_R11R12], c[GTE_R13R21] & 0xFFFFu, base0);
  const __m128i s1 = row(c[GTE_R13R21] >> 16 | c[GTE_R22R23] << 16, c[GTE_R22R23] >> 16, base1);
  const __m128i s2 = row(c[GTE_R31R32], c[GTE_R33] & 0xFFFFu, base2);
  const __m128i m1 = _mm_srai_epi32(s0, Sh);
  const __m128i m2 = _mm_srai_epi32(s1, Sh);
  const __m128i m3 = _mm_srai_epi32(s2, Sh);
  const __m128i z = _mm_srai_epi32(s2, 12);
  const __m128i lo = _mm_set1_epi32(Lm ? 0 : -0x8000);
  const __m128i hi = _mm_set1_epi32(0x7FFF);
  auto outside = [](__m128i v, __m128i l, __m128i h) __attribute__((always_inline)) {
    return _mm_or_si128(_mm_cmplt_epi32(v, l), _mm_cmpgt_epi32(v, h));
  };
  // IR1-3 unclamped (with sf, MAC3 is the depth, tested next); the depth
  // within 0..0x7FFF with hp < 2 * depth, i.e. above hp / 2.
  __m128i bad = _mm_or_si128(outside(m1, lo, hi), outside(m2, lo, hi));
  if constexpr (Sh != 12) bad = _mm_or_si128(bad, outside(m3, lo, hi));
  bad = _mm_or_si128(bad, outside(z, _mm_set1_epi32(static_cast<int>(hp >> 1) + 1), hi));
  if (__builtin_expect(_mm_movemask_epi8(bad) != 0, 0)) return false;

  alignas(16) i32 a1[4], a2[4], az[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(a1), m1);
  _mm_store_si128(reinterpret_cast<__m128i*>(a2), m2);
  _mm_store_si128(reinterpret_cast<__m128i*>(az), z);
  const i64 ofx = static_cast<i32>(c[GTE_OFX]), ofy = static_cast<i32>(c[GTE_OFY]);
  u32 q[3], sxy[3];
  u64 screen_bad = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 3; ++i) {
    q[i] = divide_quick(hp, static_cast<u32>(az[i]));
    const i64 px = static_cast<i64>(a1[i]) * q[i] + ofx;
    const i64 py = static_cast<i64>(a2[i]) * q[i] + ofy;
    screen_bad |= static_cast<u64>(px + (i64{0x400} << 16)) | static_cast<u64>(py + (i64{0x400} << 16));
    sxy[i] = pair16(static_cast<i32>(px >> 16), static_cast<i32>(py >> 16));
  }
  if (__builtin_expect(screen_bad > 0x7FFFFFFu, 0)) return false;
  i32 mac0, ir0;
  u32 f = 0;
  if (!quick_depth_cue(q[2], lo16(c[GTE_DQA]), static_cast<i32>(c[GTE_DQB]), &mac0, &ir0, &f)) return false;
  const i32 l1 = a1[2], l2 = a2[2], l3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(m3, 0xAA));
  d[GTE_SXY0] = sxy[0];
  d[GTE_SXY1] = sxy[1];
  d[GTE_SXY2] = sxy[2];
  d[GTE_SXYP] = sxy[2];
  d[GTE_SZ0] = d[GTE_SZ3] & 0xFFFFu;
  d[GTE_SZ1] = static_cast<u32>(az[0]);
  d[GTE_SZ2] = static_cast<u32>(az[1]);
  d[GTE_SZ3] = static_cast<u32>(az[2]);
  d[GTE_MAC0] = static_cast<u32>(mac0);
  d[GTE_MAC1] = static_cast<u32>(l1);
  d[GTE_MAC2] = static_cast<u32>(l2);
  d[GTE_MAC3] = static_cast<u32>(l3);
  store_ir(d, ir0, l1, l2, l3);
  ctx->gte_ctrl[GTE_FLAG] = f;
  return true;
}
#endif

// One quick variant: sf, lm, RTPS or RTPT, the sums narrow or not.
template <u32 Sh, bool Lm, int N, bool Narrow>
__attribute__((noinline)) bool rtp_quick_variant(cpu_state* ctx, i64 b0, i64 b1, i64 b2, u32 hp) {
  return rtp_quick<Sh, Lm, N, Narrow>(ctx, b0, b1, b2, hp);
}
using rtp_quick_fn = bool (*)(cpu_state*, i64, i64, i64, u32);
constexpr rtp_quick_fn kWideVariants[8] = {
    rtp_quick_variant<0, false, 1, false>,  rtp_quick_variant<0, true, 1, false>,
    rtp_quick_variant<12, false, 1, false>, rtp_quick_variant<12, true, 1, false>,
    rtp_quick_variant<0, false, 3, false>,  rtp_quick_variant<0, true, 3, false>,
    rtp_quick_variant<12, false, 3, false>, rtp_quick_variant<12, true, 3, false>,
};

// The quick path of a command when the settings and the external layers
// leave it plain (see rtp_begin); false when it does not apply. The usual
// case (the sums on 32-bit lanes) runs inline, one copy per variant.
__attribute__((always_inline)) inline bool rtp_try_quick(cpu_state* ctx, u32 word, bool triple) {
  if (!s.plain) return false;
  if (pgxp_overlay_suspended == 0 && (pgxp_tracking_live != 0 || geom_correction_accepts_positions() != 0))
    return false;
  const u32* c = ctx->gte_ctrl;
  const u32 hp = c[GTE_H] & 0xFFFFu;
  if (hp == 0xFFFFu) return false;  // every depth of the quick range overflows the divide
  // TR with the view translation, per row.
  const i64 t0 = static_cast<i64>(static_cast<i32>(c[GTE_TRX])) + s.view_t[0];
  const i64 t1 = static_cast<i64>(static_cast<i32>(c[GTE_TRY])) + s.view_t[1];
  const i64 t2 = static_cast<i64>(static_cast<i32>(c[GTE_TRZ])) + s.view_t[2];
  const i64 b0 = t0 * 0x1000, b1 = t1 * 0x1000, b2 = t2 * 0x1000;
  const u32 variant = (triple ? 4u : 0u) | (word >> 18 & 2u) | (word >> 10 & 1u);
#if defined(__SSE2__)
  // Each t within -0x10000..0xFFFF: the bases within +-2^28.
  constexpr i64 kNarrowT = kNarrowBase >> 12;
  if ((static_cast<u64>(t0 + kNarrowT) | static_cast<u64>(t1 + kNarrowT) | static_cast<u64>(t2 + kNarrowT)) <
      static_cast<u64>(2 * kNarrowT)) {
    switch (variant) {
      case 0: return rtp_quick<0, false, 1, true>(ctx, b0, b1, b2, hp);
      case 1: return rtp_quick<0, true, 1, true>(ctx, b0, b1, b2, hp);
      case 2: return rtp_quick<12, false, 1, true>(ctx, b0, b1, b2, hp);
      case 3: return rtp_quick<12, true, 1, true>(ctx, b0, b1, b2, hp);
      case 4: return rtp_quick_triple<0, false>(ctx, b0, b1, b2, hp);
      case 5: return rtp_quick_triple<0, true>(ctx, b0, b1, b2, hp);
      case 6: return rtp_quick_triple<12, false>(ctx, b0, b1, b2, hp);
      default: return rtp_quick_triple<12, true>(ctx, b0, b1, b2, hp);
    }
  }
#endif
  for (const i64 b : {b0, b1, b2})
    if (b > kMax44 - kRowProducts || b < kMin44 + kRowProducts) return false;
  return kWideVariants[variant](ctx, b0, b1, b2, hp);
}

// The vertices of one command, then the registers it writes.
template <bool Plain, u32 Sh = 0, bool Lm = false>
__attribute__((always_inline)) inline void rtp_vertices(cpu_state* ctx, rtp_regs& r, const rtp_frame& fr,
                                                        int count) {
  u32* d = ctx->gte_data;
  rtp_load_fifos(ctx, &r);
  u32 f = 0;
  auto vertex = [&](int i, bool last) __attribute__((always_inline)) {
    const vec3 v = load_vertex(d, i);
    if constexpr (Plain) {
      if (__builtin_expect(rtp_vertex_quick<Sh, Lm>(r, fr, v, last, f), 1)) return;
    }
    rtp_vertex<Plain>(r, fr, v, last, f);
  };
  if (count == 3) {
    vertex(0, false);
    vertex(1, false);
    vertex(2, true);
  } else {
    vertex(0, true);
  }
  for (int i = 0; i < 3; ++i) d[GTE_SXY0 + i] = r.sxy[i];
  d[GTE_SXYP] = r.sxy[2];
  for (int i = 0; i < 4; ++i) {
    d[GTE_SZ0 + i] = r.sz[i];
    d[GTE_MAC0 + i] = static_cast<u32>(r.mac[i]);
  }
  store_ir(d, r.ir[0], r.ir[1], r.ir[2], r.ir[3]);
  ctx->gte_ctrl[GTE_FLAG] = flag_with_summary(f);
}

// The plain case with sf and lm fixed.
template <u32 Sh, bool Lm>
void rtp_plain(cpu_state* ctx, rtp_regs& r, rtp_frame fr, int count) {
  fr.shift = Sh;
  fr.lm = Lm;
  rtp_vertices<true, Sh, Lm>(ctx, r, fr, count);
}

// The vertices one by one (the quick path did not apply).
__attribute__((noinline)) void rtp_command_exact(cpu_state* ctx, u32 word, int count) {
  rtp_regs r;
  rtp_frame fr;
  rtp_begin(ctx, &r, word, &fr);
  if (!fr.plain) {
    rtp_vertices<false>(ctx, r, fr, count);
    return;
  }
  switch ((word >> 18 & 2u) | (word >> 10 & 1u)) {
    case 0: return rtp_plain<0, false>(ctx, r, fr, count);
    case 1: return rtp_plain<0, true>(ctx, r, fr, count);
    case 2: return rtp_plain<12, false>(ctx, r, fr, count);
    default: return rtp_plain<12, true>(ctx, r, fr, count);
  }
}

}  // namespace

void gte_rtp_command(cpu_state* ctx, u32 word) {
  const bool triple = gte_cmd_number(word) == GTE_CMD_RTPT;
  if (!rtp_try_quick(ctx, word, triple)) rtp_command_exact(ctx, word, triple ? 3 : 1);
}

// ---- settings ----

void gte_set_squash_aspect(i32 aspect_num, i32 aspect_den) {
  if (aspect_num <= 0 || aspect_den <= 0) {
    s.squash = {1, 1};
    refresh_plain();
    return;
  }
  const i64 a = 4ll * aspect_den, b = 3ll * aspect_num;
  const i64 g = std::gcd(a, b);
  // Reduced, the two terms fit: an aspect of that size is no display's.
  s.squash = {static_cast<i32>(clamp64(a / g, 1, 0x7FFFFFFF)), static_cast<i32>(clamp64(b / g, 1, 0x7FFFFFFF))};
  if (s.squash.num == s.squash.den) s.squash = {1, 1};
  refresh_plain();
}
gte_ratio gte_squash_ratio() { return s.squash; }

void gte_set_fov_ratio(i32 num, i32 den) {
  s.fov = (num <= 0 || den <= 0) ? gte_ratio{1, 1} : gte_ratio{num, den};
  refresh_plain();
}
gte_ratio gte_fov_ratio() { return s.fov; }

void geom_set_dome(int on, i32 num, i32 den) {
  s.dome_on = on;
  if (num > 0 && den > 0 && 4ll * den < 3ll * num && 3ll * num <= 0x7FFFFFFF)
    s.dome = {3 * num, 4 * den};
  else
    s.dome = {1, 1};
  refresh_plain();
}
gte_ratio geom_dome_ratio() { return s.dome; }

void geom_set_far_threshold(i32 threshold) { s.far_threshold = threshold; }
i32 geom_far_threshold() { return s.far_threshold; }

void geom_far_threshold_stats(u32* min_sz3, u32* max_sz3, u32* tested, u32* far_count) {
  if (min_sz3) *min_sz3 = s.far_tested == 0 ? 0 : s.far_min;
  if (max_sz3) *max_sz3 = s.far_max;
  if (tested) *tested = s.far_tested;
  if (far_count) *far_count = s.far_count;
  s.far_min = 0x7FFFFFFFu;
  s.far_max = 0;
  s.far_tested = 0;
  s.far_count = 0;
}

void geom_set_dome_functions(const u32* list, i32 count) {
  if (list == nullptr || count < 0) count = 0;
  if (count > kDomeSites) count = kDomeSites;
  static bool told = false;
  if (count > 0 && !told) {
    // The transform knows no call site yet (it keys on 0), so a configured
    // list cannot select anything: say so rather than seem to apply it.
    told = true;
    std::fprintf(stderr, "tarnwick: %d dome call site(s) set, but the transform has no call-site "
                 "source; they select nothing\n", count);
  }
  for (i32 i = 0; i < count; ++i) s.dome_sites[i] = list[i] & 0x1FFFFFFFu;
  s.dome_site_count = count;
}

void geom_set_dome_probe(int on, i32 threshold) {
  if (on != 0 && s.probe_on == 0)
    for (dome_probe_entry& e : s.probe) e = {};
  s.probe_on = on;
  if (threshold > 0) s.probe_threshold = threshold;
  refresh_plain();
}

i32 geom_dome_probe_results(u32* addresses, u32* counts, u32* maxima, i32 capacity) {
  i32 n = 0;
  for (const dome_probe_entry& e : s.probe) {
    if (e.count == 0) continue;
    if (n >= capacity) break;
    if (addresses) addresses[n] = e.address;
    if (counts) counts[n] = e.count;
    if (maxima) maxima[n] = e.max_sz3;
    ++n;
  }
  return n;
}

void geom_save_view_state(geom_view_state* out) {
  if (out) *out = s.view;
}
void geom_restore_view_state(const geom_view_state* in) {
  if (in == nullptr) return;
  s.view = *in;
  refresh_view();
}
void geom_save_view_key(geom_view_key* out) {
  if (out) *out = {s.view_t[0], s.view_t[1], s.view_t[2]};
}
void geom_restore_view_key(const geom_view_key* in) {
  if (in == nullptr) return;
  s.view.tx = in->tx;
  s.view.ty = in->ty;
  s.view.tz = in->tz;
  refresh_view();
}

void gte_rtp_test_reset() { s = rtp_settings{}; }
