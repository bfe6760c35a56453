/*
 * Recovers, for each view of the second list, the rigid motion that carries first-list points onto
 * second-list points, and decides how each second-list vertex is to be placed. A view's vertices
 * are collected, sorted and paired by identity, then three-pair hypotheses compete by inlier count
 * and the winner is refitted. Only a view that passes the checks writes placements; afterwards
 * vertices without a match of their own may be tied to their neighbours. Sorting, pairing and
 * lookup all depend on the one vertex order defined here.
 */
#include "present/framegen_solver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Failure texts, as the statistics show them.
static const char* const k_no_projections = "no projections";
static const char* const k_too_many_views = "too many views";
static const char* const k_out_of_memory = "out of memory";
static const char* const k_few_pairs = "few pairs";
static const char* const k_no_camera = "no consistent camera";
static const char* const k_few_inliers = "few inliers";
static const char* const k_turned = "camera turned too far";
static const char* const k_moved = "camera moved too far";

void framegen_solver_defaults(framegen_solve_params* p) {
  *p = {64, 1.0f, 0.5f, 24, 0.35f, 0.5f, 0.25f, 0, 0};
}

// Identity comes first, so equal ids stand together, which the pairing in solve_view relies on. h
// is left out, so vertices that differ only in h count as duplicates. A NaN coordinate makes the
// result nonzero even against itself, so such a vertex is neither merged nor found again.
int framegen_vertex_order(const framegen_view_vertex* a, const framegen_view_vertex* b) {
  if (a->id != b->id) return a->id < b->id ? -1 : 1;
  const float av[3] = {a->x, a->y, a->z}, bv[3] = {b->x, b->y, b->z};
  for (int i = 0; i < 3; ++i)
    if (!(av[i] == bv[i])) return av[i] < bv[i] ? -1 : 1;
  return 0;
}

// Stable bottom-up merge sort: the order above is not a strict weak order
// when NaNs occur, which a merge tolerates (it never reads out of range).
static void sort_vertices(framegen_view_vertex* v, u32 n, framegen_view_vertex* tmp) {
  for (u32 width = 1; width < n; width *= 2) {
    for (u32 lo = 0; lo < n; lo += 2 * width) {
      const u32 mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      u32 i = lo, j = mid, k = lo;
      while (i < mid && j < hi) tmp[k++] = framegen_vertex_order(&v[j], &v[i]) < 0 ? v[j++] : v[i++];
      while (i < mid) tmp[k++] = v[i++];
      while (j < hi) tmp[k++] = v[j++];
    }
    std::memcpy(v, tmp, sizeof(*v) * n);
    // Once width exceeds half of n the pass just done merged everything. Leaving here also keeps
    // the doubling of width from wrapping to 0 for very large n.
    if (width > n / 2) break;
  }
}

// The caller provides room for three vertices per primitive in `out`, since duplicates are removed
// only after sorting. Vertices with id 0 are left out. The sort is stable, so of equal vertices
// the one from the earliest primitive stays, with its h.
u32 framegen_collect_view_vertices(const framegen_capture_list* list, u32 key, framegen_view_vertex* out) {
  u32 n = 0;
  for (u32 p = 0; p < list->count; ++p) {
    const framegen_primitive& r = list->items[p];
    if (r.view_key != key) continue;
    for (int v = 0; v < 3; ++v)
      if (r.id[v] != 0) out[n++] = {r.id[v], r.pos[3 * v], r.pos[3 * v + 1], r.pos[3 * v + 2], r.h[v]};
  }
  if (n < 2) return n;
  std::vector<framegen_view_vertex> tmp(n);
  sort_vertices(out, n, tmp.data());
  u32 kept = 1;
  for (u32 i = 1; i < n; ++i)
    if (framegen_vertex_order(&out[kept - 1], &out[i]) != 0) out[kept++] = out[i];
  return kept;
}

// Expects a unit quaternion in w, x, y, z order and writes a row-major matrix for column vectors.
// A quarter turn about z, q = (0.707, 0, 0, 0.707), gives m[0] = 0 and m[3] = 1, so (1, 0, 0) goes
// to (0, 1, 0).
void framegen_quat_matrix(const double q[4], double m[9]) {
  const double w = q[0], x = q[1], y = q[2], z = q[3];
  m[0] = 1 - 2 * (y * y + z * z); m[1] = 2 * (x * y - w * z);     m[2] = 2 * (x * z + w * y);
  m[3] = 2 * (x * y + w * z);     m[4] = 1 - 2 * (x * x + z * z); m[5] = 2 * (y * z - w * x);
  m[6] = 2 * (x * z - w * y);     m[7] = 2 * (y * z + w * x);     m[8] = 1 - 2 * (x * x + y * y);
}

// q and -q are the same rotation, hence the absolute value; the cap at 1 keeps rounding from
// making acos return NaN.
double framegen_quat_angle(const double q[4]) { return 2.0 * std::acos(std::min(std::fabs(q[0]), 1.0)); }

// Horn's closed-form least-squares fit of b = R a + t over the indexed pairs. `out` receives the
// quaternion w, x, y, z and then t; on a return of 0 it is left untouched. Coincident points give
// a zero matrix, so the result is the identity rotation plus the centroid shift.
int framegen_fit_rigid(const float* a3, const float* b3, const u32* index, u32 count, double* out) {
  if (count == 0) return 0;
  // Centroids and the cross-covariance sums.
  double ca[3] = {0, 0, 0}, cb[3] = {0, 0, 0};
  for (u32 i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) {
      ca[k] += a3[3 * index[i] + k];
      cb[k] += b3[3 * index[i] + k];
    }
  for (int k = 0; k < 3; ++k) {
    ca[k] /= count;
    cb[k] /= count;
  }
  double s[3][3] = {};
  for (u32 i = 0; i < count; ++i) {
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = a3[3 * index[i] + k] - ca[k];
      b[k] = b3[3 * index[i] + k] - cb[k];
    }
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) s[r][c] += a[r] * b[c];
  }
  // The symmetric 4 x 4 matrix whose leading eigenvector is the rotation.
  const double sxx = s[0][0], sxy = s[0][1], sxz = s[0][2], syx = s[1][0], syy = s[1][1], syz = s[1][2],
               szx = s[2][0], szy = s[2][1], szz = s[2][2];
  double n[4][4] = {{sxx + syy + szz, syz - szy, szx - sxz, sxy - syx},
                    {syz - szy, sxx - syy - szz, sxy + syx, szx + sxz},
                    {szx - sxz, sxy + syx, -sxx + syy - szz, syz + szy},
                    {sxy - syx, szx + sxz, syz + szy, -sxx - syy + szz}};
  double v[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  // Cyclic Jacobi sweeps.
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) off += n[p][q] * n[p][q];
    if (off < 1e-30) break;
    for (int p = 0; p < 4; ++p)
      for (int q = p + 1; q < 4; ++q) {
        // Skipping a vanishing element avoids the division by it in theta.
        if (std::fabs(n[p][q]) < 1e-300) continue;
        const double theta = (n[q][q] - n[p][p]) / (2.0 * n[p][q]);
        // This is the smaller of the two possible tangents, which keeps each rotation within 45
        // degrees, as the convergence of the sweeps needs.
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), sn = t * c;
        for (int r = 0; r < 4; ++r) {
          const double rp = n[r][p], rq = n[r][q];
          n[r][p] = c * rp - sn * rq;
          n[r][q] = sn * rp + c * rq;
        }
        for (int r = 0; r < 4; ++r) {
          const double pr = n[p][r], qr = n[q][r];
          n[p][r] = c * pr - sn * qr;
          n[q][r] = sn * pr + c * qr;
        }
        n[p][q] = n[q][p] = 0.0;
        // The same rotations gathered in v turn its columns into the eigenvectors, in the order of
        // n's diagonal.
        for (int r = 0; r < 4; ++r) {
          const double rp = v[r][p], rq = v[r][q];
          v[r][p] = c * rp - sn * rq;
          v[r][q] = sn * rp + c * rq;
        }
      }
  }
  // The eigenvector of the largest eigenvalue, the lower index on ties.
  int best = 0;
  for (int k = 1; k < 4; ++k)
    if (n[k][k] > n[best][best]) best = k;
  double q[4] = {v[0][best], v[1][best], v[2][best], v[3][best]};
  const double len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // The negated test also rejects a NaN length, which NaN input points lead to.
  if (!(len > 0)) return 0;
  // Of the two equivalent signs, the one with w not negative is returned.
  const double sign = q[0] < 0 ? -1.0 : 1.0;
  for (double& e : q) e = e / len * sign;
  // The translation that carries the rotated centroid onto the other.
  double m[9];
  framegen_quat_matrix(q, m);
  for (int k = 0; k < 4; ++k) out[k] = q[k];
  for (int k = 0; k < 3; ++k) out[4 + k] = cb[k] - (m[3 * k] * ca[0] + m[3 * k + 1] * ca[1] + m[3 * k + 2] * ca[2]);
  return 1;
}

namespace {
// The working arrays of one view.
struct view_work {
  std::vector<framegen_view_vertex> a, b;
  std::vector<float> pa, pb;     // paired points, three floats each
  std::vector<float> ph;         // H of the pair's second vertex
  std::vector<u32> pair_of_b;    // pair index per B vertex, ~0u none
  std::vector<u32> all, sel;     // index lists
  std::vector<u8> inlier;        // per pair, of the final motion
};
}  // namespace

// The pair indices whose error under (q, t) is below the inlier distance.
static u32 select_inliers(const view_work& w, u32 pairs, const double* motion, float inlier_pixels,
                          std::vector<u32>* out) {
  double m[9];
  framegen_quat_matrix(motion, m);
  if (out) out->clear();
  u32 n = 0;
  for (u32 i = 0; i < pairs; ++i) {
    const float* a = &w.pa[3 * i];
    const float* b = &w.pb[3 * i];
    double e2 = 0;
    for (int k = 0; k < 3; ++k) {
      const double r = m[3 * k] * a[0] + m[3 * k + 1] * a[1] + m[3 * k + 2] * a[2] + motion[4 + k] - b[k];
      e2 += r * r;
    }
    // The pixel limit becomes a distance that grows with depth and shrinks with h. With
    // inlier_pixels 1, depth 500 and h 1000 it is 0.5, so an error of 0.3 passes. The floors of 1
    // avoid a zero limit at depth 0 and a division by zero. A NaN error fails the comparison
    // below.
    const double lim = inlier_pixels * std::max(static_cast<double>(std::fabs(b[2])), 1.0) /
                       std::max(static_cast<double>(w.ph[i]), 1.0);
    if (e2 < lim * lim) {
      ++n;
      if (out) out->push_back(i);
    }
  }
  return n;
}

// Median depth of the view's vertices by a 64-bin histogram.
static double median_depth(const std::vector<framegen_view_vertex>& b, u32 n) {
  if (n == 0) return 0.0;
  double lo = b[0].z, hi = b[0].z;
  for (u32 i = 1; i < n; ++i) {
    lo = std::min(lo, static_cast<double>(b[i].z));
    hi = std::max(hi, static_cast<double>(b[i].z));
  }
  // Equal depths would divide by zero in the binning.
  if (!(hi > lo)) return lo;
  u32 hist[64] = {};
  for (u32 i = 0; i < n; ++i) {
    int bin = static_cast<int>((b[i].z - lo) / (hi - lo) * 63.999);
    hist[std::min(std::max(bin, 0), 63)] += 1;
  }
  u32 running = 0;
  for (int k = 0; k < 64; ++k) {
    running += hist[k];
    // The result is a bin centre, not an actual depth. For depths 0, 10 and 64 the value 10 falls
    // in bin 9, where the running count 2 reaches half of 3, and the result is 9.5.
    if (2 * running >= n) return lo + (hi - lo) * (k + 0.5) * (1.0 / 64.0);
  }
  return hi;
}

// Index of v in the sorted, distinct B, or ~0u.
static u32 find_vertex(const std::vector<framegen_view_vertex>& b, u32 n, const framegen_view_vertex& v) {
  u32 lo = 0, hi = n;
  while (lo < hi) {
    const u32 mid = lo + (hi - lo) / 2;
    const int o = framegen_vertex_order(&b[mid], &v);
    if (o == 0) return mid;
    if (o < 0) lo = mid + 1; else hi = mid;
  }
  return ~0u;
}

// Solves view k; places its vertices when it passes. Returns the failure.
static const char* solve_view(const framegen_capture_list* first, const framegen_capture_list* second,
                              const framegen_solve_params* prm, framegen_view* view, u8 index,
                              framegen_vertex_placement* placement) {
  view_work w;
  u32 na = 0, nb = 0;
  try {
    w.a.resize(3 * static_cast<size_t>(first->count) + 1);
    w.b.resize(3 * static_cast<size_t>(second->count) + 1);
  } catch (...) {
    return k_out_of_memory;
  }
  na = framegen_collect_view_vertices(first, view->key, w.a.data());
  nb = framegen_collect_view_vertices(second, view->key, w.b.data());
  view->vertices = nb;
  // c. Pairs: the nearest first-list vertex of the same identity, when it
  // is clearly nearer than the second nearest.
  u32 pairs = 0;
  try {
    w.pair_of_b.assign(nb, ~0u);
    w.pa.reserve(3 * static_cast<size_t>(nb));
    w.pb.reserve(3 * static_cast<size_t>(nb));
    w.ph.reserve(nb);
    for (u32 i = 0; i < nb; ++i) {
      const framegen_view_vertex& b = w.b[i];
      u32 lo = 0, hi = na;
      // Lower bound on the id alone: lo ends at the first candidate with this identity, or at a
      // place where the next loop stops at once.
      while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (w.a[mid].id < b.id) lo = mid + 1; else hi = mid;
      }
      float d1 = 0, d2 = 0;
      u32 best = ~0u, found = 0;
      for (u32 j = lo; j < na && w.a[j].id == b.id; ++j) {
        const float dx = w.a[j].x - b.x, dy = w.a[j].y - b.y, dz = w.a[j].z - b.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (found == 0 || d < d1) {
          d2 = d1;
          // d2 holds a real distance only once found is 2, so the tests look at found before they
          // use d2.
          if (found > 0) found = 2; else found = 1;
          d1 = d;
          best = j;
        } else if (found == 1 || d < d2) {
          d2 = d;
          found = 2;
        }
      }
      // A sole candidate is accepted at whatever distance. Otherwise nearest 2 against second 5
      // passes, as 2 <= 2.5, while 3 against 5 is dropped as ambiguous. Several second-list
      // vertices may pair with the same first-list one.
      if (best == ~0u || !(found == 1 || d1 <= 0.5f * d2)) continue;
      const framegen_view_vertex& a = w.a[best];
      w.pa.insert(w.pa.end(), {a.x, a.y, a.z});
      w.pb.insert(w.pb.end(), {b.x, b.y, b.z});
      w.ph.push_back(b.h);
      // The index must match the position in pa, pb and ph, so all of them grow together and only
      // for accepted pairs.
      w.pair_of_b[i] = pairs++;
    }
    w.inlier.assign(pairs, 0);
    w.all.reserve(pairs);
    w.sel.reserve(pairs);
  } catch (...) {
    return k_out_of_memory;
  }
  view->pairs = pairs;
  // d. Enough pairs to try.
  if (pairs < static_cast<u32>(std::max(prm->min_pairs, 0))) return k_few_pairs;
  if (prm->iterations < 1) return k_no_camera;
  // e. Seeded hypotheses from three distinct pairs each.
  u32 x = pairs ^ 0x9e3779b9u;
  double best_motion[7] = {1, 0, 0, 0, 0, 0, 0};
  u32 best_inliers = 0;
  for (i32 it = 0; it < prm->iterations; ++it) {
    u32 idx[3];
    for (u32& i : idx) {
      // The arithmetic wraps modulo 2^32, and the shift drops the low bits, which repeat with
      // short periods. The seed depends only on the pair count, so equal input gives the same
      // motion each time.
      x = 1664525u * x + 1013904223u;
      i = pairs > 0 ? (x >> 8) % pairs : 0;
    }
    // A draw with a repeated pair is skipped but still uses up an iteration, so `iterations` is an
    // upper bound on the hypotheses tried.
    if (pairs < 3 || idx[0] == idx[1] || idx[1] == idx[2] || idx[0] == idx[2]) continue;
    double motion[7];
    if (!framegen_fit_rigid(w.pa.data(), w.pb.data(), idx, 3, motion)) continue;
    const u32 n = select_inliers(w, pairs, motion, prm->inlier_pixels, nullptr);
    if (n > best_inliers) {
      best_inliers = n;
      std::memcpy(best_motion, motion, sizeof motion);
    }
  }
  // f. A camera needs at least three agreeing pairs.
  if (best_inliers < 3) return k_no_camera;
  // g. Two refits on the inliers, then the final count.
  for (int round = 0; round < 2; ++round) {
    // The second round selects with the motion refitted by the first, so pairs can enter or leave
    // the set. When a refit is not possible the previous motion stays.
    select_inliers(w, pairs, best_motion, prm->inlier_pixels, &w.sel);
    double motion[7];
    if (w.sel.size() >= 3 &&
        framegen_fit_rigid(w.pa.data(), w.pb.data(), w.sel.data(), static_cast<u32>(w.sel.size()), motion))
      std::memcpy(best_motion, motion, sizeof motion);
  }
  const u32 inliers = select_inliers(w, pairs, best_motion, prm->inlier_pixels, &w.sel);
  for (u32 i : w.sel) w.inlier[i] = 1;
  // Count and motion are stored before the checks, so a view that fails them still reports its
  // numbers; `ok` tells whether they may be used.
  view->inliers = inliers;
  for (int k = 0; k < 4; ++k) view->rotation[k] = best_motion[k];
  for (int k = 0; k < 3; ++k) view->translation[k] = best_motion[4 + k];
  // h, i. The checks.
  const double median = median_depth(w.b, nb);
  // Both limits apply: with a share of 0.35 and min_pairs 24, 60 pairs need 24 inliers although
  // the share alone asks for 21.
  if (static_cast<float>(inliers) < static_cast<float>(pairs) * prm->min_inlier_share ||
      inliers < static_cast<u32>(std::max(prm->min_pairs, 0)))
    return k_few_inliers;
  if (framegen_quat_angle(view->rotation) > prm->max_turn) return k_turned;
  const double shift = std::sqrt(best_motion[4] * best_motion[4] + best_motion[5] * best_motion[5] +
                                 best_motion[6] * best_motion[6]);
  // The limit scales with the scene: median depth 200 and a share of 0.25 allow a shift of 50. A
  // median of 0 or less skips the check.
  if (median > 0 && shift > median * prm->max_shift_share) return k_moved;
  view->ok = 1;
  // k. Placement of the view's vertices in the second list.
  for (u32 p = 0; p < second->count; ++p) {
    const framegen_primitive& r = second->items[p];
    if (r.view_key != view->key) continue;
    for (int v = 0; v < 3; ++v) {
      if (r.id[v] == 0) continue;
      framegen_vertex_placement& pl = placement[3 * p + v];
      // Camera motion is the default for each vertex with an identity. One without a pair keeps
      // matched at 0, which the later spreading step looks for.
      pl.kind = FRAMEGEN_PLACE_CAMERA;
      pl.view = index;
      // The zero h does no harm to the lookup, as the vertex order ignores it.
      const framegen_view_vertex key = {r.id[v], r.pos[3 * v], r.pos[3 * v + 1], r.pos[3 * v + 2], 0};
      const u32 bi = find_vertex(w.b, nb, key);
      if (bi == ~0u || w.pair_of_b[bi] == ~0u) continue;
      const u32 pi = w.pair_of_b[bi];
      pl.matched = 1;
      if (w.inlier[pi]) continue;
      const float* a = &w.pa[3 * pi];
      const double dx = a[0] - key.x, dy = a[1] - key.y, dz = a[2] - key.z;
      // An outlier pair is taken as an object's own motion only when it is short: with
      // object_share 0.5 and depth 100 the limit is 51. A longer one stays with the camera, but
      // keeps matched at 1 and so is not changed by the spreading.
      if (std::sqrt(dx * dx + dy * dy + dz * dz) < prm->object_share * std::fabs(key.z) + 1.0) {
        pl.kind = FRAMEGEN_PLACE_OBJECT;
        pl.x = a[0];
        pl.y = a[1];
        pl.z = a[2];
      }
    }
  }
  return nullptr;
}

static void reset_placements(framegen_vertex_placement* placement, u32 n) {
  for (u32 i = 0; i < n; ++i) placement[i] = {FRAMEGEN_PLACE_UNCHANGED, FRAMEGEN_NO_VIEW, 0, 0, 0, 0};
}

// `placement` needs three entries per second-list primitive, and both it and `result` are
// overwritten from the start. A return of 0 leaves all placements unchanged and a text in
// `reason`.
int frame_gen_solve_camera(const framegen_capture_list* first, const framegen_capture_list* second,
                           const framegen_solve_params* params, framegen_solve_result* result,
                           framegen_vertex_placement* placement) {
  // A clean result; every vertex unchanged.
  *result = framegen_solve_result{};
  result->freeze_small_views = params->freeze_small_views;
  result->prims = second->count;
  const u32 nv = 3 * second->count;
  reset_placements(placement, nv);
  if (second->count == 0) {
    result->reason = k_no_projections;
    return 0;
  }
  // Views by view key, in order of first appearance.
  u32 prims_of[FRAMEGEN_MAX_VIEWS] = {};
  for (u32 p = 0; p < second->count; ++p) {
    const framegen_primitive& r = second->items[p];
    // Primitives without a single identity do not open a view and do not count towards prims_of.
    if (r.id[0] == 0 && r.id[1] == 0 && r.id[2] == 0) continue;
    u32 k = 0;
    while (k < result->views && result->view[k].key != r.view_key) ++k;
    if (k == result->views) {
      // One view too many fails the whole solve instead of dropping views; views goes back to 0 so
      // that the half-filled entries are not used.
      if (k == FRAMEGEN_MAX_VIEWS) {
        result->views = 0;
        result->reason = k_too_many_views;
        return 0;
      }
      framegen_view& v = result->view[result->views++];
      v.key = r.view_key;
      v.rotation[0] = 1.0;
      std::memcpy(v.rect, r.clip, sizeof v.rect);
    }
    ++prims_of[k];
  }
  if (result->views == 0) {
    result->reason = k_no_projections;
    return 0;
  }
  // Each view in turn.
  result->verdict = 1;
  bool any_ok = false;
  for (u32 k = 0; k < result->views; ++k) {
    framegen_view& v = result->view[k];
    v.failure = solve_view(first, second, params, &v, static_cast<u8>(k), placement);
    if (v.failure == nullptr) {
      any_ok = true;
      continue;
    }
    // Only a view with at least min_pairs primitives can fail the verdict; a smaller one just
    // records its own failure. `reason` keeps the first such failure.
    if (prims_of[k] >= static_cast<u32>(std::max(params->min_pairs, 0))) {
      result->verdict = 0;
      if (result->reason == nullptr) result->reason = v.failure;
    }
  }
  // Partial success keeps the good views; a failure otherwise places nothing.
  if (result->verdict == 0) {
    if (!(params->allow_partial && any_ok)) {
      reset_placements(placement, nv);
      return 0;
    }
    for (u32 i = 0; i < nv; ++i)
      if (placement[i].view != FRAMEGEN_NO_VIEW && !result->view[placement[i].view].ok)
        placement[i] = {FRAMEGEN_PLACE_UNCHANGED, FRAMEGEN_NO_VIEW, 0, 0, 0, 0};
    // After a partial success `reason` still names the failed view, so success must be read from
    // the verdict, not from an empty reason.
    result->verdict = 1;
  }
  // Spreading: camera vertices beside an object vertex follow their
  // neighbours, and so do vertices without provenance in placed primitives.
  for (u32 p = 0; p < second->count; ++p) {
    framegen_vertex_placement* pl = &placement[3 * p];
    if (pl[0].kind != FRAMEGEN_PLACE_OBJECT && pl[1].kind != FRAMEGEN_PLACE_OBJECT &&
        pl[2].kind != FRAMEGEN_PLACE_OBJECT)
      continue;
    // Matched camera vertices keep their solved motion; only those with no pair of their own
    // follow the object.
    for (int v = 0; v < 3; ++v)
      if (pl[v].kind == FRAMEGEN_PLACE_CAMERA && !pl[v].matched) pl[v].kind = FRAMEGEN_PLACE_NEIGHBOUR;
  }
  for (u32 p = 0; p < second->count; ++p) {
    framegen_vertex_placement* pl = &placement[3 * p];
    const framegen_primitive& r = second->items[p];
    int unchanged = 0;
    for (int v = 0; v < 3; ++v) unchanged += pl[v].kind == FRAMEGEN_PLACE_UNCHANGED;
    // With none unchanged there is nothing to fill, and with all three unchanged there is no
    // placed vertex to take a view from.
    if (unchanged != 1 && unchanged != 2) continue;
    // Placed vertices of one primitive share its view_key, so whichever of them supplies the view
    // gives the same index.
    const u8 view = pl[2].view != FRAMEGEN_NO_VIEW ? pl[2].view : pl[1].view != FRAMEGEN_NO_VIEW ? pl[1].view : pl[0].view;
    for (int v = 0; v < 3; ++v)
      if (pl[v].kind == FRAMEGEN_PLACE_UNCHANGED && r.id[v] == 0) {
        pl[v].kind = FRAMEGEN_PLACE_NEIGHBOUR;
        pl[v].view = view;
      }
  }
  // The placement counts.
  for (u32 i = 0; i < nv; ++i) {
    // Each vertex is counted once, so the four counts add up to three times the primitive count.
    switch (placement[i].kind) {
      case FRAMEGEN_PLACE_CAMERA: ++result->place_camera; break;
      case FRAMEGEN_PLACE_OBJECT: ++result->place_object; break;
      case FRAMEGEN_PLACE_NEIGHBOUR: ++result->place_neighbour; break;
      default: ++result->place_unchanged; break;
    }
  }
  return 1;
}
