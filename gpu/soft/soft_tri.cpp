// Software triangles: the edge walk (positions in 32.32, slopes of 12
// fraction bits; no bottom row, no right pixel). Colours are stepped down
// the edges in 16.16 fixed point (each edge's change per row truncated
// toward zero) and a row's shades step in 8.8 from the integer levels of its
// two edges; affine texel coordinates come from the triangle's plane, taken
// exactly at its bounding box's top-left corner and stepped from there in
// 2^-32 to where each row's left edge crosses the row, then by the 16.16 x
// gradient across the row. Perspective input keeps binary32 interpolation.
// This file must be built without floating-point contraction or fast-math
// (see CMakeLists).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gpu/soft/soft_pixel.h"

namespace {

// An edge walked from its upper end: its slope is truncated toward zero to
// SLOPE_BITS fraction bits and its position held in 32.32; a row's x is the
// floor of the position, so a slanted left edge starts on the pixel it
// enters and a slanted right edge ends before the pixel it leaves through;
// vertical edges stay on their column. The slope's lost fraction carries
// a slanted edge a little toward its upper end's column row by row, which
// moves where its rows' texel coordinates start (texel_plane).
constexpr int SLOPE_BITS = 12;

struct edge {
  i64 start;   // xa * 2^32
  i64 slope;   // 32.32, a multiple of 2^(32 - SLOPE_BITS)
  i32 ya;
};

inline edge make_edge(i32 xa, i32 ya, i32 xe, i32 ye) {
  edge e;
  e.ya = ya;
  e.start = (i64)xa * (1ll << 32);
  const i64 dy = ye - ya, dx = xe - xa;
  e.slope = dy > 0 ? dx * (1ll << SLOPE_BITS) / dy * (1ll << (32 - SLOPE_BITS)) : 0;
  return e;
}

// The edge's 32.32 position at row y.
inline i64 edge_pos(const edge& e, i32 y) { return e.start + e.slope * (i64)(y - e.ya); }

// Vertex data after sorting by y.
struct tri_sorted {
  i32 x[3], y[3];
  int order[3];  // original index of top, middle, bottom
};

inline tri_sorted sort_vertices(const i32 x[3], const i32 y[3]) {
  tri_sorted t;
  int o[3] = {0, 1, 2};
  if (y[o[1]] < y[o[0]]) std::swap(o[0], o[1]);
  if (y[o[2]] < y[o[1]]) std::swap(o[1], o[2]);
  if (y[o[1]] < y[o[0]]) std::swap(o[0], o[1]);
  for (int i = 0; i < 3; i++) {
    t.order[i] = o[i];
    t.x[i] = x[o[i]];
    t.y[i] = y[o[i]];
  }
  return t;
}

// Binary32 quotients a / d of one divisor d > 0 and integers 0 <= a < 2^24
// without a division each. For d < 2^20, a times the binary64 reciprocal of
// d is within 2^-52 (relative) of a / d, while a / d lies at least 2^-45
// (relative) away from every rounding boundary of binary32 (a boundary
// would need 25 significant bits, which no such quotient has), so the
// product rounds to the float that the division gives. Larger divisors
// divide.
struct quotient_by {
  double inv;
  float fd;
  bool mul;
  explicit quotient_by(i32 d) : inv(1.0 / (double)d), fd((float)d), mul(d < (1 << 20)) {}
  float of(i32 a) const { return mul ? (float)((double)a * inv) : (float)a / fd; }
};

// One row of a triangle as the span callbacks see it.
struct tri_row {
  i32 y;
  i32 xl, xr;       // unclipped span ends (xr not drawn)
  i32 x_begin, x_end;  // clipped [begin, end)
  bool long_left;   // the long edge gives the left end
  bool upper;       // rows above the middle vertex
  float p, q;       // long-edge and short-edge parameters
  u32 xl_frac;      // the left edge's position past xl, in 2^-32
};

// The long, upper and lower edge of a sorted triangle.
struct sorted_edges {
  edge e[3];
  sorted_edges() = default;
  explicit sorted_edges(const tri_sorted& v)
      : e{make_edge(v.x[0], v.y[0], v.x[2], v.y[2]), make_edge(v.x[0], v.y[0], v.x[1], v.y[1]),
          make_edge(v.x[1], v.y[1], v.x[2], v.y[2])} {}
};

// The three edges of a sorted triangle and the row parameters' divisors.
struct tri_edges {
  edge lng, up, lo;
  quotient_by long_h, up_h, lo_h;
  i32 yt, ym;
  tri_edges(const tri_sorted& v, const sorted_edges& se)
      : lng(se.e[0]),
        up(se.e[1]),
        lo(se.e[2]),
        long_h(v.y[2] - v.y[0]),
        up_h(std::max(v.y[1] - v.y[0], 1)),
        lo_h(std::max(v.y[2] - v.y[1], 1)),
        yt(v.y[0]),
        ym(v.y[1]) {}

  // Row y with its unclipped span and parameters (x_begin, x_end unset;
  // p and q only with with_pq).
  tri_row row(i32 y, bool with_pq) const;
};

// Longest run of a row handed to a row callback.
constexpr i32 ROW_CHUNK = 1024;

// Walks the rows of the triangle on the target and calls row_fn for every
// row with a non-empty clipped span.
inline tri_row tri_edges::row(i32 y, bool with_pq) const {
  tri_row r;
  r.y = y;
  r.upper = y < ym;
  const i64 plong = edge_pos(lng, y);
  const i64 pshort = r.upper ? edge_pos(up, y) : edge_pos(lo, y);
  const i32 xlong = (i32)(plong >> 32), xshort = (i32)(pshort >> 32);
  r.long_left = xlong <= xshort;
  r.xl = r.long_left ? xlong : xshort;
  r.xr = r.long_left ? xshort : xlong;
  r.xl_frac = (u32)(r.long_left ? plong : pshort);
  r.x_begin = r.x_end = 0;
  r.p = r.q = 0;
  if (with_pq) {
    r.p = long_h.of(y - yt);
    r.q = r.upper ? up_h.of(y - yt) : lo_h.of(y - ym);
  }
  return r;
}

// Rows of perspective input (with_pq) take the edges' parameters p and q.
// edges: the triangle's sorted_edges.
template <class RowFn>
void walk(const soft_raster_target* t, const tri_sorted& v, const sorted_edges& edges, RowFn&& row_fn,
          bool with_pq = false) {
  const i32 yt = v.y[0], yb = v.y[2];
  if (yt >= yb) return;
  const tri_edges e(v, edges);
  const i32 y0 = std::max({yt, t->clip_top, 0});
  const i32 y1 = std::min({yb - 1, t->clip_bottom, t->height - 1});
  const i32 cl = std::max(t->clip_left, 0);
  const i32 cr = std::min(t->clip_right + 1, t->width);
  for (i32 y = y0; y <= y1; y++) {
    tri_row r = e.row(y, with_pq);
    r.x_begin = std::max(r.xl, cl);
    r.x_end = std::min(r.xr, cr);
    if (r.x_begin >= r.x_end) continue;
    // Spans of scaled and wide targets can be wider than the row buffers of
    // the callbacks: hand them over in pieces of at most ROW_CHUNK pixels.
    const i32 end = r.x_end;
    for (i32 x = r.x_begin; x < end; x += ROW_CHUNK) {
      r.x_begin = x;
      r.x_end = std::min(end, x + ROW_CHUNK);
      row_fn(r);
    }
  }
}

// Attribute values at the two ends of a row, from the per-vertex values a
// (top, middle, bottom order) along the long and the short edge.
inline void edge_values(const tri_row& r, float at, float am, float ab, float* left,
                        float* right) {
  const float vlong = at + r.p * (ab - at);
  const float vshort = r.upper ? at + r.q * (am - at) : am + r.q * (ab - am);
  *left = r.long_left ? vlong : vshort;
  *right = r.long_left ? vshort : vlong;
}

inline float row_t(const tri_row& r, i32 x) { return (float)(x - r.xl) / (float)(r.xr - r.xl); }

inline i32 clamp255(i32 v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Longest row handed to the row loops, with room for a partial vector group.
constexpr int ROW_MAX = ROW_CHUNK + 4;

// Per-vertex values (8-bit colour channels) stepped down the edges in 16.16
// fixed point from each edge's upper vertex, by the edge's change per row
// truncated toward zero, as the console steps them.
constexpr i32 EDGE_FRACTION = 16;

struct edge_steps {
  i64 top, mid;       // the top and middle vertex's values
  i64 lng, up, lo;    // per row along the long, upper and lower edge
  i32 yt, ym;
  // The values of the row's left and right edge.
  void ends(const tri_row& r, i64* left, i64* right) const {
    const i64 vlong = top + lng * (r.y - yt);
    const i64 vshort = r.upper ? top + up * (r.y - yt) : mid + lo * (r.y - ym);
    *left = r.long_left ? vlong : vshort;
    *right = r.long_left ? vshort : vlong;
  }
};

// at, am, ab: the top, middle and bottom vertex's values.
inline edge_steps make_edge_steps(const tri_sorted& v, i32 at, i32 am, i32 ab) {
  constexpr i64 one = 1ll << EDGE_FRACTION;
  edge_steps s;
  s.yt = v.y[0], s.ym = v.y[1];
  s.top = at * one, s.mid = am * one;
  s.lng = (i64)(ab - at) * one / std::max(v.y[2] - v.y[0], 1);
  s.up = (i64)(am - at) * one / std::max(v.y[1] - v.y[0], 1);
  s.lo = (i64)(ab - am) * one / std::max(v.y[2] - v.y[1], 1);
  return s;
}

// An affine texel coordinate over the triangle: the plane through the
// three vertices' values, taken exactly at the top-left corner (xc, yc) of
// the triangle's bounding box and rounded down to 2^-32, and the plane's
// change per pixel (gx) and per row (gy) in 2^-32, truncated toward zero. A
// row starts at the corner's value stepped by gy to the row and by gx over
// the distance from xc to the left edge's position where it crosses the row
// (the product rounded down in 2^-32), rounded down to 16.16 and kept
// within the values at the left edge's two ends; that value is the row's
// first pixel xl's, with no correction to the pixel, and the row steps by
// the x gradient in 16.16 (step, truncated toward zero) per pixel, each
// pixel taking the floor.
//
// So a coordinate due exactly on an integer lands just below it where the
// steps fall short of it (the 16.16 step across a row, the corner's steps
// to a row's start), and a row starts past it where its left edge, whose
// slope keeps 12 fraction bits, lies past the exact crossing (toward the
// inside of a left edge that runs down to the left). A coordinate that
// holds one value along a left edge starts each of the edge's rows on it.
//
// The row's sum corner 2^32 + gx (edge position - xc 2^32) + gy (y - yc)
// 2^32, in 2^-64, is the row's value before either rounding (both round
// down, so the value is the sum rounded down to 16.16); along one edge it
// is a line in y, as the edge's position is. So the plane keeps, per edge,
// the sum at the edge's upper row and its change per row, and a row takes
// its left edge's line with one product. The lines are held modulo 2^128:
// a row's value (bits 48-111 of the sum) is then the value of the sum taken
// in full, which for vertex distances below 2^31 (every pass's triangles,
// the scaled and stretched ones included) is exact, or, where it would
// leave 64 bits (slivers far from their corner), exact modulo 2^64, which
// keeps the bits 16-23 that the row loops take. The doubled area and the
// plane's numerators are exact in 64 bits, the gradients and the corner
// are taken in 128 bits.
using u128 = unsigned __int128;

struct texel_plane {
  // One edge's line (long, upper and lower edge): the sum at row ya and
  // its change per row, and the values at the edge's two ends in 16.16,
  // the smaller first.
  struct edge_line {
    u128 at, per_row;
    i64 lo, hi;
    i32 ya;
  };
  edge_line lines[3];
  i64 step;  // the x gradient in 16.16
  // The line of the row's left edge.
  static int line_of(const tri_row& r) { return r.long_left ? 0 : (r.upper ? 1 : 2); }
  // The sum of row y on line l.
  static u128 sum_at(const edge_line& l, i32 y) { return l.at + l.per_row * (u128)(__int128)(y - l.ya); }
  // The 16.16 value of a row's sum on line l.
  static i64 value_of(const edge_line& l, u128 sum) {
    const i64 value = (i64)(u64)(sum >> 48);
    return value < l.lo ? l.lo : (value > l.hi ? l.hi : value);
  }
  // The row's 16.16 value at xl.
  i64 row_start(const tri_row& r) const {
    const edge_line& l = lines[line_of(r)];
    return value_of(l, sum_at(l, r.y));
  }
};

// The row starts of one plane for rows taken from the top down (a walk's
// rows, each in one or more pieces): a row one below the row before it, on
// the same line, adds the line's change per row to that row's sum, which
// modulo 2^128 is the sum row_start takes.
struct texel_row_cursor {
  const texel_plane* p = nullptr;
  int line = -1;
  i32 y = 0;
  u128 sum = 0;
  texel_row_cursor() = default;
  explicit texel_row_cursor(const texel_plane& plane) : p(&plane) {}
  i64 row_start(const tri_row& r) {
    const int k = texel_plane::line_of(r);
    const texel_plane::edge_line& l = p->lines[k];
    if (k != line || r.y != y) {
      sum = k == line && r.y == y + 1 ? sum + l.per_row : texel_plane::sum_at(l, r.y);
      line = k, y = r.y;
    }
    return texel_plane::value_of(l, sum);
  }
};

// n / d (d > 0) truncated toward zero, or floored, in 64 bits where n fits.
inline __int128 quotient(__int128 n, i64 d, bool floor) {
  __int128 q;
  if (n >= INT64_MIN && n <= INT64_MAX)
    q = (i64)n / d;
  else
    q = n / d;
  if (floor && q * d > n) --q;
  return q;
}

// at, am, ab: the top, middle and bottom vertex's values of the sorted
// triangle v; edges: its long, upper and lower edge (sorted_edges).
inline texel_plane make_texel_plane(const tri_sorted& v, const edge (&edges)[3], i32 at, i32 am, i32 ab) {
  constexpr __int128 one = (__int128)1 << 32;
  const i64 ax = (i64)v.x[1] - v.x[0], ay = (i64)v.y[1] - v.y[0];
  const i64 bx = (i64)v.x[2] - v.x[0], by = (i64)v.y[2] - v.y[0];
  i64 area = ax * by - bx * ay;
  i64 nx = (i64)(am - at) * by - (i64)(ab - at) * ay;
  i64 ny = ax * (ab - at) - bx * (i64)(am - at);
  if (area < 0) area = -area, nx = -nx, ny = -ny;
  const i32 xc = std::min({v.x[0], v.x[1], v.x[2]}), yc = v.y[0];
  // The corner's value and the gradients in 2^-32; a plane without area
  // (not drawn) holds the top value.
  __int128 corner = at * one, gx = 0, gy = 0;
  texel_plane p;
  p.step = 0;
  if (area != 0) {
    // The gradients' quotients truncate toward zero; the corner's is floored.
    gx = quotient(nx * one, area, false);
    gy = quotient(ny * one, area, false);
    // trunc(nx 2^16 / area): the 2^-32 gradient truncated again.
    p.step = (i64)(gx >= 0 ? gx >> 16 : -((-gx) >> 16));
    corner = quotient(((__int128)at * area + (__int128)nx * (xc - v.x[0]) + (__int128)ny * (yc - v.y[0])) * one,
                      area, true);
  }
  const i32 edge_ends[3][2] = {{at, ab}, {at, am}, {am, ab}};
  const u128 ugx = (u128)gx, ugy = (u128)gy;
  for (int k = 0; k < 3; k++) {
    const edge& e = edges[k];
    texel_plane::edge_line& l = p.lines[k];
    const i64 dist = e.start - (i64)xc * (1ll << 32);
    l.ya = e.ya;
    l.at = ((u128)corner << 32) + ugx * (u128)(__int128)dist + ((ugy * (u128)(__int128)(e.ya - yc)) << 32);
    l.per_row = ugx * (u128)(__int128)e.slope + (ugy << 32);
    l.lo = (i64)std::min(edge_ends[k][0], edge_ends[k][1]) * (1ll << 16);
    l.hi = (i64)std::max(edge_ends[k][0], edge_ends[k][1]) * (1ll << 16);
  }
  return p;
}

// Gouraud shading: each 8-bit channel is stepped down the edges
// (edge_steps); a row takes the integer levels cl and cr of its left and
// right edge and steps from cl at xl by trunc((cr - cl) * 256 / (xr - xl))
// per pixel in 8.8 fixed point, each pixel taking the floor (untextured
// pixels keep its top five bits). The levels of a row lie between cl and cr,
// so they never leave 0..255 and, held in 16.16 as the row loops step them,
// they stay in 32 bits also sixteen pixels past a row's end.
constexpr i32 SHADE_FRACTION = 16;

struct shade_edges {
  edge_steps ch[3];
};

// ch[vertex in sorted order][channel] of the sorted triangle v.
inline shade_edges make_shade_edges(const tri_sorted& v, const i32 ch[3][3]) {
  shade_edges se;
  for (int k = 0; k < 3; k++) se.ch[k] = make_edge_steps(v, ch[0][k], ch[1][k], ch[2][k]);
  return se;
}

// A row's levels (16.16) from pixel x on and their step per pixel.
struct shade_row {
  i64 start[3], step[3];
};

// The integer levels of the row's two edges and the row's step per pixel in
// 8.8 (rows are drawn only where xr > xl; the quotient of two 32-bit values
// truncates toward zero).
inline void shade_span(const shade_edges& se, const tri_row& r, i32 k, i32* cl, i32* step) {
  i64 l, rt;
  se.ch[k].ends(r, &l, &rt);
  *cl = (i32)(l >> EDGE_FRACTION);
  *step = (((i32)(rt >> EDGE_FRACTION) - *cl) * 256) / (r.xr - r.xl);
}

inline shade_row shade_row_at(const shade_edges& se, const tri_row& r, i32 x) {
  shade_row o;
  for (int k = 0; k < 3; k++) {
    i32 cl, step;
    shade_span(se, r, k, &cl, &step);
    o.step[k] = (i64)step << (SHADE_FRACTION - 8);
    o.start[k] = ((i64)cl << SHADE_FRACTION) + o.step[k] * (x - r.xl);
  }
  return o;
}

// The level of a 16.16 value: its floor (0..255 inside the row).
inline i32 shade_level(i64 v) { return (i32)(v >> SHADE_FRACTION); }

// The row's n colours with setm added.
inline void row_shades(const shade_row& sr, i32 n, u16 setm, u16* out) {
  i32 i = 0;
#if defined(__SSE2__)
  const __m128i vset = _mm_set1_epi16((short)setm);
  __m128i va[3], vb[3], step8[3];
  for (int k = 0; k < 3; k++) {
    const i32 s0 = (i32)sr.start[k], d = (i32)sr.step[k];
    va[k] = _mm_set_epi32(s0 + 3 * d, s0 + 2 * d, s0 + d, s0);
    vb[k] = _mm_add_epi32(va[k], _mm_set1_epi32(4 * d));
    step8[k] = _mm_set1_epi32(8 * d);
  }
  auto channel = [&](int k) {
    const __m128i c = _mm_packs_epi32(_mm_srai_epi32(va[k], SHADE_FRACTION), _mm_srai_epi32(vb[k], SHADE_FRACTION));
    va[k] = _mm_add_epi32(va[k], step8[k]);
    vb[k] = _mm_add_epi32(vb[k], step8[k]);
    return _mm_srli_epi16(c, 3);
  };
  for (; i + 8 <= n; i += 8) {
    const __m128i r = channel(0), g = channel(1), b = channel(2);
    const __m128i c = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi16(g, 5)), _mm_or_si128(_mm_slli_epi16(b, 10), vset));
    _mm_storeu_si128((__m128i*)(out + i), c);
  }
#endif
  for (; i < n; i++) {
    const i32 r = shade_level(sr.start[0] + sr.step[0] * i) >> 3;
    const i32 g = shade_level(sr.start[1] + sr.step[1] * i) >> 3;
    const i32 b = shade_level(sr.start[2] + sr.step[2] * i) >> 3;
    out[i] = (u16)(r | (g << 5) | (b << 10) | setm);
  }
}

// The 8-bit shades of n pixels of a row, per channel (a textured row's
// modulation), four lanes at a time.
inline void row_levels(const shade_row& sr, i32 n, i32 (*out)[ROW_MAX]) {
  for (int k = 0; k < 3; k++) {
    i32 i = 0;
#if defined(__SSE2__)
    const i32 s0 = (i32)sr.start[k], d = (i32)sr.step[k];
    __m128i va = _mm_set_epi32(s0 + 3 * d, s0 + 2 * d, s0 + d, s0);
    const __m128i step4 = _mm_set1_epi32(4 * d);
    for (; i + 4 <= n; i += 4) {
      _mm_storeu_si128((__m128i*)(out[k] + i), _mm_srai_epi32(va, SHADE_FRACTION));
      va = _mm_add_epi32(va, step4);
    }
#endif
    for (; i < n; i++) out[k][i] = shade_level(sr.start[k] + sr.step[k] * i);
  }
}

void raster_flat(const soft_raster_target* t, const tri_sorted& v, u16 c) {
  walk(t, v, sorted_edges(v), [&](const tri_row& r) {
    soft_plot_flat_run(t, r.x_begin, r.y, r.x_end - r.x_begin, [c](i32) { return c; });
  });
}

#if defined(__x86_64__)
SOFT_V256 void shaded_row_v256(const shade_row& sr, i32 n, u16* p);
#endif

void raster_shaded(const soft_raster_target* t, const tri_sorted& v, const i32 ch[3][3]) {
  const shade_edges se = make_shade_edges(v, ch);
  walk(t, v, sorted_edges(v), [&](const tri_row& r) {
    const shade_row sr = shade_row_at(se, r, r.x_begin);
    const i32 n = r.x_end - r.x_begin;
    const soft_raster_state& s = soft_state;
    u16* out = &t->pixels[(size_t)r.y * t->width + r.x_begin];
#if defined(__x86_64__)
    if (s.vector256) {
      shaded_row_v256(sr, n, out);
      if (t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)r.y);
      return;
    }
#endif
    if (!s.check_mask && !s.semi) {
      // The plain plot writes the colours straight into the row.
      row_shades(sr, n, s.set_mask ? 0x8000 : 0, out);
      if (t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)r.y);
      return;
    }
    u16 c[ROW_MAX];
    row_shades(sr, n, 0, c);
    soft_plot_flat_run(t, r.x_begin, r.y, n, [&](i32 i) { return c[i]; });
  });
}

// Per-vertex texture input in sorted order.
struct tex_input {
  float u[3], v[3];
  sorted_edges edges;
  texel_plane planes[2];  // u and v of affine triangles (texel_plane)
  bool persp;
  float w[3];
  i32 clut_x, clut_y, texpage;
};

// The texel coordinates of a row: affine rows in 16.16 at xl and per pixel
// (a pixel's texel coordinate is bits 16-23 of u + i du, so that 32-bit
// lanes may step them with wrapping); perspective rows the binary32 values
// of u w, v w and w at the two ends.
struct uv_row {
  i64 u, du, v, dv;
  float ul, ur, vl, vr, wl, wr;
};

// The row starts of a triangle's u and v planes (texel_row_cursor).
struct uv_row_cursor {
  texel_row_cursor u, v;
  explicit uv_row_cursor(const tex_input& in) : u(in.planes[0]), v(in.planes[1]) {}
};

inline void affine_row_values(const tri_row& r, const tex_input& in, uv_row_cursor* c, uv_row* o) {
  o->u = c->u.row_start(r), o->du = in.planes[0].step;
  o->v = c->v.row_start(r), o->dv = in.planes[1].step;
}

// Rows taken from the top down through the cursor c (uv_row_cursor).
inline uv_row uv_row_values(const tri_row& r, const tex_input& in, uv_row_cursor* c) {
  uv_row o{};
  affine_row_values(r, in, c, &o);
  if (!in.persp) return o;
  edge_values(r, in.w[0], in.w[1], in.w[2], &o.wl, &o.wr);
  edge_values(r, in.u[0] * in.w[0], in.u[1] * in.w[1], in.u[2] * in.w[2], &o.ul, &o.ur);
  edge_values(r, in.v[0] * in.w[0], in.v[1] * in.w[1], in.v[2] * in.w[2], &o.vl, &o.vr);
  return o;
}

// The affine coordinates of pixel x in texels (for filtered sampling).
inline void affine_uv_at(const uv_row& o, const tri_row& r, i32 x, float* u, float* v) {
  constexpr double unit = 1.0 / (double)(1ll << EDGE_FRACTION);
  const i64 i = x - r.xl;
  *u = (float)((double)(o.u + o.du * i) * unit);
  *v = (float)((double)(o.v + o.dv * i) * unit);
}

// The coordinates of pixel x of a row of perspective input or of filtered
// sampling.
inline void uv_at(const uv_row& o, const tex_input& in, const tri_row& r, i32 x, float* u, float* v) {
  if (in.persp) {
    const float tt = row_t(r, x);
    const float U = o.ul + tt * (o.ur - o.ul);
    const float V = o.vl + tt * (o.vr - o.vl);
    const float w = o.wl + tt * (o.wr - o.wl);
    if (w > 1e-12f) {
      *u = U / w;
      *v = V / w;
      return;
    }
    // The plain affine coordinates stay when w vanishes.
  }
  affine_uv_at(o, r, x, u, v);
}

// The texel coordinates (0..255) of n pixels of an affine row from k0 =
// x - xl on: bits 16-23 of a 16.16 value s + k d.
inline void row_texel_coords(u32 s, u32 d, i32 k0, i32 n, i32* out) {
  u32 a = s + (u32)k0 * d;
  i32 i = 0;
#if defined(__SSE2__)
  __m128i va = _mm_set_epi32((i32)(a + 3 * d), (i32)(a + 2 * d), (i32)(a + d), (i32)a);
  const __m128i step4 = _mm_set1_epi32((i32)(4 * d)), m = _mm_set1_epi32(255);
  for (; i + 4 <= n; i += 4) {
    _mm_storeu_si128((__m128i*)(out + i), _mm_and_si128(_mm_srli_epi32(va, EDGE_FRACTION), m));
    va = _mm_add_epi32(va, step4);
  }
  a += (u32)i * d;
#endif
  for (; i < n; i++, a += d) out[i] = (i32)((a >> EDGE_FRACTION) & 255);
}

// The texel addresses of one affine row of n pixels from k0 = x_begin - xl,
// packed by soft_tex_ctx::addr. A row along which v does not change takes
// its VRAM row once. Gives that VRAM row, or -1 when v changes along the
// row.
template <int depth>
inline i32 row_texel_addrs(i32 k0, i32 n, const uv_row& o, const soft_tex_ctx& tex, u32* out) {
  i32 us[ROW_MAX], vs[ROW_MAX];
  row_texel_coords((u32)o.u, (u32)o.du, k0, n, us);
  if (o.dv == 0) {
    const i32 v = (i32)((o.v >> EDGE_FRACTION) & 255);
    for (i32 i = 0; i < n; i++) out[i] = tex.addr<depth>(us[i], v);
    return tex.vram_row(v);
  }
  row_texel_coords((u32)o.v, (u32)o.dv, k0, n, vs);
  for (i32 i = 0; i < n; i++) out[i] = tex.addr<depth>(us[i], vs[i]);
  return -1;
}

#if defined(__x86_64__)
// ---- 256-bit row loops (AVX2; used where the host has it) ----
// Each lane steps the same fixed-point values as the 128-bit and scalar
// forms above, so they draw the same pixels.

// The texture window and page of soft_tex_ctx in eight lanes.
struct tex_lanes {
  __m256i and_u, or_u, and_v, or_v, page_x, page_y, page_x2;
  SOFT_V256 explicit tex_lanes(const soft_tex_ctx& tex)
      : and_u(_mm256_set1_epi32(tex.and_u)),
        or_u(_mm256_set1_epi32(tex.or_u)),
        and_v(_mm256_set1_epi32(tex.and_v)),
        or_v(_mm256_set1_epi32(tex.or_v)),
        page_x(_mm256_set1_epi32(tex.page_x)),
        page_y(_mm256_set1_epi32(tex.page_y)),
        page_x2(_mm256_set1_epi32(2 * tex.page_x)) {}

  // The VRAM row part (row << 10) of texel row v (0..255), as
  // soft_tex_ctx::addr makes it.
  SOFT_V256 inline __m256i row(__m256i v) const {
    v = _mm256_or_si256(_mm256_and_si256(v, and_v), or_v);
    return _mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(v, page_y), _mm256_set1_epi32(511)), 10);
  }

  // The VRAM word of texel column u (0..255) on row part rowp.
  template <int depth>
  SOFT_V256 inline __m256i word(__m256i u, __m256i rowp) const {
    u = _mm256_or_si256(_mm256_and_si256(u, and_u), or_u);
    const __m256i col = depth == 0 ? _mm256_srli_epi32(u, 2) : depth == 1 ? _mm256_srli_epi32(u, 1) : u;
    return _mm256_or_si256(rowp, _mm256_and_si256(_mm256_add_epi32(col, page_x), _mm256_set1_epi32(1023)));
  }
};

// The entries of a sixteen-entry table (lo: entries 0-7, hi: 8-15) that
// eight 4-bit indices select: index k is the low four bits of byte ix[k]
// shifted right by sh[k] (0 or 4).
SOFT_V256 inline __m256i nibble_entries8(__m256i lo, __m256i hi, const u8* ix, const u32* sh) {
  const __m256i idx =
      _mm256_and_si256(_mm256_srlv_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)ix)),
                                         _mm256_loadu_si256((const __m256i*)sh)),
                       _mm256_set1_epi32(15));
  return _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(lo, idx)),
                                              _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(hi, idx)),
                                              _mm256_castsi256_ps(_mm256_slli_epi32(idx, 28))));
}

// The state's plot rules for rows that blend or test mask bits.
struct plot_rules {
  bool check, semi;
  i32 mode;
  u16 setm;
  plot_rules()
      : check(soft_state.check_mask != 0),
        semi(soft_state.semi != 0),
        mode(soft_state.blend_mode & 3),
        setm(soft_state.set_mask ? 0x8000 : 0) {}
};

// soft_blend_inline of sixteen pixels in place in their 16-bit lanes,
// three 5-bit channels at once (bit 15 of b is not read, f has it clear).
// The average of two colours per channel is (b & f) + (((b ^ f) with
// each channel's low bit cleared) >> 1); a channel's sum reaches 32 where
// its average reaches 16, which gives the carries to take back out of the
// plain sum and the channels to saturate.
SOFT_V256_INLINE __m256i average15(__m256i b, __m256i f) {
  return _mm256_add_epi16(_mm256_and_si256(b, f),
                          _mm256_srli_epi16(_mm256_and_si256(_mm256_xor_si256(b, f), _mm256_set1_epi16(0x7BDE)), 1));
}
// Every channel of the lanes whose bit 4 of that channel is set in c
// (bits 4, 9, 14) all ones, the others 0.
SOFT_V256_INLINE __m256i channel_masks15(__m256i c) {
  return _mm256_sub_epi16(_mm256_slli_epi16(c, 1), _mm256_srli_epi16(c, 4));
}
// min(b + f, 31) per channel.
SOFT_V256_INLINE __m256i saturating_add15(__m256i b, __m256i f) {
  const __m256i carry = _mm256_and_si256(average15(b, f), _mm256_set1_epi16(0x4210));
  const __m256i sum = _mm256_sub_epi16(_mm256_add_epi16(b, f), _mm256_slli_epi16(carry, 1));
  return _mm256_or_si256(sum, channel_masks15(carry));
}
template <int mode>
SOFT_V256_INLINE __m256i blend16(__m256i b, __m256i f) {
  b = _mm256_and_si256(b, _mm256_set1_epi16(0x7FFF));
  if constexpr (mode == 0) {
    return average15(b, f);
  } else if constexpr (mode == 1) {
    return saturating_add15(b, f);
  } else if constexpr (mode == 2) {
    // max(b - f, 0): the channels where b exceeds f are those where the
    // average of b and 31 - f reaches 16; only there is f taken away, and
    // the rest are 0 (a difference of 0 included).
    const __m256i above = channel_masks15(
        _mm256_and_si256(average15(b, _mm256_xor_si256(f, _mm256_set1_epi16(0x7FFF))), _mm256_set1_epi16(0x4210)));
    return _mm256_and_si256(_mm256_sub_epi16(b, _mm256_and_si256(f, above)), above);
  } else {
    // min(b + f / 4, 31): each channel's top three bits moved down.
    return saturating_add15(b, _mm256_and_si256(_mm256_srli_epi16(f, 2), _mm256_set1_epi16(0x1CE7)));
  }
}

// The plots of sixteen pixels, fixed per row: PLOT_PLAIN where neither a
// mask test nor blending applies, PLOT_MASK for the mask test alone, and
// blend mode 0 .. 3 for blending (with or without the mask test).
constexpr int PLOT_PLAIN = -2, PLOT_MASK = -1;

// Calls f.template operator()<Plot>() with the plot of the rules pr.
template <class F>
SOFT_V256_INLINE void with_plot(const plot_rules& pr, F&& f) {
  if (!pr.semi) {
    if (pr.check)
      f.template operator()<PLOT_MASK>();
    else
      f.template operator()<PLOT_PLAIN>();
    return;
  }
  switch (pr.mode) {
    case 0: f.template operator()<0>(); break;
    case 1: f.template operator()<1>(); break;
    case 2: f.template operator()<2>(); break;
    default: f.template operator()<3>(); break;
  }
}

// The texel plot of sixteen pixels at dst: c the colours with the texel's
// bit 15 (the set-mask bit not included), draw the lanes whose texel is not
// 0; any collects the written lanes. As soft_put_texel: under the mask test
// a pixel with its mask bit is left alone, under blending a texel with bit
// 15 is blended (in mode Plot), and the texel's bit 15 is stored.
template <int Plot>
SOFT_V256_INLINE void plot16(u16* dst, __m256i c, __m256i draw, const plot_rules& pr, __m256i* any) {
  const __m256i back = _mm256_loadu_si256((const __m256i*)dst);
  if (Plot == PLOT_MASK || (Plot >= 0 && pr.check)) draw = _mm256_andnot_si256(_mm256_srai_epi16(back, 15), draw);
  if constexpr (Plot >= 0) {
    const __m256i top = _mm256_set1_epi16((short)0x8000);
    const __m256i blended = _mm256_or_si256(blend16<Plot>(back, _mm256_andnot_si256(top, c)), top);
    c = _mm256_blendv_epi8(c, blended, _mm256_srai_epi16(c, 15));
  }
  c = _mm256_or_si256(c, _mm256_set1_epi16((short)pr.setm));
  _mm256_storeu_si256((__m256i*)dst, _mm256_blendv_epi8(back, c, draw));
  *any = _mm256_or_si256(*any, draw);
}

// Sixteen texels fetch(0) .. fetch(15) read one by one straight into the
// 16-bit lanes (which keeps a group's loads from waiting on stores of a
// row buffer).
template <class Fetch>
SOFT_V256_INLINE __m256i texel_lanes16(Fetch&& fetch) {
  __m128i x = _mm_cvtsi32_si128(fetch(0)), y = _mm_cvtsi32_si128(fetch(8));
  x = _mm_insert_epi16(x, fetch(1), 1), y = _mm_insert_epi16(y, fetch(9), 1);
  x = _mm_insert_epi16(x, fetch(2), 2), y = _mm_insert_epi16(y, fetch(10), 2);
  x = _mm_insert_epi16(x, fetch(3), 3), y = _mm_insert_epi16(y, fetch(11), 3);
  x = _mm_insert_epi16(x, fetch(4), 4), y = _mm_insert_epi16(y, fetch(12), 4);
  x = _mm_insert_epi16(x, fetch(5), 5), y = _mm_insert_epi16(y, fetch(13), 5);
  x = _mm_insert_epi16(x, fetch(6), 6), y = _mm_insert_epi16(y, fetch(14), 6);
  x = _mm_insert_epi16(x, fetch(7), 7), y = _mm_insert_epi16(y, fetch(15), 7);
  return _mm256_set_m128i(y, x);
}

// Sixteen texels t modulated per channel, min((channel x m) >> shift, 31)
// with m the lanes of mr, mg and mb (5-bit modulation colours: shift 4;
// 8-bit shades: shift 7), the texel's bit 15 kept.
template <int shift>
SOFT_V256_INLINE __m256i modulate16(__m256i t, __m256i mr, __m256i mg, __m256i mb) {
  const __m256i m31 = _mm256_set1_epi16(31);
  auto channel = [&](int sh, __m256i m) SOFT_V256_LAMBDA {
    const __m256i c = _mm256_and_si256(_mm256_srli_epi16(t, sh), m31);
    return _mm256_min_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(c, m), shift), m31);
  };
  const __m256i c = _mm256_or_si256(_mm256_or_si256(channel(0, mr), _mm256_slli_epi16(channel(5, mg), 5)),
                                    _mm256_slli_epi16(channel(10, mb), 10));
  return _mm256_or_si256(c, _mm256_and_si256(t, _mm256_set1_epi16((short)0x8000)));
}

// The sixteen 16-bit lanes whose index lies in lo .. hi - 1, all ones.
SOFT_V256 inline __m256i lanes_between(i32 lo, i32 hi) {
  const __m256i k = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm256_and_si256(_mm256_cmpgt_epi16(k, _mm256_set1_epi16((short)(lo - 1))),
                          _mm256_cmpgt_epi16(_mm256_set1_epi16((short)hi), k));
}

// Draws the n pixels of a row from p sixteen at a time: group(dst, i,
// lanes) draws the lanes set in lanes of pixels i .. i + 15, at dst. The
// row's last, partial group is the sixteen pixels that end the row, with
// the lanes drawn already left out, so that every access stays within the
// row; a row shorter than sixteen pixels is drawn into a copy of them.
template <class GroupFn>
SOFT_V256_INLINE void row_groups(u16* p, i32 n, GroupFn&& group) {
  i32 i = 0;
  for (; i + 16 <= n; i += 16) group(p + i, i, _mm256_set1_epi16(-1));
  if (i == n) return;
  if (n >= 16) {
    group(p + n - 16, n - 16, lanes_between(16 - (n - i), 16));
    return;
  }
  alignas(32) u16 last[16];
  std::memcpy(last, p, (std::size_t)n * 2);
  group(last, 0, lanes_between(0, n));
  std::memcpy(p, last, (std::size_t)n * 2);
}

// The texel addresses of a row's pixels, eight at a time: for the pixels
// from offset k0 = x_begin - xl of an affine row, the texel coordinates u, v
// (bits 16-23 of the 16.16 values stepped in 32-bit lanes, as
// row_texel_coords takes them) and from them, per pixel, the byte of VRAM
// that holds the palette index and for 4-bit pages the index's bit position
// in it (4-bit and 8-bit pages; the host is little-endian) or the VRAM word
// (15-bit).
struct row_addr_lanes {
  const tex_lanes& tl;
  u32 u0, du, v0, dv;  // the values at the first pixel and their steps
  __m256i lane_du, lane_dv;
  __m256i const_row;
  bool v_moves;
  SOFT_V256_LAMBDA row_addr_lanes(const uv_row& o, const tex_lanes& tl_, i32 k0)
      : tl(tl_),
        u0((u32)o.u + (u32)k0 * (u32)o.du),
        du((u32)o.du),
        v0((u32)o.v + (u32)k0 * (u32)o.dv),
        dv((u32)o.dv),
        lane_du(_mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32((i32)du))),
        lane_dv(_mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32((i32)dv))),
        const_row(tl.row(_mm256_set1_epi32((i32)((v0 >> EDGE_FRACTION) & 255)))),
        v_moves(o.dv != 0) {}

  // The addresses of the eight pixels from pixel i on into ad (and sh for
  // 4-bit pages); gives the VRAM words of 15-bit pages.
  template <int depth>
  SOFT_V256_INLINE __m256i at(i32 i, u32* ad, u32* sh) const {
    const __m256i m255 = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1);
    const __m256i ul = _mm256_add_epi32(_mm256_set1_epi32((i32)(u0 + (u32)i * du)), lane_du);
    __m256i u = _mm256_and_si256(_mm256_srli_epi32(ul, EDGE_FRACTION), m255);
    __m256i rowp = const_row;
    if (v_moves) {
      const __m256i vl = _mm256_add_epi32(_mm256_set1_epi32((i32)(v0 + (u32)i * dv)), lane_dv);
      rowp = tl.row(_mm256_and_si256(_mm256_srli_epi32(vl, EDGE_FRACTION), m255));
    }
    if constexpr (depth < 2) {
      // The byte that holds the palette index: byte (u >> 1) & 1 (4-bit)
      // or u & 1 (8-bit) of the word at column page_x + (u >> 2) or
      // page_x + (u >> 1), which with the word's wrap at 1024 columns is
      // byte column 2 page_x + (u >> 1) or 2 page_x + u wrapped at 2048;
      // for 4-bit pages nibble u & 1 of it.
      u = _mm256_or_si256(_mm256_and_si256(u, tl.and_u), tl.or_u);
      const __m256i col = _mm256_and_si256(_mm256_add_epi32(depth == 0 ? _mm256_srli_epi32(u, 1) : u, tl.page_x2),
                                           _mm256_set1_epi32(2047));
      _mm256_store_si256((__m256i*)ad, _mm256_or_si256(_mm256_slli_epi32(rowp, 1), col));
      if constexpr (depth == 0) _mm256_store_si256((__m256i*)sh, _mm256_slli_epi32(_mm256_and_si256(u, one), 2));
      return col;
    } else {
      const __m256i w = tl.word<depth>(u, rowp);
      _mm256_store_si256((__m256i*)ad, w);
      return w;
    }
  }
};

// The row buffers of the staged 256-bit row: addresses and, for 4-bit
// pages, the bit position of each palette index within its byte.
struct wide_row_buf {
  alignas(32) u32 ad[ROW_MAX + 8];
  alignas(32) u32 sh[ROW_MAX + 8];
};

// Stage one of a staged row: the addresses of its n pixels (row_addr_lanes
// al), for at least sixteen pixels. For 15-bit pages with check_hit, gives
// whether a pixel's texel is a pixel of the row left of it (base: the VRAM
// word of the first pixel).
template <int depth>
SOFT_V256_INLINE bool wide_row_addrs(i32 n, const row_addr_lanes& al, bool check_hit, u32 base, wide_row_buf* b) {
  __m256i hits = _mm256_setzero_si256();
  // At least sixteen, so that a short row's last group reads addresses.
  const i32 made = std::max(n, 16);
  for (i32 i = 0; i < made; i += 8) {
    const __m256i w = al.at<depth>(i, b->ad + i, b->sh + i);
    if (depth == 2 && check_hit) {
      // w - base below the pixel's own offset j (unsigned): max(w - base, j) differs from w - base.
      const __m256i d = _mm256_sub_epi32(w, _mm256_set1_epi32((int)base));
      const __m256i j = _mm256_add_epi32(_mm256_set1_epi32(i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      const __m256i ok = _mm256_cmpeq_epi32(_mm256_max_epu32(d, j), d);
      // Lanes past the row's end do not count.
      const __m256i in_row = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), j);
      hits = _mm256_or_si256(hits, _mm256_andnot_si256(ok, in_row));
    }
  }
  return _mm256_movemask_epi8(hits) != 0;
}

// out[j] = read(j) for every pixel whose address wide_row_addrs made (at
// least sixteen, in groups of eight).
template <class T, class Read>
SOFT_V256_INLINE void wide_row_reads(i32 n, T* out, Read&& read) {
  const i32 made = std::max(n, 16);
  for (i32 j = 0; j < made; j += 8) {
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) out[j + k] = (T)read(j + k);
  }
}

// What the 256-bit rows of one textured triangle share, made once for the
// triangle: the page and window in lanes and the plot rules.
struct wide_tex_tri {
  tex_lanes tl;
  plot_rules pr;
  SOFT_V256 explicit wide_tex_tri(const soft_tex_ctx& tex) : tl(tex) {}
};

// One affine row of an unshaded textured triangle in 256-bit vectors: the
// addresses of the whole row eight pixels at a time, the palette indices
// and entries of the pre-modulated palette pal read one by one (palette
// pages), then sixteen pixels at a time their colours (for 15-bit pages
// the texels read into the lanes and modulated) and the plot (the full one
// under a mask test or blending). A group's texels are read before its
// pixels are drawn and after the groups left of it, so the caller takes
// this form only where no pixel of the row reads a texel of the row drawn
// before it (for 15-bit pages, hit tells when one does; nothing is drawn
// then). p: the row's first pixel, n pixels (at most ROW_CHUNK), k0 =
// x_begin - xl, base the VRAM word of p. Gives whether a
// pixel was written.
template <int depth>
SOFT_V256 bool textured_row_v256(u16* p, i32 n, i32 k0, const uv_row& o, const soft_tex_ctx& tex,
                                 const wide_tex_tri& wt, const soft_palette* pal, i32 mr, i32 mg, i32 mb,
                                 bool check_hit, u32 base, bool* hit) {
  wide_row_buf b;
  if (wide_row_addrs<depth>(n, row_addr_lanes(o, wt.tl, k0), check_hit, base, &b)) {
    *hit = true;
    return false;
  }
  const u8* bytes = (const u8*)tex.vram;
  const plot_rules pr = wt.pr;  // a copy, which the rows' stores cannot reach
  if constexpr (depth < 2) {
    // The palette entries one by one (for 4-bit pages the bytes, whose
    // nibbles the groups look up in the sixteen entries), then sixteen
    // pixels at a time: each entry's colour, drawn where its texel is not 0.
    alignas(32) u32 e[ROW_MAX + 16];
    alignas(32) u8 ix[ROW_MAX + 16];
    __m256i lo = _mm256_setzero_si256(), hi = lo;
    if constexpr (depth == 0) {
      lo = _mm256_loadu_si256((const __m256i*)pal->e);
      hi = _mm256_loadu_si256((const __m256i*)(pal->e + 8));
      wide_row_reads(n, ix, [&](i32 j) SOFT_V256_LAMBDA { return bytes[b.ad[j]]; });
    } else {
      wide_row_reads(n, e, [&](i32 j) SOFT_V256_LAMBDA { return pal->e[bytes[b.ad[j]]]; });
    }
    const __m256i mask = _mm256_set1_epi32(0xFFFF);
    __m256i any16 = _mm256_setzero_si256();
    with_plot(pr, [&]<int Plot>() SOFT_V256_LAMBDA {
      row_groups(p, n, [&](u16* dst, i32 i, __m256i lanes) SOFT_V256_LAMBDA {
        __m256i e0, e1;
        if constexpr (depth == 0) {
          e0 = nibble_entries8(lo, hi, ix + i, b.sh + i);
          e1 = nibble_entries8(lo, hi, ix + i + 8, b.sh + i + 8);
        } else {
          e0 = _mm256_loadu_si256((const __m256i*)(e + i));
          e1 = _mm256_loadu_si256((const __m256i*)(e + i + 8));
        }
        const __m256i c = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(_mm256_and_si256(e0, mask), _mm256_and_si256(e1, mask)), 0xD8);
        const __m256i draw = _mm256_and_si256(
            lanes, _mm256_permute4x64_epi64(_mm256_packs_epi32(_mm256_srai_epi32(_mm256_slli_epi32(e0, 15), 31),
                                                               _mm256_srai_epi32(_mm256_slli_epi32(e1, 15), 31)),
                                            0xD8));
        plot16<Plot>(dst, c, draw, pr, &any16);
      });
    });
    return _mm256_movemask_epi8(any16) != 0;
  } else {
    auto texels16 = [&](i32 i) SOFT_V256_LAMBDA {
      return texel_lanes16([&](int k) SOFT_V256_LAMBDA -> int { return tex.vram[b.ad[i + k]]; });
    };
    const __m256i zero = _mm256_setzero_si256();
    const __m256i vr = _mm256_set1_epi16((short)mr), vg = _mm256_set1_epi16((short)mg), vb = _mm256_set1_epi16((short)mb);
    // Modulation by unity (raw texels among them) keeps the texel.
    const bool unity = mr == 16 && mg == 16 && mb == 16;
    __m256i any16 = zero;
    with_plot(pr, [&]<int Plot>() SOFT_V256_LAMBDA {
      row_groups(p, n, [&](u16* dst, i32 i, __m256i lanes) SOFT_V256_LAMBDA {
        const __m256i t = texels16(i);
        const __m256i c = unity ? t : modulate16<4>(t, vr, vg, vb);
        plot16<Plot>(dst, c, _mm256_andnot_si256(_mm256_cmpeq_epi16(t, zero), lanes), pr, &any16);
      });
    });
    return _mm256_movemask_epi8(any16) != 0;
  }
}
#endif

#if defined(__x86_64__)
// The 8-bit shades of a row sixteen pixels at a time, in pixel order: per
// channel the levels in 8.8 in 16-bit lanes (the row's 16.16 values shifted
// down by 8, which drops no bit). A row's levels lie in 0..255 (shade_row),
// so their 8.8 values fit 16 bits and wrapping adds step them exactly;
// lanes past the row's end, which are never drawn, may wrap.
struct shade_lanes {
  // Per channel: the next sixteen pixels' values, the lanes' offsets (0 ..
  // 15 steps) and the step over sixteen pixels; the start and the step.
  __m256i va[3], lane_steps[3], step16[3];
  u16 start[3], step[3];
  SOFT_V256_LAMBDA explicit shade_lanes(const shade_row& sr) {
    const __m256i k = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int c = 0; c < 3; c++) {
      start[c] = (u16)(sr.start[c] >> 8);
      step[c] = (u16)(sr.step[c] >> 8);
      lane_steps[c] = _mm256_mullo_epi16(k, _mm256_set1_epi16((short)step[c]));
      step16[c] = _mm256_set1_epi16((short)(u16)(16 * step[c]));
      va[c] = _mm256_add_epi16(_mm256_set1_epi16((short)start[c]), lane_steps[c]);
    }
  }
  // Channel k's 8.8 values of the next sixteen pixels.
  SOFT_V256_INLINE __m256i next(int k) {
    const __m256i a = va[k];
    va[k] = _mm256_add_epi16(a, step16[k]);
    return a;
  }
  // Channel k's 8.8 values of the sixteen pixels from pixel i on.
  SOFT_V256_INLINE __m256i at(int k, i32 i) const {
    return _mm256_add_epi16(_mm256_set1_epi16((short)(u16)(start[k] + (u32)i * step[k])), lane_steps[k]);
  }
  // Channel k's values of the group at pixel i (i a multiple of sixteen for
  // the groups in step, the row's last sixteen pixels otherwise).
  SOFT_V256_INLINE __m256i group(int k, i32 i) { return (i & 15) == 0 ? next(k) : at(k, i); }
};

// The flat plot (soft_plot_flat_run) of sixteen pixels at dst from colours
// c (bit 15 clear) in the lanes of draw, in the plot Plot: under the mask
// test a pixel with its mask bit is left alone, under blending every colour
// is blended.
template <int Plot>
SOFT_V256_INLINE void plot_flat16(u16* dst, __m256i c, __m256i draw, const plot_rules& pr) {
  const __m256i back = _mm256_loadu_si256((const __m256i*)dst);
  if (Plot == PLOT_MASK || (Plot >= 0 && pr.check)) draw = _mm256_andnot_si256(_mm256_srai_epi16(back, 15), draw);
  if constexpr (Plot >= 0) c = blend16<Plot>(back, c);
  c = _mm256_or_si256(c, _mm256_set1_epi16((short)pr.setm));
  _mm256_storeu_si256((__m256i*)dst, _mm256_blendv_epi8(back, c, draw));
}

// The n pixels of a shaded row at p in 256-bit vectors: the colours of
// row_shades sixteen at a time (each channel's top five bits of its level,
// bits 11-15 of its 8.8 value) and the flat plot of the state's rules.
SOFT_V256 void shaded_row_v256(const shade_row& sr, i32 n, u16* p) {
  const plot_rules pr;
  shade_lanes sl(sr);
  with_plot(pr, [&]<int Plot>() SOFT_V256_LAMBDA {
    row_groups(p, n, [&](u16* dst, i32 i, __m256i lanes) SOFT_V256_LAMBDA {
      const __m256i r = _mm256_srli_epi16(sl.group(0, i), 11);
      const __m256i g = _mm256_and_si256(_mm256_srli_epi16(sl.group(1, i), 6), _mm256_set1_epi16(31 << 5));
      const __m256i b = _mm256_and_si256(_mm256_srli_epi16(sl.group(2, i), 1), _mm256_set1_epi16(31 << 10));
      plot_flat16<Plot>(dst, _mm256_or_si256(_mm256_or_si256(r, g), b), lanes, pr);
    });
  });
}
#endif

// Whether a row of triangle v may feed back into what it reads
// (soft_run_may_feed_back for some row): its rows and columns meet the
// texture page, or for palette pages the palette's row and columns. The
// rows' spans lie within the vertices' columns.
inline bool tri_may_feed_back(const soft_raster_target* t, const soft_tex_ctx& tex, i32 depth, const tri_sorted& v) {
  if (!t->is_bound) return false;
  const i32 x0 = std::min({v.x[0], v.x[1], v.x[2]}), x1 = std::max({v.x[0], v.x[1], v.x[2]}) + 1;
  if (v.y[0] < tex.page_y + 256 && v.y[2] >= tex.page_y && soft_columns_meet(tex.page_x, 64 << depth, x0, x1))
    return true;
  return depth < 2 && tex.clut_y >= v.y[0] && tex.clut_y <= v.y[2] &&
         soft_columns_meet(tex.clut_x, 16 << (4 * depth), x0, x1);
}

#if defined(__x86_64__)
// Where one affine row of a textured triangle is drawn by a 256-bit row
// loop: the row's first pixel p, n pixels, k0 = x_begin - xl, the VRAM
// word of p (base) and whether the row may feed back into what it reads
// (fb).
struct wide_row_site {
  u16* p;
  i32 n, k0, depth;
  u32 base;
  bool fb;
};

// The site of row r where the row's order of reads and writes allows
// reading its texels ahead of its pixels (palette pages: no feedback, or a
// constant texel row other than the drawn one; tri_fb false: no row of the
// primitive may feed back, tri_may_feed_back); draw(site, &hit) draws it and gives whether a pixel was written, hit whether a
// 15-bit row reads a pixel it drew (nothing drawn then). False (nothing
// drawn) where the row needs another loop.
template <class DrawFn>
bool draw_wide_row(const soft_raster_target* t, const tri_row& r, const uv_row& o, const soft_tex_ctx& tex,
                   i32 texpage, bool tri_fb, DrawFn&& draw) {
  const soft_raster_state& s = soft_state;
  if (!s.vector256) return false;
  wide_row_site w;
  w.n = r.x_end - r.x_begin, w.depth = (texpage >> 7) & 3;
  if (w.n > ROW_CHUNK) return false;
  w.fb = tri_fb && soft_run_may_feed_back(t, tex, w.depth, r.x_begin, r.y, w.n);
  if (w.depth < 2 && w.fb && !(o.dv == 0 && tex.vram_row((i32)((o.v >> EDGE_FRACTION) & 255)) != r.y)) return false;
  w.p = &t->pixels[(size_t)r.y * t->width + r.x_begin];
  w.k0 = r.x_begin - r.xl;
  w.base = t->is_bound ? (u32)(w.p - tex.vram) : 0;
  bool hit = false;
  const bool wrote = draw(w, &hit);
  if (hit) return false;
  if (wrote && t->is_bound && vram_dirty_enabled()) vram_dirty_mark_line((u32)r.y);
  return true;
}

// Draws one affine row of an unshaded textured triangle through
// textured_row_v256 (with the pre-modulated palette pal for palette pages)
// where draw_wide_row allows; false (nothing drawn) otherwise.
bool textured_row_wide(const soft_raster_target* t, const tri_row& r, const uv_row& o, const soft_tex_ctx& tex,
                       const wide_tex_tri& wt, i32 texpage, const soft_palette* pal, bool tri_fb) {
  const soft_raster_state& s = soft_state;
  if (((texpage >> 7) & 3) < 2 && !pal) return false;
  const i32 mr = s.raw ? 16 : s.mod_r, mg = s.raw ? 16 : s.mod_g, mb = s.raw ? 16 : s.mod_b;
  return draw_wide_row(t, r, o, tex, texpage, tri_fb, [&](const wide_row_site& w, bool* hit) {
    if (w.depth == 0)
      return textured_row_v256<0>(w.p, w.n, w.k0, o, tex, wt, pal, mr, mg, mb, false, w.base, hit);
    if (w.depth == 1)
      return textured_row_v256<1>(w.p, w.n, w.k0, o, tex, wt, pal, mr, mg, mb, false, w.base, hit);
    return textured_row_v256<2>(w.p, w.n, w.k0, o, tex, wt, pal, mr, mg, mb, w.fb, w.base, hit);
  });
}

// What the 256-bit rows of one textured shaded triangle share, made once
// for the triangle: the page and window in lanes, the plot rules and, where
// no row of the triangle draws over the palette (pal_fixed), the sixteen
// entries of a 4-bit palette.
struct wide_shaded_tri : wide_tex_tri {
  __m256i pal_lo, pal_hi;
  bool pal_fixed;
  SOFT_V256 wide_shaded_tri(const soft_tex_ctx& tex, bool pal_fixed_) : wide_tex_tri(tex), pal_fixed(pal_fixed_) {
    if (pal_fixed) palette16(tex, &pal_lo, &pal_hi);
  }
  // The sixteen entries from the palette's start, as 32-bit lanes.
  SOFT_V256 static void palette16(const soft_tex_ctx& tex, __m256i* lo, __m256i* hi) {
    if (tex.clut_x <= 1024 - 16) {
      const __m256i e = _mm256_loadu_si256((const __m256i*)(tex.clut + tex.clut_x));
      *lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(e));
      *hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(e, 1));
    } else {
      alignas(32) u32 entry[16];
      for (i32 e = 0; e < 16; e++) entry[e] = tex.clut[(tex.clut_x + e) & 1023];
      *lo = _mm256_load_si256((const __m256i*)entry);
      *hi = _mm256_load_si256((const __m256i*)(entry + 8));
    }
  }
};

// One affine row of a textured shaded triangle in 256-bit vectors: the
// addresses of the whole row as textured_row_v256 makes them, then sixteen
// pixels at a time their texels (read one by one into the lanes, for
// palette pages the index and then its entry; 4-bit indices are looked up
// in vector lanes), the 8-bit shades stepped in 16-bit lanes from sr
// (shade_lanes), the modulation min((texel x shade) >> 7, 31) per channel
// (shade 128 for raw texels) and the plot (the full one under a mask test
// or blending), with no branch per pixel. The same conditions as for
// textured_row_v256 hold for the caller. Gives whether a pixel was written.
template <int depth>
SOFT_V256 bool textured_shaded_row_v256(u16* p, i32 n, i32 k0, const uv_row& o,
                                        const soft_tex_ctx& tex, const wide_shaded_tri& wt, const shade_row& sr,
                                        i32 raw, bool check_hit, u32 base, bool* hit) {
  wide_row_buf b;
  if (wide_row_addrs<depth>(n, row_addr_lanes(o, wt.tl, k0), check_hit, base, &b)) {
    *hit = true;
    return false;
  }
  alignas(32) u16 tx[ROW_MAX + 16];
  alignas(32) u8 ix[ROW_MAX + 16];
  __m256i lo = _mm256_setzero_si256(), hi = lo;
  const u8* bytes = (const u8*)tex.vram;
  if constexpr (depth == 0) {
    // The bytes one by one; the groups below look their nibbles up in the
    // row's sixteen palette entries (the row does not draw over its
    // palette, so they hold for the whole row).
    wide_row_reads(n, ix, [&](i32 j) SOFT_V256_LAMBDA { return bytes[b.ad[j]]; });
    if (wt.pal_fixed)
      lo = wt.pal_lo, hi = wt.pal_hi;
    else
      wide_shaded_tri::palette16(tex, &lo, &hi);
  } else if constexpr (depth == 1) {
    if (tex.clut_x > 1024 - 256) {
      // The palette wraps around its row.
      wide_row_reads(n, tx, [&](i32 j) SOFT_V256_LAMBDA { return tex.clut[(tex.clut_x + bytes[b.ad[j]]) & 1023]; });
    }
  }
  const u16* pal = tex.clut + tex.clut_x;
  const bool pal_flat = tex.clut_x <= 1024 - 256;
  auto texels16 = [&](i32 i) SOFT_V256_LAMBDA {
    return texel_lanes16([&](int k) SOFT_V256_LAMBDA -> int {
      if constexpr (depth == 1) return pal[bytes[b.ad[i + k]]];
      else return tex.vram[b.ad[i + k]];
    });
  };
  const __m256i zero = _mm256_setzero_si256();
  const plot_rules pr = wt.pr;  // a copy, which the rows' stores cannot reach
  shade_lanes sl(sr);
  __m256i any = zero;
  // The groups, with the plot and whether the texels are raw fixed for the
  // row.
  auto groups = [&]<bool Raw, int Plot>() SOFT_V256_LAMBDA {
    row_groups(p, n, [&](u16* dst, i32 i, __m256i lanes) SOFT_V256_LAMBDA {
      // The texels of pixels i .. i + 15.
      __m256i t;
      if constexpr (depth == 0)
        t = _mm256_permute4x64_epi64(_mm256_packus_epi32(nibble_entries8(lo, hi, ix + i, b.sh + i),
                                                         nibble_entries8(lo, hi, ix + i + 8, b.sh + i + 8)),
                                     0xD8);
      else if (depth == 2 || pal_flat)
        t = texels16(i);
      else
        t = _mm256_loadu_si256((const __m256i*)(tx + i));
      // A raw texel keeps its colour (shade 128 gives it back).
      __m256i c = t;
      if constexpr (!Raw) {
        const __m256i sr16 = _mm256_srli_epi16(sl.group(0, i), 8);
        const __m256i sg16 = _mm256_srli_epi16(sl.group(1, i), 8);
        const __m256i sb16 = _mm256_srli_epi16(sl.group(2, i), 8);
        c = modulate16<7>(t, sr16, sg16, sb16);
      }
      plot16<Plot>(dst, c, _mm256_andnot_si256(_mm256_cmpeq_epi16(t, zero), lanes), pr, &any);
    });
  };
  with_plot(pr, [&]<int Plot>() SOFT_V256_LAMBDA {
    if (raw)
      groups.template operator()<true, Plot>();
    else
      groups.template operator()<false, Plot>();
  });
  return _mm256_movemask_epi8(any) != 0;
}

// Draws one affine row of a textured shaded triangle through
// textured_shaded_row_v256 (with what the triangle's rows share, wt) where
// draw_wide_row allows; false (nothing drawn) otherwise.
bool textured_shaded_row_wide(const soft_raster_target* t, const tri_row& r, const uv_row& o,
                              const soft_tex_ctx& tex, const wide_shaded_tri& wt, i32 texpage,
                              const shade_row& sr, i32 raw, bool tri_fb) {
  // A row drawn over its own palette reads entries it may have changed.
  if (((texpage >> 7) & 3) < 2 && t->is_bound && r.y == tex.clut_y) return false;
  return draw_wide_row(t, r, o, tex, texpage, tri_fb, [&](const wide_row_site& w, bool* hit) {
    if (w.depth == 0)
      return textured_shaded_row_v256<0>(w.p, w.n, w.k0, o, tex, wt, sr, raw, false, w.base, hit);
    if (w.depth == 1)
      return textured_shaded_row_v256<1>(w.p, w.n, w.k0, o, tex, wt, sr, raw, false, w.base, hit);
    return textured_shaded_row_v256<2>(w.p, w.n, w.k0, o, tex, wt, sr, raw, w.fb, w.base, hit);
  });
}
#endif

inline u16 texel_at(const soft_raster_target* t, const tex_input& in, float u, float v) {
  if (soft_state.filter) {
    const float o = soft_filter_offset(t->scale);
    return soft_sample_filtered(u + o, v + o, in.texpage, in.clut_x, in.clut_y);
  }
  return soft_fetch_inline((i32)u & 255, (i32)v & 255, in.texpage, in.clut_x, in.clut_y);
}

void raster_textured(const soft_raster_target* t, const tri_sorted& v, const tex_input& in) {
  const soft_raster_state& s = soft_state;
  const i32 mr = s.mod_r, mg = s.mod_g, mb = s.mod_b, raw = s.raw;
  const bool fast = !in.persp && !soft_state.filter;
  const soft_tex_ctx tex(in.texpage, in.clut_x, in.clut_y);
  const soft_mod_tables mod(mr, mg, mb);
  // A pre-modulated palette for 4-bit and 8-bit pages (8-bit only when the
  // triangle is large enough to repay it).
  const i32 depth = (in.texpage >> 7) & 3;
  const i32 h = v.y[2] - v.y[0];
  const i32 w = std::max({v.x[0], v.x[1], v.x[2]}) - std::min({v.x[0], v.x[1], v.x[2]});
  soft_palette* pal = nullptr;
  alignas(16) unsigned char pal_store[sizeof(soft_palette)];
  if (fast && depth < 2 && (depth == 0 || (i64)w * h >= 256) &&
      !soft_may_draw_palette(t, v.y[0], v.y[2], in.clut_y))
    pal = new (pal_store) soft_palette(tex, depth == 0 ? 16 : 256, raw, mod);
#if defined(__x86_64__)
  // What the wide rows share, made once for the triangle.
  const bool tri_fb = tri_may_feed_back(t, tex, depth, v);
  alignas(32) unsigned char wt_store[sizeof(wide_tex_tri)];
  const wide_tex_tri* wt = fast && s.vector256 ? new (wt_store) wide_tex_tri(tex) : nullptr;
#endif
  uv_row_cursor rows(in);
  walk(t, v, in.edges, [&](const tri_row& r) {
    const uv_row o = uv_row_values(r, in, &rows);
    if (fast) {
#if defined(__x86_64__)
      if (wt && textured_row_wide(t, r, o, tex, *wt, in.texpage, pal, tri_fb)) return;
#endif
      const i32 n = r.x_end - r.x_begin;
      u32 addrs[ROW_MAX];
      soft_with_depth(in.texpage, [&]<int depth, bool>() {
        const i32 tex_row = row_texel_addrs<depth>(r.x_begin - r.xl, n, o, tex, addrs);
        if constexpr (depth < 2) {
          if (pal) {
            soft_plot_palette_addrs<depth>(t, r.x_begin, r.y, n, *pal, tex, addrs, tex_row);
            return;
          }
        }
        soft_plot_texel_addrs<depth>(t, r.x_begin, r.y, n, raw, mod, tex, addrs);
      });
      return;
    }
    for (i32 x = r.x_begin; x < r.x_end; x++) {
      float u, vv;
      uv_at(o, in, r, x, &u, &vv);
      const u16 texel = texel_at(t, in, u, vv);
      if (texel) soft_put_texel(t, x, r.y, texel, mr, mg, mb, raw);
    }
  }, in.persp);
}

#if defined(__SSE2__)
// The plain plot (no mask test, no blending) of texels already read, eight
// at a time, each modulated by its own 8-bit shade (soft_modulate8; the
// shades clamped to 0..255 here, 128 for raw texels); a texel of 0 leaves
// the pixel alone. Gives whether a pixel was written.
inline bool texel_run_shaded_simd(u16* p, i32 n, const u16* tx, const i32* sr, const i32* sg, const i32* sb,
                                  i32 raw, u16 setm) {
  const __m128i m31 = _mm_set1_epi16(31), zero = _mm_setzero_si128(), m255 = _mm_set1_epi16(255);
  const __m128i top = _mm_set1_epi16((short)0x8000), vset = _mm_set1_epi16((short)setm);
  const __m128i unity = _mm_set1_epi16(128);
  auto shade8 = [&](const i32* c) {
    if (raw) return unity;
    const __m128i v = _mm_packs_epi32(_mm_loadu_si128((const __m128i*)c), _mm_loadu_si128((const __m128i*)(c + 4)));
    return _mm_min_epi16(_mm_max_epi16(v, zero), m255);
  };
  __m128i any = zero;
  i32 i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i t = _mm_loadu_si128((const __m128i*)(tx + i));
    const __m128i r = _mm_min_epi16(_mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(t, m31), shade8(sr + i)), 7), m31);
    const __m128i g = _mm_min_epi16(
        _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 5), m31), shade8(sg + i)), 7), m31);
    const __m128i b = _mm_min_epi16(
        _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(t, 10), m31), shade8(sb + i)), 7), m31);
    __m128i c = _mm_or_si128(_mm_or_si128(r, _mm_slli_epi16(g, 5)), _mm_slli_epi16(b, 10));
    c = _mm_or_si128(c, _mm_or_si128(_mm_and_si128(t, top), vset));
    const __m128i keep = _mm_cmpeq_epi16(t, zero);
    const __m128i back = _mm_loadu_si128((const __m128i*)(p + i));
    _mm_storeu_si128((__m128i*)(p + i), _mm_or_si128(_mm_and_si128(keep, back), _mm_andnot_si128(keep, c)));
    any = _mm_or_si128(any, _mm_andnot_si128(keep, _mm_set1_epi16(-1)));
  }
  bool wrote = _mm_movemask_epi8(any) != 0;
  for (; i < n; i++) {
    const u16 texel = tx[i];
    if (texel == 0) continue;
    const u16 c = raw ? (u16)(texel & 0x7FFF) : soft_modulate8(texel, clamp255(sr[i]), clamp255(sg[i]), clamp255(sb[i]));
    p[i] = (u16)(c | (texel & 0x8000) | setm);
    wrote = true;
  }
  return wrote;
}

// The plain plot of one shaded affine row from its coordinates us, vs and
// shades c where no mask test or blending applies and the row's texels
// cannot change while it is drawn before they are read: the texels are read
// ahead of the pixels and plotted eight at a time. False (nothing drawn)
// where the row needs the general plot.
template <int depth>
bool shaded_row_plot_staged(const soft_raster_target* t, const tri_row& r, const soft_tex_ctx& tex,
                            const i32* us, const i32* vs, const i32 (*c)[ROW_MAX], i32 raw) {
  const soft_raster_state& s = soft_state;
  const i32 n = r.x_end - r.x_begin;
  if (s.check_mask || s.semi || n > ROW_CHUNK) return false;
  alignas(16) u16 tx[ROW_CHUNK];
  u16* p = &t->pixels[(size_t)r.y * t->width + r.x_begin];
  if (!soft_run_may_feed_back(t, tex, depth, r.x_begin, r.y, n)) {
    for (i32 k = 0; k < n; k++) tx[k] = tex.texel_at<depth>(tex.addr<depth>(us[k] & 255, vs[k] & 255));
  } else {
    if (depth < 2) return false;
    // Reading a texel the row draws later is reading it before it changes,
    // as the pixel order does; one drawn earlier is not.
    const u32 base = (u32)(p - tex.vram);
    bool hit = false;
    for (i32 k = 0; k < n; k++) {
      const u32 ad = tex.addr<depth>(us[k] & 255, vs[k] & 255);
      hit |= ad - base < (u32)k;
      tx[k] = tex.texel_at<depth>(ad);
    }
    if (hit) return false;
  }
  if (texel_run_shaded_simd(p, n, tx, c[0], c[1], c[2], raw, s.set_mask ? 0x8000 : 0) && t->is_bound &&
      vram_dirty_enabled())
    vram_dirty_mark_line((u32)r.y);
  return true;
}
#endif

// ch: the 8-bit channels of the sorted vertices; the shades are stepped as
// those of untextured triangles.
void raster_textured_shaded(const soft_raster_target* t, const tri_sorted& v,
                            const tex_input& in, const i32 ch[3][3], i32 raw) {
  const bool fast = !in.persp && !soft_state.filter;
  const soft_tex_ctx tex(in.texpage, in.clut_x, in.clut_y);
  const shade_edges se = make_shade_edges(v, ch);
#if defined(__x86_64__)
  // What the wide rows share, made once for the triangle.
  const i32 depth = (in.texpage >> 7) & 3;
  const bool tri_fb = tri_may_feed_back(t, tex, depth, v);
  // No row draws over a 4-bit palette it reads: its entries hold for the
  // triangle.
  const bool pal_fixed = depth == 0 && (!t->is_bound || tex.clut_y < v.y[0] || tex.clut_y > v.y[2]);
  alignas(32) unsigned char wt_store[sizeof(wide_shaded_tri)];
  const wide_shaded_tri* wt = fast && soft_state.vector256 ? new (wt_store) wide_shaded_tri(tex, pal_fixed) : nullptr;
#endif
  uv_row_cursor rows(in);
  walk(t, v, in.edges, [&](const tri_row& r) {
    const uv_row o = uv_row_values(r, in, &rows);
    const shade_row sr = shade_row_at(se, r, r.x_begin);
    if (fast) {
#if defined(__x86_64__)
      if (wt && textured_shaded_row_wide(t, r, o, tex, *wt, in.texpage, sr, raw, tri_fb)) return;
#endif
      const i32 n = r.x_end - r.x_begin;
      i32 us[ROW_MAX], vs[ROW_MAX], c[3][ROW_MAX];
      row_texel_coords((u32)o.u, (u32)o.du, r.x_begin - r.xl, n, us);
      row_texel_coords((u32)o.v, (u32)o.dv, r.x_begin - r.xl, n, vs);
      row_levels(sr, n, c);
      soft_with_depth(in.texpage, [&]<int depth, bool win>() {
#if defined(__SSE2__)
        if (shaded_row_plot_staged<depth>(t, r, tex, us, vs, c, raw)) return;
#endif
        soft_plot_texel_run(
            t, r.x_begin, r.y, n, raw,
            [&](i32 i) { return tex.fetch<depth, win>(us[i] & 255, vs[i] & 255); },
            [&](i32 i, i32* a, i32* b, i32* cc) {
              *a = clamp255(c[0][i]), *b = clamp255(c[1][i]), *cc = clamp255(c[2][i]);
            });
      });
      return;
    }
    for (i32 x = r.x_begin; x < r.x_end; x++) {
      float u, vv;
      uv_at(o, in, r, x, &u, &vv);
      const u16 texel = texel_at(t, in, u, vv);
      if (!texel) continue;
      const i64 i = x - r.x_begin;
      const i32 rr = shade_level(sr.start[0] + sr.step[0] * i);
      const i32 gg = shade_level(sr.start[1] + sr.step[1] * i);
      const i32 bb = shade_level(sr.start[2] + sr.step[2] * i);
      soft_put_texel<true>(t, x, r.y, texel, rr, gg, bb, raw);
    }
  }, in.persp);
}

// 16.16 times the scale, to the nearest integer with halves away from zero.
inline i32 sub_to_int(i32 v, i32 scale) {
  const i64 p = (i64)v * scale;
  return p >= 0 ? (i32)((p + 0x8000) >> 16) : -(i32)((0x8000 - p) >> 16);
}

// The three passes of one triangle; draw(target, xs, ys) rasterises into
// one target with the given integer vertices.
template <class DrawFn>
void passes(const i32 x[3], const i32 y[3], DrawFn&& draw) {
  const soft_raster_state& s = soft_state;
  soft_raster_target t = soft_target_1x();
  draw(&t, x, y);
  i32 xs[3], ys[3];
  if (soft_target_scaled(&t)) {
    for (int i = 0; i < 3; i++) {
      xs[i] = s.subpixel_once ? sub_to_int(s.sub_x[i], s.scale) : x[i] * s.scale;
      ys[i] = s.subpixel_once ? sub_to_int(s.sub_y[i], s.scale) : y[i] * s.scale;
    }
    draw(&t, xs, ys);
  }
  if (soft_target_wide(&t)) {
    const i32 k = s.scale;
    const i32 off = s.wide_shift + s.wide_margin - s.wide_origin;
    const bool stretch = !s.subpixel_once && soft_backdrop_stretch_applies();
    for (int i = 0; i < 3; i++) {
      if (s.subpixel_once) {
        xs[i] = k * off + sub_to_int(s.sub_x[i], k);
        ys[i] = sub_to_int(s.sub_y[i], k);
      } else {
        xs[i] = k * (off + (stretch ? soft_backdrop_stretch_x(x[i]) : x[i]));
        ys[i] = k * y[i];
      }
    }
    draw(&t, xs, ys);
  }
}

inline void clear_once() {
  soft_state.subpixel_once = 0;
  soft_state.w_once = 0;
}

inline bool no_area(const i32 x[3], const i32 y[3]) {
  return (i64)(x[1] - x[0]) * (y[2] - y[0]) == (i64)(x[2] - x[0]) * (y[1] - y[0]);
}

tex_input make_tex_input(const tri_sorted& v, const i32 u[3], const i32 vv[3], i32 clut_x,
                         i32 clut_y, i32 texpage) {
  tex_input in;
  in.edges = sorted_edges(v);
  const soft_raster_state& s = soft_state;
  for (int i = 0; i < 3; i++) {
    in.u[i] = (float)u[v.order[i]];
    in.v[i] = (float)vv[v.order[i]];
    in.w[i] = s.w[v.order[i]];
  }
  // One w for all three vertices is no perspective: such a triangle takes
  // the affine coordinates.
  in.persp = s.w_once != 0 && !(in.w[0] == in.w[1] && in.w[1] == in.w[2]);
  in.planes[0] = make_texel_plane(v, in.edges.e, u[v.order[0]], u[v.order[1]], u[v.order[2]]);
  in.planes[1] = make_texel_plane(v, in.edges.e, vv[v.order[0]], vv[v.order[1]], vv[v.order[2]]);
  in.clut_x = clut_x;
  in.clut_y = clut_y;
  in.texpage = texpage;
  return in;
}

}  // namespace

i32 soft_tri_span_rows(const i32 x[3], const i32 y[3], const float attr[3][SOFT_SPAN_ATTRS],
                       i32 n_attr, const u32* shades, i32 y_lo, i32 y_hi, soft_span_row* out,
                       i32 max_rows) {
  if (no_area(x, y)) return 0;
  const tri_sorted v = sort_vertices(x, y);
  const i32 yt = v.y[0], yb = v.y[2];
  if (yt >= yb) return 0;
  const sorted_edges edges(v);
  const tri_edges e(v, edges);
  shade_edges se{};
  if (shades) {
    i32 ch[3][3];
    for (int i = 0; i < 3; i++)
      for (int k = 0; k < 3; k++) ch[i][k] = (i32)((shades[v.order[i]] >> (8 * k)) & 0xFF);
    se = make_shade_edges(v, ch);
  }
  texel_plane planes[SOFT_SPAN_ATTRS];
  texel_row_cursor cursors[SOFT_SPAN_ATTRS];
  for (i32 k = 0; k < n_attr && k < SOFT_SPAN_ATTRS; k++) {
    planes[k] = make_texel_plane(v, edges.e, (i32)attr[v.order[0]][k], (i32)attr[v.order[1]][k],
                                 (i32)attr[v.order[2]][k]);
    cursors[k] = texel_row_cursor(planes[k]);
  }
  const i32 y0 = std::max(yt, y_lo), y1 = std::min(yb - 1, y_hi);
  i32 n = 0;
  for (i32 yy = y0; yy <= y1; yy++, n++) {
    if (n >= max_rows) continue;
    const tri_row r = e.row(yy, false);
    soft_span_row& o = out[n];
    o.y = yy, o.xl = r.xl, o.xr = r.xr;
    for (i32 k = 0; k < n_attr && k < SOFT_SPAN_ATTRS; k++) {
      o.base[k] = (i32)(u32)cursors[k].row_start(r);
      o.step[k] = (i32)(u32)planes[k].step;
    }
    if (shades && r.xr > r.xl)
      for (int k = 0; k < 3; k++) {
        i32 cl, step;
        shade_span(se, r, k, &cl, &step);
        o.shade[k].start = cl << 8;
        o.shade[k].step = step;
      }
  }
  return n;
}

void soft_draw_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 c) {
  const i32 x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  passes(x, y, [&](const soft_raster_target* t, const i32* xs, const i32* ys) {
    raster_flat(t, sort_vertices(xs, ys), c);
  });
  clear_once();
}

void soft_draw_shaded_triangle(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1, i32 x2, i32 y2,
                               u32 c2) {
  const i32 x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
  const u32 c[3] = {c0, c1, c2};
  passes(x, y, [&](const soft_raster_target* t, const i32* xs, const i32* ys) {
    const tri_sorted v = sort_vertices(xs, ys);
    i32 ch[3][3];
    for (int i = 0; i < 3; i++) {
      const u32 cc = c[v.order[i]];
      ch[i][0] = (i32)(cc & 0xFF);
      ch[i][1] = (i32)((cc >> 8) & 0xFF);
      ch[i][2] = (i32)((cc >> 16) & 0xFF);
    }
    raster_shaded(t, v, ch);
  });
  clear_once();
}

void soft_draw_textured_triangle(i32 x0, i32 y0, i32 u0, i32 v0, i32 x1, i32 y1, i32 u1, i32 v1,
                                 i32 x2, i32 y2, i32 u2, i32 v2, i32 clut_x, i32 clut_y,
                                 i32 texpage) {
  const i32 x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  if (!no_area(x, y)) {
    if (soft_state.filter) soft_tri_uv_bounds(x, y, u, v);
    passes(x, y, [&](const soft_raster_target* t, const i32* xs, const i32* ys) {
      const tri_sorted s = sort_vertices(xs, ys);
      raster_textured(t, s, make_tex_input(s, u, v, clut_x, clut_y, texpage));
    });
  }
  clear_once();
}

void soft_draw_textured_shaded_triangle(i32 x0, i32 y0, i32 u0, i32 v0, u32 c0, i32 x1, i32 y1,
                                        i32 u1, i32 v1, u32 c1, i32 x2, i32 y2, i32 u2, i32 v2,
                                        u32 c2, i32 clut_x, i32 clut_y, i32 texpage, i32 raw) {
  const i32 x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
  const u32 c[3] = {c0, c1, c2};
  if (!no_area(x, y)) {
    if (soft_state.filter) soft_tri_uv_bounds(x, y, u, v);
    passes(x, y, [&](const soft_raster_target* t, const i32* xs, const i32* ys) {
      const tri_sorted s = sort_vertices(xs, ys);
      i32 ch[3][3];
      for (int i = 0; i < 3; i++) {
        const u32 cc = c[s.order[i]];
        ch[i][0] = (i32)(cc & 0xFF);
        ch[i][1] = (i32)((cc >> 8) & 0xFF);
        ch[i][2] = (i32)((cc >> 16) & 0xFF);
      }
      raster_textured_shaded(t, s, make_tex_input(s, u, v, clut_x, clut_y, texpage), ch, raw);
    });
  }
  clear_once();
}
