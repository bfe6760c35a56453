/*
 * Works out, without drawing, what frame generation's in-between images need from a captured list,
 * its vertex placements and a solver result. For a warp, the view projections come first, since
 * classification reads their valid flag, then the class pass fills the vertex buffer; the cell,
 * point and fill rules cover the image steps after it. Replay either computes positions for the
 * whole list or decides triangle by triangle what to redraw over a warp. Placements are indexed 3
 * * primitive + vertex throughout. No state is kept here: the vertex buffer, the sprite flags and
 * the marked bits belong to the caller.
 */
#include "gl/framegen/gl_reproject_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "present/framegen_motion.h"

// Inverts the projection sx = cx + x * h / z for each camera vertex and averages the centres and h
// per view. With x = 100, z = 1000, h = 300 and sx = 190, the vertex votes for cx = 190 - 30 =
// 160.
void gl_reproject_view_params(const framegen_capture_list* list, const framegen_vertex_placement* placement,
                              gl_rp_view out[FRAMEGEN_MAX_VIEWS]) {
  double cx[FRAMEGEN_MAX_VIEWS] = {}, cy[FRAMEGEN_MAX_VIEWS] = {}, s[FRAMEGEN_MAX_VIEWS] = {};
  u32 n[FRAMEGEN_MAX_VIEWS] = {};
  for (u32 p = 0; p < list->count; ++p) {
    const framegen_primitive& e = list->items[p];
    for (int v = 0; v < 3; ++v) {
      const framegen_vertex_placement& pl = placement[3 * p + v];
      const double z = e.pos[3 * v + 2], h = e.h[v];
      // The negated comparisons also skip a NaN, and z >= 1 keeps the divisions below finite.
      if (pl.kind != FRAMEGEN_PLACE_CAMERA || pl.view >= FRAMEGEN_MAX_VIEWS || !(z >= 1) || !(h > 0)) continue;
      cx[pl.view] += e.sx[v] - e.pos[3 * v] * h / z;
      cy[pl.view] += e.sy[v] - e.pos[3 * v + 1] * h / z;
      s[pl.view] += h;
      ++n[pl.view];
    }
  }
  // A focal of 1 in a view without samples keeps later divisions by it defined; valid = 0 is what
  // stops such a view from being warped.
  for (int k = 0; k < FRAMEGEN_MAX_VIEWS; ++k)
    out[k] = n[k] > 0 ? gl_rp_view{static_cast<float>(cx[k] / n[k]), static_cast<float>(cy[k] / n[k]),
                                   static_cast<float>(s[k] / n[k]), 1.0f}
                      : gl_rp_view{0.0f, 0.0f, 1.0f, 0.0f};
}

// Uses plain edge differences: (0, 0, 319, 239) gives 319 * 239 = 76241.
static double rect_area(const float* r) { return static_cast<double>(r[2] - r[0]) * (r[3] - r[1]); }

// With one view of area 76241 the limit is about 11436. Without views it is 0, and the area test
// in gl_reproject_small_entry then matches nothing.
double gl_reproject_small_area(const framegen_solve_result* result) {
  double largest = 0;
  for (u32 k = 0; k < result->views && k < FRAMEGEN_MAX_VIEWS; ++k)
    largest = std::max(largest, rect_area(result->view[k].rect));
  return 0.15 * largest;
}

// Applies the object's pose at fraction 0 to each captured position and compares the result with
// the vertex's placement. If they agree, the vertex moves with its object.
int gl_reproject_place_object(const framegen_capture_list* list, const framegen_vertex_placement* placement,
                              const framegen_solve_result* result, u32 index) {
  const framegen_primitive& e = list->items[index];
  const framegen_vertex_placement* pl = &placement[3 * index];
  for (int v = 0; v < 3; ++v)
    if (pl[v].kind != FRAMEGEN_PLACE_OBJECT || pl[v].view == FRAMEGEN_NO_VIEW) return 0;
  for (int v = 0; v < 3; ++v) {
    framegen_view_transform t;
    // A missing pose ends the test as not deviating, but an earlier vertex over the limit has
    // already returned 1.
    if (!framegen_object_pose(result, pl[v].view, 0.0, &t)) return 0;
    const float* p = &e.pos[3 * v];
    double d2 = 0;
    const double tag[3] = {pl[v].x, pl[v].y, pl[v].z};
    for (int k = 0; k < 3; ++k) {
      const double q = t.m[3 * k] * p[0] + t.m[3 * k + 1] * p[1] + t.m[3 * k + 2] * p[2] + t.t[k];
      d2 += (q - tag[k]) * (q - tag[k]);
    }
    // The tolerance is 4 % of the depth, so 40.04 units at z = 1000; the added 1 keeps it above
    // zero at depth 0.
    if (std::sqrt(d2) > (std::fabs(p[2]) + 1.0) * 0.04) return 1;
  }
  return 0;
}

// A single non-zero z makes the primitive three-dimensional; flat ones carry 0 in all three.
static bool has_depth(const framegen_primitive& e) {
  return e.pos[2] != 0.0f || e.pos[5] != 0.0f || e.pos[8] != 0.0f;
}

// The tests run in order of priority. Warp needs three usable vertices in one solved view that is
// not small, whatever the sprite flag says. After that a flat primitive takes the source or sprite
// class, one without usable vertices is kept, and one in a small view takes the source or sprite
// class. The rest, such as a triangle spanning two large views, is kept.
u8 gl_reproject_classify(const framegen_capture_list* list, const framegen_vertex_placement* placement,
                         const framegen_solve_result* result, const gl_rp_view views[FRAMEGEN_MAX_VIEWS],
                         double small_area, u8 sprite, u32 index, u8* view) {
  const framegen_primitive& e = list->items[index];
  const framegen_vertex_placement* pl = &placement[3 * index];
  const bool object_deviates = gl_reproject_place_object(list, placement, result, index) != 0;
  bool usable[3];
  int first = -1, usable_count = 0;
  for (int v = 0; v < 3; ++v) {
    // Object vertices count only while the whole primitive follows the solved pose; otherwise the
    // view's motion would move it to the wrong place.
    const bool tagged = pl[v].kind == FRAMEGEN_PLACE_CAMERA || (pl[v].kind == FRAMEGEN_PLACE_OBJECT && !object_deviates);
    usable[v] = tagged && e.pos[3 * v + 2] >= 1.0f;
    if (usable[v]) {
      ++usable_count;
      if (first < 0) first = v;
    }
  }
  const auto view_ok = [&](u8 v) {
    return v < FRAMEGEN_MAX_VIEWS && v < result->views && views[v].valid > 0 && result->view[v].ok;
  };
  // A view beyond the solved ones counts as small. Both uses check v against FRAMEGEN_MAX_VIEWS
  // beforehand, because the rectangle is indexed by it.
  const auto small = [&](u8 v) { return v >= result->views || rect_area(result->view[v].rect) < small_area; };
  *view = 0;
  if (usable_count == 3 && pl[0].view == pl[1].view && pl[1].view == pl[2].view && view_ok(pl[0].view) &&
      !small(pl[0].view)) {
    *view = pl[0].view;
    return GL_RP_WARP;
  }
  // The first usable vertex speaks for a primitive of mixed views, and *view reports it even when
  // the class is not warp.
  const u8 t = first >= 0 ? pl[first].view : FRAMEGEN_NO_VIEW;
  if (t < FRAMEGEN_MAX_VIEWS) *view = t;
  if (!has_depth(e)) return sprite ? GL_RP_SPRITE : GL_RP_SOURCE;
  if (usable_count == 0) return GL_RP_KEEP;
  if (t < FRAMEGEN_MAX_VIEWS && small(t)) return sprite ? GL_RP_SPRITE : GL_RP_SOURCE;
  return GL_RP_KEEP;
}

// A flat primitive passes on its sides alone, so 160 x 120 passes even if its area of 19200 is
// over the limit. Others pass by area: with a limit of 11436, a 100 x 100 box passes and 120 x 100
// does not. Zero-area boxes with depth are left out.
int gl_reproject_small_entry(const framegen_primitive* e, double small_area, u8 sprite) {
  if (sprite) return 0;
  const float w = std::max({e->sx[0], e->sx[1], e->sx[2]}) - std::min({e->sx[0], e->sx[1], e->sx[2]});
  const float h = std::max({e->sy[0], e->sy[1], e->sy[2]}) - std::min({e->sy[0], e->sy[1], e->sy[2]});
  if (!has_depth(*e) && w <= 160 && h <= 120) return 1;
  const double area = static_cast<double>(w) * h;
  return area > 0 && area < small_area ? 1 : 0;
}

// Repeats the flat limit of gl_reproject_small_entry; the two have to change together.
int gl_reproject_small_rect(i32 w, i32 h) { return w <= 160 && h <= 120 ? 1 : 0; }

// Zeroing the struct lets the next append allocate afresh, and a second call frees nothing.
void gl_rp_vertices_free(gl_rp_vertices* b) {
  std::free(b->data);
  *b = gl_rp_vertices{};
}

// Room for n more floats; false when the buffer cannot grow (unchanged).
static bool reserve(gl_rp_vertices* b, u32 n) {
  // Subtracting avoids the overflow that count + n could have in 32 bits; it relies on count never
  // exceeding capacity.
  if (b->capacity - b->count >= n && b->data != nullptr) return true;
  // 0x50000 floats hold 65536 vertices of five. The size is 64-bit so that doubling cannot wrap
  // before the limit test.
  u64 cap = b->capacity > 0 ? b->capacity : 0x50000;
  while (cap - b->count < n) cap *= 2;
  if (cap > 0x40000000ull) return false;
  // The result goes into its own pointer because a failed realloc leaves the old block allocated
  // and still owned by b. A successful one may move the data, so pointers into it do not survive
  // an append.
  void* grown = std::realloc(b->data, static_cast<size_t>(cap) * sizeof(float));
  if (grown == nullptr) return false;
  b->data = static_cast<float*>(grown);
  b->capacity = static_cast<u32>(cap);
  return true;
}

// Has no bounds check: the caller must have reserved five floats for each vertex.
static void put(gl_rp_vertices* b, float x, float y, float inv_z, u8 cls, u8 view) {
  float* d = b->data + b->count;
  d[0] = x, d[1] = y, d[2] = inv_z, d[3] = cls, d[4] = view;
  b->count += 5;
}

// Reserves 6 vertices * 5 floats = 30 at once. The two triangles share the diagonal from (x1, y0)
// to (x0, y1).
int gl_reproject_append_vertices(gl_rp_vertices* b, float x0, float y0, float x1, float y1) {
  if (!reserve(b, 30)) return 0;
  const float c[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
  for (int i = 0; i < 6; ++i) put(b, c[2 * i], c[2 * i + 1], 0.0f, GL_RP_SOURCE, 0);
  return 1;
}

// Reserving all 15 floats first means a failure never leaves part of a triangle in the buffer.
int gl_reproject_append_triangle(gl_rp_vertices* b, const float xyz[9], u8 cls, u8 view) {
  if (!reserve(b, 15)) return 0;
  for (int i = 0; i < 3; ++i) put(b, xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2], cls, view);
  return 1;
}

// Keys stay distinct while w is in 0..1023 and list_index in 0..3. Counter 2, w 320 and index 1
// give 8192 + 320 + 1024 = 9536.
u64 gl_reproject_class_key(u64 capture_counter, i32 w, i32 list_index) {
  return capture_counter * 4096 + static_cast<u64>(static_cast<i64>(w)) + static_cast<u64>(static_cast<i64>(list_index)) * 1024;
}

// The class map has two texels per guest pixel each way, and the warp six vertices per pixel: 320
// x 240 gives 640 x 480 and 460800 vertices. Negative sizes give no vertices.
void gl_reproject_sizes(i32 w, i32 h, i32* class_w, i32* class_h, u64* warp_vertices) {
  *class_w = 2 * w;
  *class_h = 2 * h;
  *warp_vertices = 6ull * static_cast<u64>(std::max(w, 0)) * static_cast<u64>(std::max(h, 0));
}

// The depth spread is measured from the nearest corner: with lo = 100 the farthest may be 110,
// with lo = 1000 it may be 1064. A larger step is taken as an edge between surfaces, which a moved
// cell would stretch across.
int gl_reproject_cell_good(const gl_rp_texel c[4]) {
  float lo = 0, hi = 0;
  for (int i = 0; i < 4; ++i) {
    // Testing 1/z here also keeps the division below from seeing zero.
    if (std::fabs(c[i].cls - 1.0f) > 0.5f || !(c[i].inv_z > 0) || c[i].view != c[0].view) return 0;
    const float z = 1.0f / c[i].inv_z;
    lo = i == 0 ? z : std::min(lo, z);
    hi = i == 0 ? z : std::max(hi, z);
  }
  return hi > lo * 1.06f + 4.0f ? 0 : 1;
}

// Unprojects the pixel to view space, applies the motion and projects it again, so an identity
// motion returns the same pixel unless the depth floor applies. Needs inv_z above 0 and a non-zero
// focal.
void gl_reproject_warp_point(float px, float py, float inv_z, const gl_rp_view* v, const float m[12], float ox,
                             float out[3]) {
  const float z = 1.0f / inv_z;
  const float p[3] = {(px - ox - v->cx) * z / v->focal, (py - v->cy) * z / v->focal, z};
  float q[3];
  for (int k = 0; k < 3; ++k) q[k] = m[4 * k] * p[0] + m[4 * k + 1] * p[1] + m[4 * k + 2] * p[2] + m[4 * k + 3];
  // Keeps the moved depth at 16 or more and at least a quarter of the old one, so the divisions
  // below cannot blow up near the camera. A point going from z = 1000 to 100 is projected at 250.
  q[2] = std::max(q[2], std::max(16.0f, 0.25f * z));
  out[0] = v->focal * q[0] / q[2] + v->cx + ox;
  out[1] = v->focal * q[1] / q[2] + v->cy;
  out[2] = std::min(std::max(q[2] / 262144.0f, 0.0f), 1.0f);
}

// The thresholds lie halfway between the class numbers, which arrive as floats. Warp and keep both
// leave the target alone; a sprite without a previous frame falls back to the source.
int gl_reproject_fill_choice(float cls, int has_previous) {
  if (cls > 2.5f) return has_previous ? 2 : 0;
  if (cls > 0.5f) return 1;
  return 0;
}

// With x_offset 54, a list margin of 54 and a 4:3 other frame at 0, the result is 0.
float gl_reproject_other_offset(float x_offset, float list_wide_offset, float other_wide_offset) {
  return x_offset + (other_wide_offset - list_wide_offset);
}

// Appends to whatever b already holds, and sprite needs list->count entries. The small primitives
// come second so that they are drawn over the classes of the first loop. On 0, the triangles
// appended so far stay in b.
int gl_reproject_class_primitives(const framegen_capture_list* list, const framegen_capture_list* other,
                                  const framegen_vertex_placement* placement, const framegen_solve_result* result,
                                  const gl_rp_view views[FRAMEGEN_MAX_VIEWS], float x_offset,
                                  float other_x_offset, u8* sprite, gl_rp_vertices* b) {
  // Has to run before the loops, which read the sprite flags.
  framegen_place_objects(list, other, 24.0f, sprite);
  const double small_area = gl_reproject_small_area(result);
  for (u32 p = 0; p < list->count; ++p) {
    const framegen_primitive& e = list->items[p];
    u8 view = 0;
    const u8 cls = gl_reproject_classify(list, placement, result, views, small_area, sprite[p], p, &view);
    float xyz[9];
    for (int v = 0; v < 3; ++v) {
      const float z = e.pos[3 * v + 2];
      // The offset is in guest pixels, so it is added before doubling to class texels: sx 100 with
      // offset 54 lands at 308.
      xyz[3 * v] = (e.sx[v] + x_offset) * 2.0f;
      xyz[3 * v + 1] = e.sy[v] * 2.0f;
      // Stores 1/z because that, unlike z, is linear across the screen. Other classes get 0, which
      // gl_reproject_cell_good rejects.
      xyz[3 * v + 2] = cls == GL_RP_WARP && z != 0.0f ? 1.0f / z : 0.0f;
    }
    if (!gl_reproject_append_triangle(b, xyz, cls, view)) return 0;
  }
  // Small primitives of both frames go back to the source (a moving
  // sprite of the list itself keeps its class).
  for (const framegen_capture_list* l : {list, other}) {
    if (l == nullptr) continue;
    for (u32 p = 0; p < l->count; ++p) {
      const framegen_primitive& e = l->items[p];
      // The flags are indexed by list's primitives and say nothing about those of other.
      const u8 own_sprite = l == list ? sprite[p] : 0;
      if (!gl_reproject_small_entry(&e, small_area, own_sprite)) continue;
      const float ox = l == list ? x_offset : other_x_offset;
      float xyz[9];
      for (int v = 0; v < 3; ++v) {
        xyz[3 * v] = (e.sx[v] + ox) * 2.0f;
        xyz[3 * v + 1] = e.sy[v] * 2.0f;
        xyz[3 * v + 2] = 0.0f;
      }
      if (!gl_reproject_append_triangle(b, xyz, GL_RP_SOURCE, 0)) return 0;
    }
  }
  return 1;
}

// Packs each pose as three rows of four, translation last, the layout gl_reproject_warp_point
// reads. All-zero rows would collapse every point onto the view's centre.
void gl_reproject_motion_rows(const framegen_solve_result* result, double fraction,
                              float rows[FRAMEGEN_MAX_VIEWS][12]) {
  for (int k = 0; k < FRAMEGEN_MAX_VIEWS; ++k) {
    for (int i = 0; i < 12; ++i) rows[k][i] = 0.0f;
    framegen_view_transform t;
    if (!framegen_object_pose(result, k, fraction, &t)) continue;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) rows[k][4 * r + c] = t.m[3 * r + c];
      rows[k][4 * r + 3] = t.t[r];
    }
  }
}

int gl_replay_positions_at(const framegen_capture_list* list, const framegen_capture_list* other,
                           framegen_solve_result* result, const framegen_vertex_placement* placement,
                           double fraction, float* xs, float* ys, framegen_edge_gaps* gaps) {
  // The solve result must have been made for as many primitives as the list holds; otherwise the
  // captured positions are used.
  const bool covered = placement != nullptr && result != nullptr && result->prims == list->count;
  if (gaps != nullptr) *gaps = framegen_edge_gaps{};
  if (covered) {
    framegen_build_frame(list, result, placement, fraction, xs, ys, gaps);
  } else {
    for (u32 p = 0; p < list->count; ++p)
      for (int v = 0; v < 3; ++v) {
        xs[3 * p + v] = list->items[p].sx[v];
        ys[3 * p + v] = list->items[p].sy[v];
      }
  }
  // Runs after both branches because it is handed the positions they filled. The weight is
  // reversed: fraction 0.25 is passed as 0.75.
  if (other != nullptr) framegen_match_flat_primitives(list, other, 1.0 - fraction, xs, ys, 24.0f);
  return covered ? 1 : 0;
}

// Depends on the order of calls: marked carries over from triangle to triangle, and the first one
// with a camera vertex in a view only sets that view's bit and is not redrawn itself. View 2 uses
// mask 4.
int gl_replay_after_warp(const framegen_capture_list* list, const framegen_vertex_placement* placement,
                         const framegen_solve_result* result, u32 index, i32 kind, double fraction, u8* marked,
                         float xs[3], float ys[3]) {
  const framegen_primitive& e = list->items[index];
  const framegen_vertex_placement* pl = &placement[3 * index];
  // (a) Only views already seen with a camera vertex are redrawn.
  int slot = 4;
  for (int v = 0; v < 3; ++v)
    if (pl[v].view != FRAMEGEN_NO_VIEW) {
      slot = pl[v].view < FRAMEGEN_MAX_VIEWS ? pl[v].view : 4;
      break;
    }
  if (!(*marked & (1u << slot))) {
    for (int v = 0; v < 3; ++v)
      if (pl[v].kind == FRAMEGEN_PLACE_CAMERA) *marked |= static_cast<u8>(1u << slot);
    return 0;
  }
  // (b) Textured triangles and projected oversize primitives that move by
  // themselves.
  if (kind != 11 && kind != 12 && kind != 28) return 0;
  if (!gl_reproject_place_object(list, placement, result, index)) return 0;
  // (c) Small on screen.
  const float w = std::max({e.sx[0], e.sx[1], e.sx[2]}) - std::min({e.sx[0], e.sx[1], e.sx[2]});
  const float h = std::max({e.sy[0], e.sy[1], e.sy[2]}) - std::min({e.sy[0], e.sy[1], e.sy[2]});
  // Negated so that a NaN extent is also refused.
  if (!(w <= 96 && h <= 64)) return 0;
  // (d) In front of the camera at both ends; moved by the projection of
  // the point interpolated from its other position.
  double nx[3], ny[3];
  // Moves the captured screen position by the difference of two projections, so fraction 1
  // reproduces it exactly. With h = 300, z = 1000 at both ends, x from 60 to 100 and fraction 0.5,
  // the shift is 300 * (0.08 - 0.1) = -6.
  for (int v = 0; v < 3; ++v) {
    const double x = e.pos[3 * v], y = e.pos[3 * v + 1], z = e.pos[3 * v + 2];
    const double ix = pl[v].x + (x - pl[v].x) * fraction, iy = pl[v].y + (y - pl[v].y) * fraction,
                 iz = pl[v].z + (z - pl[v].z) * fraction;
    if (!(z >= 1) || !(iz >= 1)) return 0;
    nx[v] = e.sx[v] + e.h[v] * (ix / iz - x / z);
    ny[v] = e.sy[v] + e.h[v] * (iy / iz - y / z);
  }
  // Written only once all three vertices have passed, so a return of 0 leaves xs and ys untouched.
  for (int v = 0; v < 3; ++v) {
    xs[v] = static_cast<float>(nx[v]);
    ys[v] = static_cast<float>(ny[v]);
  }
  return 1;
}

// A position of 10.25 gives xy 10 and sub 671744, and returns 1 because it is not whole. With
// depth active, whole positions go as sub-pixel ones too.
int gl_replay_positions(const float xs[3], const float ys[3], i32 ox, i32 oy, int depth_active, i32 xy[6],
                        i32 sub[6]) {
  bool whole = true;
  for (int v = 0; v < 3; ++v) {
    const double p[2] = {static_cast<double>(xs[v]) + ox, static_cast<double>(ys[v]) + oy};
    for (int k = 0; k < 2; ++k) {
      // The 16.16 form holds -32768 to just below 32768; a NaN counts as 0.
      const double c = p[k] == p[k] ? std::min(std::max(p[k], -32768.0), 32767.0) : 0.0;
      // Halves round upwards: 2.5 becomes 3 and -2.5 becomes -2.
      xy[2 * v + k] = static_cast<i32>(std::floor(c + 0.5));
      sub[2 * v + k] = static_cast<i32>(std::nearbyint(c * 65536.0));
      whole = whole && c == std::floor(c);
    }
  }
  return whole && !depth_active ? 0 : 1;
}

// For a 320 x 240 display, rect (0, 0, 319, 239) and a right gap of 2.3, the one strip is x 316, y
// 0, 4 wide and 240 high. Neither w nor h may be negative, as std::clamp needs ordered bounds.
i32 gl_margin_strips(const float rect[4], const float gap[4], i32 w, i32 h, gl_margin_strip out[4]) {
  for (int k = 0; k < 4; ++k)
    if (!std::isfinite(rect[k])) return 0;
  // The view's pixels, inclusive rectangle to half-open, inside the display.
  const auto clampd = [](double v, i32 hi) { return static_cast<i32>(std::clamp(v, 0.0, static_cast<double>(hi))); };
  const i32 x0 = clampd(std::floor(rect[0]), w), y0 = clampd(std::floor(rect[1]), h);
  const i32 x1 = clampd(std::floor(rect[2]) + 1.0, w), y1 = clampd(std::floor(rect[3]) + 1.0, h);
  const i32 vw = x1 - x0, vh = y1 - y0;
  // A view wholly outside the display has nothing left after clipping.
  if (vw < 1 || vh < 1) return 0;
  // ceil(gap) + 1 pixels for a positive gap (NaN and infinity: none).
  const auto margin = [](float g, i32 extent) -> i32 {
    if (!(g > 0.0f) || !std::isfinite(g)) return 0;
    return static_cast<i32>(std::min(std::ceil(static_cast<double>(g)) + 1.0, static_cast<double>(extent)));
  };
  const i32 left = margin(gap[0], vw), top = margin(gap[1], vh);
  const i32 right = margin(gap[2], vw), bottom = margin(gap[3], vh);
  i32 n = 0;
  // Side strips take the full height and the others the full width, so corners may be covered
  // twice.
  if (left > 0) out[n++] = {x0, y0, left, vh};
  if (right > 0) out[n++] = {x1 - right, y0, right, vh};
  if (top > 0) out[n++] = {x0, y0, vw, top};
  if (bottom > 0) out[n++] = {x0, y1 - bottom, vw, bottom};
  return n;
}
