/*
 * Moves captured screen vertices to an in-between moment, and pairs primitives without source
 * identities between two lists. A build starts from the captured positions, finds motions for
 * vertices placed by camera or object, fills neighbour vertices first from edges they lie on and
 * then from averages, welds coincident points and finally adds the motions to the positions. The
 * passes share one working record whose position pointers alias the caller's output arrays, so
 * their order matters. A failed allocation makes a pass, or the whole build, give up and keep what
 * was there before.
 */
#include "present/framegen_motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

// Scales a unit quaternion's angle and keeps its axis; the scalar part comes first. A quarter turn
// has q[0] = 0.7071 and theta = 45 degrees, half the turn, so fraction 0.5 gives cos 22.5 =
// 0.9239, an eighth of a turn.
void framegen_quat_fraction(const double q[4], double fraction, double out[4]) {
  const double c = std::min(std::fabs(q[0]), 1.0);
  const double theta = std::acos(c);
  const double s = std::sqrt(std::max(1.0 - c * c, 0.0));
  // A rotation this small has no usable axis and the division by s below would blow up, so it
  // becomes the identity; the negated test also catches NaN.
  if (!(s > 1e-9)) {
    out[0] = 1.0;
    out[1] = out[2] = out[3] = 0.0;
    return;
  }
  // q and -q are the same rotation. Since theta comes from the absolute scalar, the vector part
  // has to flip along with it to keep the turn's direction.
  const double sign = q[0] < 0 ? -1.0 : 1.0;
  const double sf = std::sin(theta * fraction);
  out[0] = std::cos(theta * fraction);
  for (int k = 1; k < 4; ++k) out[k] = q[k] / s * sign * sf;
}

static void mat_mul(const double a[9], const double b[9], double out[9]) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

// The in-between transform of a view: M = R(q_f) R(q)^T, t' = t f - M t.
static void view_transform(const framegen_view& v, double fraction, double m[9], double t[3]) {
  // M p + t' equals R(q_f) R(q)^T (p - t) + t f, the same path move_placed_vertices takes for
  // camera vertices. At fraction 1 M is the identity and t' is zero, so points stay where the list
  // has them; at 0 the view's whole motion is undone.
  double r[9], rt[9], p[9], qf[4];
  framegen_quat_matrix(v.rotation, r);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rt[3 * i + j] = r[3 * j + i];
  framegen_quat_fraction(v.rotation, fraction, qf);
  framegen_quat_matrix(qf, p);
  mat_mul(p, rt, m);
  for (int k = 0; k < 3; ++k)
    t[k] = v.translation[k] * fraction -
           (m[3 * k] * v.translation[0] + m[3 * k + 1] * v.translation[1] + m[3 * k + 2] * v.translation[2]);
}

// Screen position in 1/16 pixels, nearest with ties to even; false when it
// is not a finite number in range.
static bool sixteenths(float v, i32* out) {
  const double x = std::nearbyint(static_cast<double>(v) * 16.0);
  // Tested before the cast, because converting an out-of-range double to an integer is undefined;
  // NaN fails the comparison and is rejected too.
  if (!(x >= -2147483648.0 && x <= 2147483647.0)) return false;
  *out = static_cast<i32>(x);
  return true;
}

static u32 pow2_at_least(u64 n) {
  // A power of two lets motion_hash use size - 1 as its mask; a request for 100 gives 128.
  u64 s = 64;
  while (s < n && s < (1ull << 31)) s *= 2;
  return static_cast<u32>(s);
}

namespace {
// Open-addressed table of summed motions by screen key.
struct motion_hash {
  struct entry {
    i32 x, y;
    u8 used;
    double dx, dy;
    u32 n;
  };
  std::vector<entry> slots;
  u32 mask = 0;
  bool init(u64 want) {
    const u32 size = pow2_at_least(want);
    try {
      slots.assign(size, entry{});
    } catch (const std::bad_alloc&) {
      return false;
    }
    mask = size - 1;
    return true;
  }
  // Linear probing from the hashed slot. Nothing is ever removed, so the first unused slot proves
  // the key absent. A new entry starts with zero sums and n = 0; null means absent or, when
  // inserting, a full table. Returned pointers stay valid until the next init, which
  // weld_shared_points relies on.
  entry* find(i32 x, i32 y, bool insert) {
    u32 i = ((static_cast<u32>(x) * 73856093u) ^ (static_cast<u32>(y) * 19349663u)) & mask;
    for (u32 probes = 0; probes <= mask; ++probes, i = (i + 1) & mask) {
      entry& e = slots[i];
      if (!e.used) {
        if (!insert) return nullptr;
        e = {x, y, 1, 0.0, 0.0, 0};
        return &e;
      }
      if (e.x == x && e.y == y) return &e;
    }
    return nullptr;
  }
};
}  // namespace

static bool moving(u8 kind) { return kind == FRAMEGEN_PLACE_CAMERA || kind == FRAMEGEN_PLACE_OBJECT; }

namespace {
// One in-between frame being built: the captured positions, the placement
// of each vertex and the motion found for it so far.
struct frame_motion {
  const framegen_capture_list* list;
  const framegen_vertex_placement* placement;
  const framegen_solve_result* result;
  // The caller's output arrays. They hold the captured positions until apply_motion overwrites
  // them, so passes that need those positions must run before it.
  const float* xs;
  const float* ys;
  u32 np, nv, views;
  double fraction;
  std::vector<float> mx, my;
  // Set when move_neighbours_on_edges found an edge, which keeps move_neighbours_by_mean from
  // replacing that motion.
  std::vector<u8> placed;
  // Each view's rotation and partial rotation.
  double rot[FRAMEGEN_MAX_VIEWS][9], part[FRAMEGEN_MAX_VIEWS][9];
};
}  // namespace

// Camera and object vertices: the difference of the two projections.
// Counts the near-plane clamps and the neighbour vertices.
static void move_placed_vertices(frame_motion& f, u32* clamped, u32* neighbours) {
  for (u32 p = 0; p < f.np; ++p) {
    const framegen_primitive& r = f.list->items[p];
    for (int v = 0; v < 3; ++v) {
      const framegen_vertex_placement& pl = f.placement[3 * p + v];
      if (pl.kind == FRAMEGEN_PLACE_NEIGHBOUR) ++*neighbours;
      if (!moving(pl.kind)) continue;
      if (pl.kind == FRAMEGEN_PLACE_CAMERA && pl.view >= f.views) continue;
      const double x = r.pos[3 * v], y = r.pos[3 * v + 1], z = r.pos[3 * v + 2], h = r.h[v];
      // Guards the divisions by z below; a vertex without a usable depth, such as the 0 of a
      // missing provenance, keeps zero motion here.
      if (!(z >= 1.0)) continue;
      double q[3];
      if (pl.kind == FRAMEGEN_PLACE_OBJECT) {
        const double o[3] = {pl.x, pl.y, pl.z};
        const double s[3] = {x, y, z};
        for (int k = 0; k < 3; ++k) q[k] = o[k] + (s[k] - o[k]) * f.fraction;
      } else {
        const framegen_view& vw = f.result->view[pl.view];
        const double* rot = f.rot[pl.view];
        const double* part = f.part[pl.view];
        // Removing the translation and multiplying by the transpose, hence the column-wise
        // indexing of rot, undoes the view's full motion. The partial rotation and the scaled
        // translation then put back the wanted share.
        const double d[3] = {x - vw.translation[0], y - vw.translation[1], z - vw.translation[2]};
        double back[3];
        for (int k = 0; k < 3; ++k) back[k] = rot[k] * d[0] + rot[3 + k] * d[1] + rot[6 + k] * d[2];
        for (int k = 0; k < 3; ++k)
          q[k] = part[3 * k] * back[0] + part[3 * k + 1] * back[1] + part[3 * k + 2] * back[2] +
                 vw.translation[k] * f.fraction;
      }
      // The moved depth may fall to a quarter of the captured one, but not below 16: z = 400
      // allows 100. Each raise is counted, and framegen_match_lists rejects a solution when the
      // count is above zero.
      const double near = std::max(0.25 * z, 16.0);
      if (q[2] < near) {
        q[2] = near;
        ++*clamped;
      }
      // Storing the difference of two projections, not the new position, cancels any constant
      // screen offset. With h = 300 and x = 40, going from z = 200 to 240 takes 60 to 50, a motion
      // of -10.
      f.mx[3 * p + v] = static_cast<float>(q[0] * h / q[2] - x * h / z);
      f.my[3 * p + v] = static_cast<float>(q[1] * h / q[2] - y * h / z);
    }
  }
}

// The bound of a million cells keeps the cast to i32 defined for infinite or huge coordinates.
// Floor, unlike truncation, puts pixel -1 in cell -1.
static i32 grid_cell(float c) { return static_cast<i32>(std::max(std::min(std::floor(c / 16.0f), 1e6f), -1e6f)); }

namespace {
// The neighbour vertices by 16-pixel cell of the screen: the vertices of
// cell c are items[start[c]] to items[start[c + 1] - 1].
struct neighbour_grid {
  i32 cx0, cy0, cx1, cy1, gw;
  std::vector<u32> start, items;
};
}  // namespace

// The grid over the captured positions' cells (clipped to a bounded
// screen); false when it is empty or there is no room for it.
static bool build_neighbour_grid(const frame_motion& f, neighbour_grid& g) {
  // Reversed starting limits leave the maximum below the minimum when no position is finite, and
  // the test after clipping then reports an empty grid.
  i32 cx0 = std::numeric_limits<i32>::max(), cy0 = cx0, cx1 = std::numeric_limits<i32>::min(), cy1 = cx1;
  for (u32 i = 0; i < f.nv; ++i) {
    if (!(std::isfinite(f.xs[i]) && std::isfinite(f.ys[i]))) continue;
    cx0 = std::min(cx0, grid_cell(f.xs[i])); cx1 = std::max(cx1, grid_cell(f.xs[i]));
    cy0 = std::min(cy0, grid_cell(f.ys[i])); cy1 = std::max(cy1, grid_cell(f.ys[i]));
  }
  // Cells -64 to 128 span pixels -1024 to 2063, which caps the grid at 193 by 193 cells however
  // far stray vertices lie.
  g.cx0 = std::max(cx0, -64); g.cy0 = std::max(cy0, -64);
  g.cx1 = std::min(cx1, 128); g.cy1 = std::min(cy1, 128);
  if (g.cx1 < g.cx0 || g.cy1 < g.cy0) return false;
  g.gw = g.cx1 - g.cx0 + 1;
  const i32 gh = g.cy1 - g.cy0 + 1;
  try {
    g.start.assign(static_cast<size_t>(g.gw) * gh + 1, 0);
    std::vector<i32> at(f.nv, -1);
    for (u32 i = 0; i < f.nv; ++i) {
      if (f.placement[i].kind != FRAMEGEN_PLACE_NEIGHBOUR || !std::isfinite(f.xs[i]) || !std::isfinite(f.ys[i]))
        continue;
      const i32 x = grid_cell(f.xs[i]), y = grid_cell(f.ys[i]);
      if (x < g.cx0 || x > g.cx1 || y < g.cy0 || y > g.cy1) continue;
      at[i] = (y - g.cy0) * g.gw + (x - g.cx0);
      // Counting one slot late makes the running sum below yield starts: counts 2, 0, 3 become 0,
      // 2, 2, 5, so the third cell owns items 2 to 4.
      ++g.start[at[i] + 1];
    }
    for (size_t c = 1; c < g.start.size(); ++c) g.start[c] += g.start[c - 1];
    g.items.assign(g.start.back(), 0);
    std::vector<u32> fill(g.start.begin(), g.start.end() - 1);
    for (u32 i = 0; i < f.nv; ++i)
      if (at[i] >= 0) g.items[fill[at[i]]++] = i;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Neighbour vertices lying on an edge between two moving vertices take the
// motion interpolated along it (the nearest such edge within 0.75 pixel).
static void move_neighbours_on_edges(frame_motion& f) {
  neighbour_grid g;
  if (!build_neighbour_grid(f, g)) return;
  std::vector<float> best;
  try {
    best.assign(f.nv, 0.75f);
  } catch (const std::bad_alloc&) {
    return;
  }
  const float* xs = f.xs;
  const float* ys = f.ys;
  for (u32 p = 0; p < f.np; ++p)
    for (int e = 0; e < 3; ++e) {
      const u32 ia = 3 * p + e, ib = 3 * p + (e + 1) % 3;
      if (!moving(f.placement[ia].kind) || !moving(f.placement[ib].kind)) continue;
      const double ax = xs[ia], ay = ys[ia], bx = xs[ib], by = ys[ib];
      const double ex = bx - ax, ey = by - ay, len2 = ex * ex + ey * ey;
      // Keeps the division by len2 stable for edges shorter than a pixel; NaN coordinates fail
      // here too.
      if (!(len2 >= 1.0)) continue;
      const i32 x0 = std::max(grid_cell(static_cast<float>(std::min(ax, bx))), g.cx0);
      const i32 x1 = std::min(grid_cell(static_cast<float>(std::max(ax, bx))), g.cx1);
      const i32 y0 = std::max(grid_cell(static_cast<float>(std::min(ay, by))), g.cy0);
      const i32 y1 = std::min(grid_cell(static_cast<float>(std::max(ay, by))), g.cy1);
      if (x1 < x0 || y1 < y0) continue;
      // Bounds the work spent on one edge by its cell box; 4096 is, for example, 64 by 64 cells or
      // 1024 by 1024 pixels.
      if (static_cast<i64>(x1 - x0 + 1) * (y1 - y0 + 1) > 4096) continue;
      for (i32 cy = y0; cy <= y1; ++cy)
        for (i32 cx = x0; cx <= x1; ++cx) {
          const i32 c = (cy - g.cy0) * g.gw + (cx - g.cx0);
          for (u32 k = g.start[c]; k < g.start[c + 1]; ++k) {
            const u32 vi = g.items[k];
            // u is the vertex's projection along the edge, 0 at one end and 1 at the other, with
            // both ends excluded. With motions 4 and 8 at the ends, u = 0.25 gives 5.
            const double u = ((xs[vi] - ax) * ex + (ys[vi] - ay) * ey) / len2;
            if (!(u > 0.0 && u < 1.0)) continue;
            const double px = ax + u * ex - xs[vi], py = ay + u * ey - ys[vi];
            const double d = std::sqrt(px * px + py * py);
            if (!(d < best[vi])) continue;
            best[vi] = static_cast<float>(d);
            f.mx[vi] = static_cast<float>(f.mx[ia] + (f.mx[ib] - f.mx[ia]) * u);
            f.my[vi] = static_cast<float>(f.my[ia] + (f.my[ib] - f.my[ia]) * u);
            f.placed[vi] = 1;
          }
        }
    }
}

// A neighbour vertex not yet placed, and its screen key.
static bool unplaced_neighbour(const frame_motion& f, u32 i, i32* kx, i32* ky) {
  return f.placement[i].kind == FRAMEGEN_PLACE_NEIGHBOUR && !f.placed[i] && sixteenths(f.xs[i], kx) &&
         sixteenths(f.ys[i], ky);
}

// Remaining neighbour vertices take the mean motion of the moving corners
// of the primitives they belong to, averaged per screen point. Counts the
// guesses: vertices placed from corners whose motions differ by over a pixel.
static void move_neighbours_by_mean(frame_motion& f, u32 neighbours, u32* guessed) {
  motion_hash hash;
  if (!hash.init(std::max<u64>(64, 2ull * neighbours))) return;
  auto moved = [&](u32 i) { return moving(f.placement[i].kind) && std::isfinite(f.mx[i]) && std::isfinite(f.my[i]); };
  for (u32 p = 0; p < f.np; ++p) {
    double sx = 0, sy = 0;
    int n = 0;
    for (int v = 0; v < 3; ++v)
      if (moved(3 * p + v)) {
        sx += f.mx[3 * p + v];
        sy += f.my[3 * p + v];
        ++n;
      }
    if (n == 0) continue;
    const double mean_x = sx / n, mean_y = sy / n;
    // The largest squared distance of a corner's motion from the mean, not between corners.
    // Motions of 0 and 3 pixels have mean 1.5 and spread 2.25, which counts as a guess; 0 and 1.5
    // give 0.5625, which does not.
    double spread = 0;
    for (int v = 0; v < 3; ++v) {
      const u32 i = 3 * p + v;
      if (moved(i))
        spread = std::max(spread, (f.mx[i] - mean_x) * (f.mx[i] - mean_x) + (f.my[i] - mean_y) * (f.my[i] - mean_y));
    }
    for (int v = 0; v < 3; ++v) {
      i32 kx, ky;
      if (!unplaced_neighbour(f, 3 * p + v, &kx, &ky)) continue;
      motion_hash::entry* e = hash.find(kx, ky, true);
      if (e == nullptr) continue;
      e->dx += mean_x;
      e->dy += mean_y;
      ++e->n;
      if (spread > 1.0) ++*guessed;
    }
  }
  // A second sweep, so that each screen point has all its contributions before the division: means
  // 2 and 4 from two primitives give 3. A vertex whose own primitive has no moving corner still
  // gets a motion if another primitive left one at its point.
  for (u32 i = 0; i < f.nv; ++i) {
    i32 kx, ky;
    if (!unplaced_neighbour(f, i, &kx, &ky)) continue;
    const motion_hash::entry* e = hash.find(kx, ky, false);
    if (e == nullptr || e->n == 0) continue;
    f.mx[i] = static_cast<float>(e->dx / e->n);
    f.my[i] = static_cast<float>(e->dy / e->n);
  }
}

// Welding: vertices on the same screen point of one view move together, so
// shared edges do not crack.
static void weld_shared_points(frame_motion& f) {
  motion_hash hash;
  if (!hash.init(std::max<u64>(64, 6ull * f.np))) return;
  std::vector<motion_hash::entry*> of;
  try {
    of.assign(f.nv, nullptr);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (u32 i = 0; i < f.nv; ++i) {
    i32 kx, ky;
    if (f.placement[i].kind == FRAMEGEN_PLACE_UNCHANGED || !sixteenths(f.xs[i], &kx) || !sixteenths(f.ys[i], &ky))
      continue;
    // The view goes into the top byte of x, which holds only sign bits for positions within
    // 1048576 pixels of the origin. This gives vertices on one screen point but in different views
    // separate entries.
    kx = static_cast<i32>(static_cast<u32>(kx) ^ (static_cast<u32>(f.placement[i].view) << 24));
    motion_hash::entry* e = hash.find(kx, ky, true);
    if (e == nullptr) continue;
    e->dx += f.mx[i];
    e->dy += f.my[i];
    ++e->n;
    of[i] = e;
  }
  // Divides only after all sums are in; motions 2 and 2.5 on one point both become 2.25.
  for (u32 i = 0; i < f.nv; ++i)
    if (of[i] != nullptr) {
      f.mx[i] = static_cast<float>(of[i]->dx / of[i]->n);
      f.my[i] = static_cast<float>(of[i]->dy / of[i]->n);
    }
}

// Views under 15% of the largest view's area stay still.
static void freeze_small_views(frame_motion& f) {
  double largest = 0, area[FRAMEGEN_MAX_VIEWS] = {};
  for (u32 k = 0; k < f.views; ++k) {
    const float* r = f.result->view[k].rect;
    area[k] = std::max(static_cast<double>(r[2] - r[0]) * (r[3] - r[1]), 0.0);
    largest = std::max(largest, area[k]);
  }
  // With a largest view of 640 by 480 the limit is 46080, so a 200 by 200 view stays still. If
  // every area is zero, the limit is zero and the strict comparison freezes nothing.
  const double limit = 0.15 * largest;
  for (u32 i = 0; i < f.nv; ++i)
    if (f.placement[i].view < f.views && area[f.placement[i].view] < limit) f.mx[i] = f.my[i] = 0.0f;
}

// The moved positions, and how far each view's edges moved inwards.
static void apply_motion(const frame_motion& f, float* xs, float* ys, framegen_edge_gaps* gaps) {
  for (u32 i = 0; i < f.nv; ++i) {
    const float x = xs[i], y = ys[i];
    const float mx = f.mx[i], my = f.my[i];
    xs[i] = x + mx;
    ys[i] = y + my;
    const framegen_vertex_placement& pl = f.placement[i];
    if (gaps == nullptr || pl.view >= f.views || pl.kind == FRAMEGEN_PLACE_UNCHANGED || !std::isfinite(mx))
      continue;
    const float* r = f.result->view[pl.view].rect;
    float* g = gaps->edge[pl.view];
    // Vertices up to a pixel inside an edge, or beyond it, stand for that edge. With the left edge
    // at 0, a vertex at 0.5 moving by 3 leaves a gap of 3.5; outward motion does not shrink a gap
    // already recorded.
    if (x <= r[0] + 1) g[0] = std::max(g[0], x + mx - r[0]);
    if (y <= r[1] + 1) g[1] = std::max(g[1], y + my - r[1]);
    if (x >= r[2] - 1) g[2] = std::max(g[2], r[2] - (x + mx));
    if (y >= r[3] - 1) g[3] = std::max(g[3], r[3] - (y + my));
  }
}

// xs and ys must hold three floats per primitive. Fraction 1 is the list's own frame, so a smaller
// fraction undoes more of the solved motion.
void framegen_build_frame(const framegen_capture_list* list, framegen_solve_result* result,
                          const framegen_vertex_placement* placement, double fraction, float* xs, float* ys,
                          framegen_edge_gaps* gaps) {
  // Cleared gaps, captured positions.
  if (gaps != nullptr) *gaps = framegen_edge_gaps{};
  const u32 np = list->count, nv = 3 * np;
  for (u32 p = 0; p < np; ++p)
    for (int v = 0; v < 3; ++v) {
      xs[3 * p + v] = list->items[p].sx[v];
      ys[3 * p + v] = list->items[p].sy[v];
    }
  // Nothing moves at or past the list's own frame or without a verdict.
  if (fraction >= 1.0 || result->verdict == 0) return;
  if (fraction < 0.0) fraction = 0.0;
  frame_motion f{list, placement, result, xs, ys, np, nv, std::min<u32>(result->views, FRAMEGEN_MAX_VIEWS), fraction,
                 {}, {}, {}, {}, {}};
  try {
    f.mx.assign(nv, 0.0f);
    f.my.assign(nv, 0.0f);
    f.placed.assign(nv, 0);
  } catch (const std::bad_alloc&) {
    return;  // no room for the motions: the positions stay as captured
  }
  for (u32 k = 0; k < f.views; ++k) {
    double qf[4];
    framegen_quat_matrix(result->view[k].rotation, f.rot[k]);
    framegen_quat_fraction(result->view[k].rotation, fraction, qf);
    framegen_quat_matrix(qf, f.part[k]);
  }
  u32 clamped = 0, guessed = 0, neighbours = 0;
  // Comes first because both neighbour passes derive their motions from the ones set here; welding
  // then averages the results of all three.
  move_placed_vertices(f, &clamped, &neighbours);
  if (neighbours > 0 && np > 0) move_neighbours_on_edges(f);
  if (neighbours > 0) move_neighbours_by_mean(f, neighbours, &guessed);
  weld_shared_points(f);
  // The early returns above leave both counts as they came in.
  result->clamped = clamped;
  result->guessed = guessed;
  if (result->freeze_small_views) freeze_small_views(f);
  apply_motion(f, xs, ys, gaps);
}

static bool flat(const framegen_primitive& r) { return r.id[0] == 0 && r.id[1] == 0 && r.id[2] == 0; }

u32 framegen_match_flat_primitives(const framegen_capture_list* list, const framegen_capture_list* other,
                                   double fraction, float* xs, float* ys, float tolerance) {
  if (!(fraction > 0.0 && fraction < 1.0) || list == nullptr || other == nullptr || list->count == 0) return 0;
  // Both lists are walked in draw order and the cursor sits after the last match, so no primitive
  // of other is matched twice. A miss leaves the cursor in place, and the next primitive searches
  // from the same point.
  u32 cursor = 0;
  for (u32 p = 0; p < list->count; ++p) {
    const framegen_primitive& r = list->items[p];
    if (!flat(r)) continue;
    const framegen_primitive* m = nullptr;
    int examined = 0;
    for (u32 j = cursor; j < other->count && examined < 8; ++j) {
      const framegen_primitive& c = other->items[j];
      if (!flat(c)) continue;
      // Only flat candidates use up the limit of 8; primitives with identities in between are
      // passed over freely.
      ++examined;
      if (c.key == r.key && c.view_key == r.view_key) {
        m = &c;
        cursor = j + 1;
        break;
      }
    }
    if (m == nullptr) continue;
    bool within = true, moved = false;
    for (int v = 0; v < 3; ++v) {
      const float dx = m->sx[v] - r.sx[v], dy = m->sy[v] - r.sy[v];
      // The cursor has already moved on, so a pair rejected for its distance still uses up its
      // match.
      within = within && std::fabs(dx) <= tolerance && std::fabs(dy) <= tolerance;
      moved = moved || dx != 0.0f || dy != 0.0f;
    }
    if (!within || !moved) continue;
    for (int v = 0; v < 3; ++v) {
      // Fraction runs from the list's own positions towards the other's, the opposite direction to
      // framegen_build_frame: 10 and 14 at 0.25 give 11.
      xs[3 * p + v] = static_cast<float>(r.sx[v] + (m->sx[v] - r.sx[v]) * fraction);
      ys[3 * p + v] = static_cast<float>(r.sy[v] + (m->sy[v] - r.sy[v]) * fraction);
    }
  }
  // The list's count, not the number of primitives moved.
  return list->count;
}

void framegen_place_objects(const framegen_capture_list* list, const framegen_capture_list* other, float tolerance,
                            u8* flags) {
  if (list == nullptr) return;
  // Cleared before the allocations, so running out of memory reports no objects; flags needs one
  // byte per primitive.
  std::memset(flags, 0, list->count);
  if (other == nullptr || list->count == 0) return;
  std::vector<float> xs, ys;
  try {
    xs.resize(3 * static_cast<size_t>(list->count));
    ys.resize(3 * static_cast<size_t>(list->count));
  } catch (const std::bad_alloc&) {
    return;
  }
  for (u32 p = 0; p < list->count; ++p)
    for (int v = 0; v < 3; ++v) {
      xs[3 * p + v] = list->items[p].sx[v];
      ys[3 * p + v] = list->items[p].sy[v];
    }
  // Only a probe: the arrays start at the captured positions, so a corner that differs afterwards
  // belongs to a matched primitive that moved within the tolerance. The halfway positions
  // themselves are discarded.
  framegen_match_flat_primitives(list, other, 0.5, xs.data(), ys.data(), tolerance);
  for (u32 p = 0; p < list->count; ++p) {
    const framegen_primitive& r = list->items[p];
    const float w = std::max({r.sx[0], r.sx[1], r.sx[2]}) - std::min({r.sx[0], r.sx[1], r.sx[2]});
    const float h = std::max({r.sy[0], r.sy[1], r.sy[2]}) - std::min({r.sy[0], r.sy[1], r.sy[2]});
    if (!(w <= 48.0f && h <= 48.0f)) continue;
    bool changed = false;
    for (int v = 0; v < 3; ++v)
      changed = changed || !(xs[3 * p + v] == r.sx[v]) || !(ys[3 * p + v] == r.sy[v]);
    flags[p] = changed ? 1 : 0;
  }
}

int framegen_object_pose(const framegen_solve_result* result, int view, double fraction,
                         framegen_view_transform* out) {
  // A view outside the solved range returns 0 and leaves out untouched.
  if (result == nullptr || view < 0 || static_cast<u32>(view) >= std::min<u32>(result->views, FRAMEGEN_MAX_VIEWS))
    return 0;
  double m[9], t[3];
  view_transform(result->view[view], fraction, m, t);
  for (int k = 0; k < 9; ++k) out->m[k] = static_cast<float>(m[k]);
  for (int k = 0; k < 3; ++k) out->t[k] = static_cast<float>(t[k]);
  return 1;
}
