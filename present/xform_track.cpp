/*
 * Records transforms read from guest memory in two frames and blends matching ones.
 * xform_track_begin_frame swaps the two buffers, xform_capture fills the current one, and
 * xform_track_pair sorts both and matches entries by address, kind and tag. After that,
 * xform_track_apply writes the blended values back to guest memory, while xform_track_lookup hands
 * out one value without writing. Pairs hold indices into the sorted buffers, so they are good only
 * until the next frame begins or the buffers are sorted again. The matrix and quaternion functions
 * at the top keep no state.
 */
#include "present/xform_track.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/bus.h"

static constexpr double kPi = 3.14159265358979323846;

i32 xform_round(double v) {
  // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Results beyond the i32 range
  // saturate.
  const double r = v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
  if (r > 2147483647.0) return 2147483647;
  if (r < -2147483648.0) return static_cast<i32>(-2147483647 - 1);
  return static_cast<i32>(r);
}

static i32 s16_at(u32 a) { return static_cast<i16>(bus_read16_raw(a)); }
static i32 s32_at(u32 a) { return static_cast<i32>(bus_read32_raw(a)); }

// ---- mathematics ----

int xform_is_rotation(const xform_matrix* m) {
  // Both tolerances are 4 per cent in 4.12: 163.84 of a row length of 4096, and 671088.64 of 4096
  // x 4096 for the dot product of two rows. Handedness is not tested, so a mirrored matrix passes
  // and callers handle it with xform_fix_reflections.
  for (int r = 0; r < 3; ++r) {
    const double len = std::sqrt(double(m->m[r * 3]) * m->m[r * 3] + double(m->m[r * 3 + 1]) * m->m[r * 3 + 1] +
                                 double(m->m[r * 3 + 2]) * m->m[r * 3 + 2]);
    if (std::fabs(len - 4096.0) > 163.84) return 0;
  }
  for (int a = 0; a < 3; ++a)
    for (int b = a + 1; b < 3; ++b) {
      const double dot = double(m->m[a * 3]) * m->m[b * 3] + double(m->m[a * 3 + 1]) * m->m[b * 3 + 1] +
                         double(m->m[a * 3 + 2]) * m->m[b * 3 + 2];
      if (std::fabs(dot) > 671088.64) return 0;
    }
  return 1;
}

// Needs 64 bits: a 4.12 rotation has a determinant near 4096 cubed, or 2 to the 36th.
static i64 determinant(const xform_matrix* m) {
  const i64 a = m->m[0], b = m->m[1], c = m->m[2], e = m->m[3], f = m->m[4], g = m->m[5], h = m->m[6],
            i = m->m[7], j = m->m[8];
  return a * (f * j - g * i) - b * (e * j - g * h) + c * (e * i - f * h);
}

int xform_fix_reflections(const xform_matrix* a, const xform_matrix* b, xform_matrix* a_out,
                          xform_matrix* b_out) {
  *a_out = *a;
  *b_out = *b;
  int n = 0;
  // Negating the third row flips the determinant's sign and makes a mirrored matrix a proper
  // rotation, which a quaternion can express. A result of 1 means that just one of the two was
  // mirrored, so no turn leads from one to the other.
  for (xform_matrix* m : {a_out, b_out})
    if (determinant(m) < 0) {
      for (int k = 6; k < 9; ++k) m->m[k] = -m->m[k];
      ++n;
    }
  return n;
}

void xform_matrix_to_quat(const xform_matrix* mat, double q[4]) {
  double r[9];
  for (int k = 0; k < 9; ++k) r[k] = mat->m[k] / 4096.0;
  const double tr = r[0] + r[4] + r[8];
  double x, y, z, w;
  // Each branch divides by a value built from a component that is not near zero. For a half turn
  // about x, diag(1, -1, -1), the trace is -1, so the second branch runs with s = 4 and gives x =
  // 1, w = 0.
  if (tr > 0) {
    const double s = std::sqrt(tr + 1.0) * 2;
    w = 0.25 * s;
    x = (r[7] - r[5]) / s;
    y = (r[2] - r[6]) / s;
    z = (r[3] - r[1]) / s;
  } else if (r[0] > r[4] && r[0] > r[8]) {
    const double s = std::sqrt(1.0 + r[0] - r[4] - r[8]) * 2;
    w = (r[7] - r[5]) / s;
    x = 0.25 * s;
    y = (r[1] + r[3]) / s;
    z = (r[2] + r[6]) / s;
  } else if (r[4] > r[8]) {
    const double s = std::sqrt(1.0 + r[4] - r[0] - r[8]) * 2;
    w = (r[2] - r[6]) / s;
    x = (r[1] + r[3]) / s;
    y = 0.25 * s;
    z = (r[5] + r[7]) / s;
  } else {
    const double s = std::sqrt(1.0 + r[8] - r[0] - r[4]) * 2;
    w = (r[3] - r[1]) / s;
    x = (r[2] + r[6]) / s;
    y = (r[5] + r[7]) / s;
    z = 0.25 * s;
  }
  // The source rows may be off by 4 per cent, so the quaternion is brought back to unit length.
  const double n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n > 0) {
    x /= n;
    y /= n;
    z /= n;
    w /= n;
  }
  q[0] = x;
  q[1] = y;
  q[2] = z;
  q[3] = w;
}

// Clamping before rounding keeps each element within a signed halfword, the size in which matrices
// are written back.
static i32 clamp_elem(double v) { return xform_round(std::clamp(v * 4096.0, -32768.0, 32767.0)); }

// The test for matrices that are not rotations, such as scaled ones: no element may move by more
// than 1.0 in 4.12.
static bool elements_close(const xform_matrix* a, const xform_matrix* b) {
  for (int k = 0; k < 9; ++k)
    if (std::abs(i64(a->m[k]) - b->m[k]) > 4096) return false;
  return true;
}

// On a result of 0, out holds the current matrix unchanged, so the caller shows a jump instead of
// a false blend.
int xform_interp_rotation(const xform_matrix* prev, const xform_matrix* cur, double a, double max_angle,
                          xform_matrix* out) {
  if (xform_is_rotation(prev) && xform_is_rotation(cur)) {
    xform_matrix p, c;
    const int refl = xform_fix_reflections(prev, cur, &p, &c);
    if (refl == 1) {
      *out = *cur;
      return 0;
    }
    double q0[4], q1[4];
    xform_matrix_to_quat(&p, q0);
    xform_matrix_to_quat(&c, q1);
    const double m = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    // The absolute value is taken because q and -q are the same rotation. The turn between the two
    // is twice theta, at most pi, so the default limit of pi refuses nothing.
    const double theta = std::acos(std::min(1.0, std::fabs(m)));
    if (2 * theta > (max_angle > 0 ? max_angle : kPi)) {
      *out = *cur;
      return 0;
    }
    // Without this flip the blend would go the long way round.
    if (m < 0)
      for (double& v : q1) v = -v;
    double w0 = 1 - a, w1 = a;
    // For nearly equal rotations the sines are close to zero, so the plain linear weights stay in
    // use.
    if (theta > 1e-6) {
      w0 = std::sin((1 - a) * theta) / std::sin(theta);
      w1 = std::sin(a * theta) / std::sin(theta);
    }
    const double x = w0 * q0[0] + w1 * q1[0], y = w0 * q0[1] + w1 * q1[1], z = w0 * q0[2] + w1 * q1[2],
                 w = w0 * q0[3] + w1 * q1[3];
    *out = *cur;
    out->m[0] = clamp_elem(1 - 2 * (y * y + z * z));
    out->m[1] = clamp_elem(2 * (x * y - w * z));
    out->m[2] = clamp_elem(2 * (x * z + w * y));
    out->m[3] = clamp_elem(2 * (x * y + w * z));
    out->m[4] = clamp_elem(1 - 2 * (x * x + z * z));
    out->m[5] = clamp_elem(2 * (y * z - w * x));
    out->m[6] = clamp_elem(2 * (x * z - w * y));
    out->m[7] = clamp_elem(2 * (y * z + w * x));
    out->m[8] = clamp_elem(1 - 2 * (x * x + y * y));
    // Both inputs were mirrored, so the third row is negated again to give the blend their
    // handedness.
    if (refl == 2)
      for (int k = 6; k < 9; ++k) out->m[k] = -out->m[k];
    return 1;
  }
  *out = *cur;
  if (!elements_close(prev, cur)) return 0;
  for (int k = 0; k < 9; ++k) out->m[k] = xform_round((double(cur->m[k]) - prev->m[k]) * a + prev->m[k]);
  return 1;
}

// out must not be the same object as prev: it is overwritten with the current matrix before
// prev->t is read. When the rotation cannot be blended, the translation jumps to the current one
// as well, so that the two stay together.
int xform_interp_matrix(const xform_matrix* prev, const xform_matrix* cur, double a, double max_angle,
                        xform_matrix* out) {
  const int ok = xform_interp_rotation(prev, cur, a, max_angle, out);
  for (int k = 0; k < 3; ++k)
    out->t[k] = ok ? xform_round((double(cur->t[k]) - prev->t[k]) * a + prev->t[k]) : cur->t[k];
  return ok;
}

// ---- track ----

xform_track* xform_track_create(u32 capacity) {
  if (capacity == 0) return nullptr;
  xform_track* t = new (std::nothrow) xform_track{};
  if (t == nullptr) return nullptr;
  t->capacity = capacity;
  t->entries[0] = new (std::nothrow) xform_entry[capacity]{};
  t->entries[1] = new (std::nothrow) xform_entry[capacity]{};
  t->pairs = new (std::nothrow) xform_pair[capacity]{};
  // xform_track_destroy copes with a partly built track, since delete[] on a null pointer does
  // nothing.
  if (t->entries[0] == nullptr || t->entries[1] == nullptr || t->pairs == nullptr) {
    xform_track_destroy(t);
    return nullptr;
  }
  return t;
}

void xform_track_destroy(xform_track* t) {
  if (t == nullptr) return;
  delete[] t->entries[0];
  delete[] t->entries[1];
  delete[] t->pairs;
  delete t;
}

void xform_track_clear(xform_track* t) {
  if (t == nullptr) return;
  t->count[0] = 0;
  t->valid[0] = 0;
  t->previous_valid = 0;
  t->pair_count = 0;
}

void xform_track_begin_frame(xform_track* t, u32 frame_number) {
  if (t == nullptr) return;
  // Must be read before the swap, while current still names the frame that is about to become the
  // previous one.
  t->previous_valid = t->valid[t->current];
  t->current ^= 1u;
  const u32 c = t->current;
  t->count[c] = 0;
  t->frame[c] = frame_number;
  t->valid[c] = 1;
  t->sorted[c] = 0;
  t->pair_count = 0;
  t->frame_delta = 0;
}

int xform_capture(xform_track* t, u32 kind, u32 address, u32 tag) {
  if (kind < 1 || kind > 7 || t == nullptr) return 0;
  const u32 c = t->current;
  // Captures are refused before the first frame begins and dropped once the buffer is full;
  // entries already held are kept.
  if (!t->valid[c] || t->count[c] >= t->capacity) return 0;
  xform_entry& e = t->entries[c][t->count[c]];
  e = xform_entry{};
  e.address = address;
  e.tag = tag;
  e.sequence = t->count[c];
  e.kind = static_cast<u8>(kind);
  switch (kind) {
    case XFORM_MATRIX:
    case XFORM_MATRIX_MOVE:
    case XFORM_ROTATION:
      // The matrix in guest memory is nine halfwords in bytes 0 to 17, then two unused bytes, then
      // three translation words from byte 20.
      for (u32 k = 0; k < 9; ++k) e.m[k] = s16_at(address + 2 * k);
      if (kind != XFORM_ROTATION)
        for (u32 k = 0; k < 3; ++k) e.t[k] = s32_at(address + 20 + 4 * k);
      break;
    case XFORM_VEC32:
      for (u32 k = 0; k < 3; ++k) e.m[k] = s32_at(address + 4 * k);
      break;
    case XFORM_VEC16:
    case XFORM_ANGLES:
      for (u32 k = 0; k < 3; ++k) e.m[k] = s16_at(address + 2 * k);
      break;
    default:
      e.m[0] = s32_at(address);
      break;
  }
  ++t->count[c];
  // The new entry sits at the end, out of order, so the next pairing must sort and a lookup must
  // scan until then.
  t->sorted[c] = 0;
  return 1;
}

static bool entry_less(const xform_entry& a, const xform_entry& b) {
  if (a.address != b.address) return a.address < b.address;
  if (a.kind != b.kind) return a.kind < b.kind;
  // std::sort is not stable, so the sequence number is needed to keep captures of one address and
  // kind in capture order.
  return a.sequence < b.sequence;
}

// Sorts a buffer and keeps, of equal address and kind, the last captured
// value in the place of the first.
static void sort_buffer(xform_track* t, u32 b) {
  // Compacts in place, with n never ahead of i. Captures of one address and kind with sequences 3
  // and 9 become one entry with the value of 9 and the sequence 3. Afterwards each address and
  // kind occurs once, on which the pairing walk relies.
  if (t->sorted[b]) return;
  xform_entry* e = t->entries[b];
  std::sort(e, e + t->count[b], entry_less);
  u32 n = 0;
  for (u32 i = 0; i < t->count[b]; ++i) {
    if (n > 0 && e[n - 1].address == e[i].address && e[n - 1].kind == e[i].kind) {
      const u32 seq = e[n - 1].sequence;
      e[n - 1] = e[i];
      e[n - 1].sequence = seq;
      continue;
    }
    e[n++] = e[i];
  }
  t->count[b] = n;
  t->sorted[b] = 1;
}

static double dist3(const i32* a, const i32* b) {
  double s = 0;
  for (int k = 0; k < 3; ++k) s += (double(a[k]) - b[k]) * (double(a[k]) - b[k]);
  return std::sqrt(s);
}

static i32 wrap12(i32 d) {
  // Takes the shorter way round a circle of 4096 steps: from 4000 to 100 the difference is -3900,
  // which becomes 196. The result lies in -2047..2048.
  d &= 4095;
  return d > 2048 ? d - 4096 : d;
}

static xform_matrix as_matrix(const xform_entry& e) {
  xform_matrix m{};
  std::memcpy(m.m, e.m, sizeof m.m);
  std::memcpy(m.t, e.t, sizeof m.t);
  return m;
}

// Applies the same rules as xform_interp_rotation, so that an accepted pair can really be blended.
static bool rotation_test(const xform_entry& p, const xform_entry& c, double max_angle) {
  const xform_matrix a = as_matrix(p), b = as_matrix(c);
  if (xform_is_rotation(&a) && xform_is_rotation(&b)) {
    xform_matrix fa, fb;
    if (xform_fix_reflections(&a, &b, &fa, &fb) == 1) return false;
    double q0[4], q1[4];
    xform_matrix_to_quat(&fa, q0);
    xform_matrix_to_quat(&fb, q1);
    const double m = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    return 2 * std::acos(std::min(1.0, std::fabs(m))) <= (max_angle > 0 ? max_angle : kPi);
  }
  return elements_close(&a, &b);
}

static bool pair_passes(const xform_entry& p, const xform_entry& c, u32 d, double max_move, double max_angle) {
  // The distance allowed grows with the frames between the two captures: a max_move of 100 over 2
  // frames allows 200. Zero or less means no limit. The angle limit is not scaled this way.
  const double limit = max_move > 0 ? d * max_move : INFINITY;
  switch (c.kind) {
    case XFORM_MATRIX:
      return dist3(p.t, c.t) <= limit && rotation_test(p, c, max_angle);
    case XFORM_ROTATION:
      return rotation_test(p, c, max_angle);
    case XFORM_MATRIX_MOVE:
      // The rotation is not compared, as only the translation of this kind is blended and written
      // back.
      return dist3(p.t, c.t) <= limit;
    case XFORM_VEC32:
    case XFORM_VEC16:
      return dist3(p.m, c.m) <= limit;
    case XFORM_ANGLES: {
      // Converts radians to 4096 steps per turn, so pi / 2 gives 1024. The default of 2048 is the
      // largest value wrap12 can return and so refuses nothing.
      const double lim = max_angle > 0 ? max_angle * 4096.0 / (2 * kPi) : 2048.0;
      for (int k = 0; k < 3; ++k)
        if (std::abs(wrap12(c.m[k] - p.m[k])) > lim) return false;
      return true;
    }
    default:
      return std::fabs(double(c.m[0]) - p.m[0]) <= limit;
  }
}

u32 xform_track_pair(xform_track* t, const xform_pair_params* params, xform_pair_stats* stats) {
  if (stats) *stats = xform_pair_stats{};
  if (t == nullptr || !t->valid[t->current]) return 0;
  const u32 c = t->current, p = c ^ 1u;
  sort_buffer(t, c);
  t->pair_count = 0;
  u32 rejected = 0, unmatched = t->count[c];
  // The unsigned difference stays right when the frame counter wraps.
  const u32 delta = t->frame[c] - t->frame[p];
  // A repeated frame number or a gap of more than 8 frames gives no pairs, and all current entries
  // then count as unmatched.
  if (t->previous_valid && delta >= 1 && delta <= 8) {
    t->frame_delta = delta;
    sort_buffer(t, p);
    const double max_move = params ? params->max_move : 0, max_angle = params ? params->max_angle : 0;
    unmatched = 0;
    // Both buffers are sorted by the same key, so j only moves forward and the match is one pass
    // over the two.
    u32 j = 0;
    for (u32 i = 0; i < t->count[c]; ++i) {
      const xform_entry& ce = t->entries[c][i];
      while (j < t->count[p] && (t->entries[p][j].address < ce.address ||
                                 (t->entries[p][j].address == ce.address && t->entries[p][j].kind < ce.kind)))
        ++j;
      // An entry with the same address and kind but another tag counts as unmatched, not as
      // rejected.
      if (j >= t->count[p] || t->entries[p][j].address != ce.address || t->entries[p][j].kind != ce.kind ||
          t->entries[p][j].tag != ce.tag) {
        ++unmatched;
        continue;
      }
      if (pair_passes(t->entries[p][j], ce, delta, max_move, max_angle))
        t->pairs[t->pair_count++] = {j, i};
      else
        ++rejected;
    }
  }
  if (stats) *stats = {t->count[c], t->pair_count, rejected, unmatched, t->frame_delta};
  return t->pair_count;
}

// The interpolated value of one pair (the shape of the current entry).
static xform_entry entry_interp(const xform_entry& p, const xform_entry& c, double a) {
  // Starting from the current entry leaves every field that is not blended at its current value,
  // such as the rotation of XFORM_MATRIX_MOVE.
  xform_entry out = c;
  switch (c.kind) {
    case XFORM_MATRIX:
    case XFORM_ROTATION: {
      const xform_matrix pm = as_matrix(p), cm = as_matrix(c);
      xform_matrix o;
      // The pair has already passed the caller's angle limit, so a limit beyond any possible turn
      // is given here.
      xform_interp_rotation(&pm, &cm, a, 2 * kPi, &o);
      std::memcpy(out.m, o.m, sizeof o.m);
      for (int k = 0; k < 3; ++k) out.t[k] = xform_round((double(c.t[k]) - p.t[k]) * a + p.t[k]);
      break;
    }
    case XFORM_MATRIX_MOVE:
      for (int k = 0; k < 3; ++k) out.t[k] = xform_round((double(c.t[k]) - p.t[k]) * a + p.t[k]);
      break;
    case XFORM_ANGLES:
      // The sum may leave 0..4095: halfway from 4000 to 100 it is 4000 + 98 = 4098, which
      // xform_track_apply masks to 2.
      for (int k = 0; k < 3; ++k) out.m[k] = xform_round(wrap12(c.m[k] - p.m[k]) * a + p.m[k]);
      break;
    case XFORM_WORD:
      out.m[0] = xform_round((double(c.m[0]) - p.m[0]) * a + p.m[0]);
      break;
    default:
      for (int k = 0; k < 3; ++k) out.m[k] = xform_round((double(c.m[k]) - p.m[k]) * a + p.m[k]);
      break;
  }
  return out;
}

void xform_track_apply(xform_track* t, double fraction) {
  if (t == nullptr) return;
  const u32 c = t->current, p = c ^ 1u;
  // Entries without a pair are left alone in guest memory. Each call blends from the captured
  // values and not from what an earlier call wrote, so it can be repeated with other fractions. A
  // fraction of 1 need not restore a rotation bit for bit, since it goes through a quaternion.
  for (u32 i = 0; i < t->pair_count; ++i) {
    const xform_entry v = entry_interp(t->entries[p][t->pairs[i].previous], t->entries[c][t->pairs[i].current],
                                       fraction);
    const u32 a = v.address;
    switch (v.kind) {
      case XFORM_VEC32:
        for (u32 k = 0; k < 3; ++k) bus_host_write32(a + 4 * k, static_cast<u32>(v.m[k]));
        break;
      case XFORM_WORD:
        bus_host_write32(a, static_cast<u32>(v.m[0]));
        break;
      case XFORM_VEC16:
        for (u32 k = 0; k < 3; ++k) bus_host_write16(a + 2 * k, static_cast<u32>(v.m[k]) & 0xFFFFu);
        break;
      case XFORM_ANGLES:
        for (u32 k = 0; k < 3; ++k) bus_host_write16(a + 2 * k, static_cast<u32>(v.m[k]) & 0xFFFu);
        break;
      case XFORM_MATRIX_MOVE:
        for (u32 k = 0; k < 3; ++k) bus_host_write32(a + 20 + 4 * k, static_cast<u32>(v.t[k]));
        break;
      default:
        for (u32 k = 0; k < 9; ++k) bus_host_write16(a + 2 * k, static_cast<u32>(v.m[k]) & 0xFFFFu);
        if (v.kind == XFORM_MATRIX)
          for (u32 k = 0; k < 3; ++k) bus_host_write32(a + 20 + 4 * k, static_cast<u32>(v.t[k]));
        break;
    }
  }
}

static void to_output(const xform_entry& e, xform_entry_output* out) {
  *out = xform_entry_output{};
  // Matrix kinds fill m and t, the other kinds fill v; whatever does not apply stays zero.
  if (e.kind == XFORM_MATRIX || e.kind == XFORM_MATRIX_MOVE || e.kind == XFORM_ROTATION) {
    for (int k = 0; k < 9; ++k) out->m[k] = static_cast<i16>(e.m[k]);
    for (int k = 0; k < 3; ++k) out->t[k] = e.t[k];
  } else if (e.kind == XFORM_WORD) {
    out->v[0] = e.m[0];
  } else {
    for (int k = 0; k < 3; ++k) out->v[k] = e.m[k];
  }
}

// Gives 1 with the blended value for a paired entry, 0 with the current value for one captured
// without a pair, and -1 with out untouched when nothing matches.
int xform_track_lookup(xform_track* t, u32 kind, u32 address, double fraction, xform_entry_output* out) {
  if (t == nullptr) return -1;
  const u32 c = t->current, p = c ^ 1u;
  const xform_entry* e = t->entries[c];
  const u32 n = t->count[c];
  i64 found = -1;
  // The binary search needs the order that sort_buffer leaves, and finds the first entry not below
  // the key.
  if (t->sorted[c]) {
    u32 lo = 0, hi = n;
    while (lo < hi) {
      const u32 mid = (lo + hi) / 2;
      if (e[mid].address < address || (e[mid].address == address && e[mid].kind < kind))
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo < n && e[lo].address == address && e[lo].kind == kind) found = lo;
  } else {
    // Scanning from the end finds the latest capture of the address and kind.
    for (u32 i = n; i-- > 0;)
      if (e[i].address == address && e[i].kind == kind) {
        found = i;
        break;
      }
  }
  if (found < 0) return -1;
  for (u32 i = 0; i < t->pair_count; ++i)
    if (t->pairs[i].current == found) {
      if (out) to_output(entry_interp(t->entries[p][t->pairs[i].previous], e[found], fraction), out);
      return 1;
    }
  if (out) to_output(e[found], out);
  return 0;
}
