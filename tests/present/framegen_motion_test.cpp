// The motion model: moved positions of camera, object and neighbour
// vertices, the depth clamp, welding, frozen small views and edge gaps; the
// matching of flat primitives, the small-object flags and the in-between
// view transform.
#include "present/framegen_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/present/framegen_scene.h"

namespace {

using fg_test::list;
using fg_test::vec3;

// A result with one view of the given translation (identity rotation).
framegen_solve_result one_view(double tx, double ty, double tz) {
  framegen_solve_result r{};
  r.verdict = 1;
  r.views = 1;
  r.view[0].rotation[0] = 1.0;
  r.view[0].translation[0] = tx;
  r.view[0].translation[1] = ty;
  r.view[0].translation[2] = tz;
  r.view[0].rect[2] = 319;
  r.view[0].rect[3] = 239;
  r.view[0].ok = 1;
  return r;
}

framegen_vertex_placement camera(u8 view = 0) { return {FRAMEGEN_PLACE_CAMERA, view, 1, 0, 0, 0}; }

struct frame {
  std::vector<float> xs, ys;
  explicit frame(const list& l) : xs(3 * l.l.count + 3), ys(3 * l.l.count + 3) {}
};

TEST(FramegenMotion, CameraVertexMovesByTheProjectionDifference) {
  // x = 50, z = 100, H = 256: 128 pixels right of the centre; half-way
  // along a translation of (0, 0, 10) the point is at z 95: 134.7 pixels.
  list l;
  const u32 ids[3] = {1, 2, 3};
  const vec3 v[3] = {{50, 0, 100}, {60, 0, 100}, {50, 10, 100}};
  l.push(fg_test::triangle(ids, v));
  framegen_solve_result r = one_view(0, 0, 10);
  const framegen_vertex_placement pl[3] = {camera(), camera(), camera()};
  frame f(l);
  framegen_build_frame(&l.l, &r, pl, 0.5, f.xs.data(), f.ys.data(), nullptr);
  EXPECT_NEAR(f.xs[0] - l.l.items[0].sx[0], 50.0 * 256 / 95 - 128.0, 1e-4);
  EXPECT_NEAR(f.xs[0] - l.l.items[0].sx[0], 6.7, 0.05);
  EXPECT_EQ(r.clamped, 0u);
  // A fraction of 1, a failed verdict: as captured; a negative one is 0.
  for (double fr : {1.0, 1.5}) {
    framegen_build_frame(&l.l, &r, pl, fr, f.xs.data(), f.ys.data(), nullptr);
    EXPECT_EQ(f.xs[0], l.l.items[0].sx[0]);
  }
  r.verdict = 0;
  framegen_build_frame(&l.l, &r, pl, 0.5, f.xs.data(), f.ys.data(), nullptr);
  EXPECT_EQ(f.xs[0], l.l.items[0].sx[0]);
  r.verdict = 1;
  frame g(l);
  framegen_build_frame(&l.l, &r, pl, -0.5, f.xs.data(), f.ys.data(), nullptr);
  framegen_build_frame(&l.l, &r, pl, 0.0, g.xs.data(), g.ys.data(), nullptr);
  EXPECT_EQ(f.xs, g.xs);
  EXPECT_NEAR(g.xs[0] - l.l.items[0].sx[0], 50.0 * 256 / 90 - 128.0, 1e-4);
}

TEST(FramegenMotion, ObjectVerticesMoveBetweenTheirOwnPositions) {
  list l;
  const u32 ids[3] = {1, 2, 3};
  const vec3 v[3] = {{50, 0, 100}, {60, 0, 100}, {50, 10, 100}};
  l.push(fg_test::triangle(ids, v));
  framegen_solve_result r = one_view(0, 0, 0);
  framegen_vertex_placement pl[3] = {{FRAMEGEN_PLACE_OBJECT, 0, 1, 40, 0, 100}, camera(), camera()};
  frame f(l);
  framegen_build_frame(&l.l, &r, pl, 0.5, f.xs.data(), f.ys.data(), nullptr);
  // Half-way between x 40 and x 50 at z 100.
  EXPECT_NEAR(f.xs[0], 160 + 45 * 2.56, 1e-3);
  EXPECT_NEAR(f.xs[1], l.l.items[0].sx[1], 1e-4);
}

TEST(FramegenMotion, NearPointsAreClampedAndCounted) {
  list l;
  const u32 ids[3] = {1, 2, 3};
  const vec3 v[3] = {{5, 0, 20}, {6, 0, 0.5}, {5, 1, 20}};
  l.push(fg_test::triangle(ids, v));
  // The other frame saw the points 30 units nearer: at fraction 1/2 the
  // point at z 20 would be at 5, below max(0.25 x 20, 16).
  framegen_solve_result r = one_view(0, 0, 30);
  const framegen_vertex_placement pl[3] = {camera(), camera(), camera()};
  frame f(l);
  framegen_build_frame(&l.l, &r, pl, 0.5, f.xs.data(), f.ys.data(), nullptr);
  EXPECT_EQ(r.clamped, 2u);  // vertex 1 (z < 1) gets no motion and no clamp
  EXPECT_NEAR(f.xs[0] - l.l.items[0].sx[0], 5 * 256.0 / 16 - 5 * 256.0 / 20, 1e-3);
  EXPECT_TRUE(std::isfinite(f.xs[1]));
}

// Two camera vertices on a horizontal edge with motions (2, 0) and (4, 0)
// (object placements with chosen partner positions) and a neighbour vertex
// of another primitive at the edge's middle.
TEST(FramegenMotion, NeighbourOnAnEdgeTakesTheInterpolatedMotion) {
  for (const float off : {0.0f, 1.0f}) {
    list l;
    // Both corner points lie at z = 256 so one view-space unit is one pixel.
    const u32 ids[3] = {1, 2, 3};
    const vec3 v[3] = {{0, 0, 256}, {40, 0, 256}, {0, 40, 256}};
    l.push(fg_test::triangle(ids, v));
    framegen_primitive n{};
    n.sx[0] = 180, n.sy[0] = 120 + off;  // the middle of corner 0 - corner 1
    n.sx[1] = 180, n.sy[1] = 200;
    n.sx[2] = 230, n.sy[2] = 200;
    l.push(n);
    framegen_solve_result r = one_view(0, 0, 0);
    const framegen_vertex_placement pl[6] = {
        {FRAMEGEN_PLACE_OBJECT, 0, 1, 4, 0, 256}, {FRAMEGEN_PLACE_OBJECT, 0, 1, 48, 0, 256},
        {FRAMEGEN_PLACE_OBJECT, 0, 1, 0, 40, 256}, {FRAMEGEN_PLACE_NEIGHBOUR, 0, 0, 0, 0, 0},
        {FRAMEGEN_PLACE_UNCHANGED, 255, 0, 0, 0, 0}, {FRAMEGEN_PLACE_UNCHANGED, 255, 0, 0, 0, 0}};
    frame f(l);
    framegen_build_frame(&l.l, &r, pl, 0.5, f.xs.data(), f.ys.data(), nullptr);
    EXPECT_NEAR(f.xs[0] - 160, 2.0, 1e-4);  // half-way from x 4 to x 0
    EXPECT_NEAR(f.xs[1] - 200, 4.0, 1e-4);
    if (off == 0.0f) {
      EXPECT_NEAR(f.xs[3] - 180, 3.0, 1e-4);
      EXPECT_NEAR(f.ys[3] - 120, 0.0, 1e-4);
    } else {
      EXPECT_EQ(f.xs[3], 180.0f);  // 1 pixel off the edge: not placed by it
    }
  }
}

TEST(FramegenMotion, NeighboursByCornersAndWelding) {
  list l;
  const u32 ids[3] = {1, 2, 0};
  const vec3 v[3] = {{0, 0, 100}, {10, 0, 100}, {0, 10, 100}};
  l.push(fg_test::triangle(ids, v));
  // A second primitive sharing vertex 0's screen point, with no motion of
  // its own (kind 3 but far from any edge of the first).
  framegen_primitive n = l.l.items[0];
  n.id[0] = n.id[1] = n.id[2] = 0;
  n.sx[1] = 300, n.sy[1] = 10;
  n.sx[2] = 300, n.sy[2] = 20;
  l.push(n);
  framegen_solve_result r = one_view(10, 0, 0);
  const framegen_vertex_placement pl[6] = {camera(), camera(), {FRAMEGEN_PLACE_NEIGHBOUR, 0, 0, 0, 0, 0},
                                           {FRAMEGEN_PLACE_NEIGHBOUR, 0, 0, 0, 0, 0},
                                           {FRAMEGEN_PLACE_UNCHANGED, 255, 0, 0, 0, 0},
                                           {FRAMEGEN_PLACE_UNCHANGED, 255, 0, 0, 0, 0}};
  frame f(l);
  framegen_build_frame(&l.l, &r, pl, 0.5, f.xs.data(), f.ys.data(), nullptr);
  // Vertices 0 and 1 move by 10 / 2 x 2.56 pixels to the left; vertex 2
  // (no provenance) takes their mean.
  EXPECT_NEAR(f.xs[1] - l.l.items[0].sx[1], -12.8f, 1e-3);
  EXPECT_NEAR(f.xs[2] - l.l.items[0].sx[2], -12.8f, 1e-3);
  EXPECT_EQ(r.guessed, 0u);
  // Vertex 3 coincides with vertex 0 in the same view but has no motion of
  // its own: the two are welded to the mean of -12.8 and 0.
  EXPECT_NEAR(f.xs[0] - l.l.items[0].sx[0], -6.4f, 1e-3);
  EXPECT_EQ(f.xs[3], f.xs[0]);
}

TEST(FramegenMotion, SmallViewsFreezeAndEdgesReportGaps) {
  list l;
  const i32 big[4] = {0, 0, 319, 239}, small[4] = {0, 0, 40, 40};
  const u32 ids[3] = {1, 2, 3};
  const vec3 v[3] = {{-160 * 100.0 / 256, 0, 100}, {0, 0, 100}, {0, 30, 100}};
  l.push(fg_test::triangle(ids, v, big));
  const u32 ids2[3] = {4, 5, 6};
  l.push(fg_test::triangle(ids2, v, small));
  framegen_solve_result r = one_view(20, 0, 0);
  r.views = 2;
  r.view[1] = r.view[0];
  for (int k = 0; k < 4; ++k) r.view[1].rect[k] = static_cast<float>(small[k]);
  r.freeze_small_views = 1;
  const framegen_vertex_placement pl[6] = {camera(0), camera(0), camera(0), camera(1), camera(1), camera(1)};
  frame f(l);
  framegen_edge_gaps gaps;
  framegen_build_frame(&l.l, &r, pl, 0.5, f.xs.data(), f.ys.data(), &gaps);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(f.xs[i], l.l.items[1].sx[i - 3]);  // frozen
  // Vertex 0 lies on the left edge (x 0) and moves 10 x 2.56 to the left:
  // the left border grows by a negative amount, so it stays 0 ...
  EXPECT_EQ(gaps.edge[0][0], 0.0f);
  // ... while a camera moving the other way opens a gap of 25.6 pixels.
  framegen_solve_result back = one_view(-20, 0, 0);
  const framegen_vertex_placement pl0[3] = {camera(0), camera(0), camera(0)};
  list one;
  one.push(l.l.items[0]);
  frame g(one);
  framegen_build_frame(&one.l, &back, pl0, 0.5, g.xs.data(), g.ys.data(), &gaps);
  EXPECT_NEAR(gaps.edge[0][0], 25.6f, 1e-3);
  EXPECT_EQ(gaps.edge[0][2], 0.0f);
}

TEST(FramegenFlat, MatchedFlatPrimitivesMoveTowardsTheOtherList) {
  const i32 clip[4] = {0, 0, 319, 239};
  const float xs[3] = {10, 20, 10}, ys[3] = {10, 10, 20};
  const float xs2[3] = {14, 24, 14}, xs3[3] = {44, 54, 44};
  list a, b;
  a.push(fg_test::flat(xs, ys, 1, clip));
  a.push(fg_test::flat(xs, ys, 2, clip));
  b.push(fg_test::flat(xs3, ys, 1, clip));  // moved 34 pixels: beyond 24
  b.push(fg_test::flat(xs2, ys, 2, clip));
  frame f(a);
  for (u32 i = 0; i < 6; ++i) f.xs[i] = a.l.items[i / 3].sx[i % 3], f.ys[i] = a.l.items[i / 3].sy[i % 3];
  EXPECT_EQ(framegen_match_flat_primitives(&a.l, &b.l, 0.25, f.xs.data(), f.ys.data(), 24), 2u);
  EXPECT_EQ(f.xs[0], 10.0f);  // not interpolated ...
  EXPECT_EQ(f.xs[3], 11.0f);  // ... but the cursor moved past it
  EXPECT_EQ(framegen_match_flat_primitives(&a.l, &b.l, 1.0, f.xs.data(), f.ys.data(), 24), 0u);
  EXPECT_EQ(framegen_match_flat_primitives(&a.l, &b.l, 0.0, f.xs.data(), f.ys.data(), 24), 0u);
  EXPECT_EQ(framegen_match_flat_primitives(&a.l, nullptr, 0.5, f.xs.data(), f.ys.data(), 24), 0u);
  list empty;
  EXPECT_EQ(framegen_match_flat_primitives(&empty.l, &b.l, 0.5, f.xs.data(), f.ys.data(), 24), 0u);
  // Only eight candidates are examined from the cursor.
  list c, d;
  c.push(fg_test::flat(xs, ys, 7, clip));
  for (int i = 0; i < 8; ++i) d.push(fg_test::flat(xs, ys, 100 + i, clip));
  d.push(fg_test::flat(xs2, ys, 7, clip));
  frame g(c);
  g.xs[0] = 10;
  framegen_match_flat_primitives(&c.l, &d.l, 0.5, g.xs.data(), g.ys.data(), 24);
  EXPECT_EQ(g.xs[0], 10.0f);
}

TEST(FramegenFlat, SmallMovingFlatPrimitivesAreFlagged) {
  const i32 clip[4] = {0, 0, 319, 239};
  const float small_x[3] = {10, 50, 10}, small_y[3] = {10, 10, 50};
  const float moved_x[3] = {12, 52, 12};
  const float wide_x[3] = {10, 70, 10}, wide_moved[3] = {12, 72, 12};
  list a, b;
  a.push(fg_test::flat(small_x, small_y, 1, clip));
  a.push(fg_test::flat(wide_x, small_y, 2, clip));
  a.push(fg_test::flat(small_x, small_y, 3, clip));  // does not move
  b.push(fg_test::flat(moved_x, small_y, 1, clip));
  b.push(fg_test::flat(wide_moved, small_y, 2, clip));
  b.push(fg_test::flat(small_x, small_y, 3, clip));
  u8 flags[3] = {9, 9, 9};
  framegen_place_objects(&a.l, &b.l, 24, flags);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(flags[1], 0);
  EXPECT_EQ(flags[2], 0);
  framegen_place_objects(&a.l, nullptr, 24, flags);
  EXPECT_EQ(flags[0], 0);
}

TEST(FramegenPose, TheTransformEqualsTheCameraMotion) {
  framegen_solve_result r = one_view(3, -2, 8);
  const fg_test::motion m = fg_test::turn(0.2, 0, 0.6, 0.8);
  for (int k = 0; k < 4; ++k) r.view[0].rotation[k] = m.q[k];
  framegen_view_transform t;
  EXPECT_EQ(framegen_object_pose(&r, 1, 0.5, &t), 0);  // view = views
  EXPECT_EQ(framegen_object_pose(&r, -1, 0.5, &t), 0);
  EXPECT_EQ(framegen_object_pose(nullptr, 0, 0.5, &t), 0);
  ASSERT_EQ(framegen_object_pose(&r, 0, 0.5, &t), 1);
  // The same point through the moved positions of a camera vertex.
  list l;
  const u32 ids[3] = {1, 2, 3};
  const vec3 v[3] = {{30, -20, 150}, {0, 0, 150}, {0, 10, 150}};
  l.push(fg_test::triangle(ids, v));
  const framegen_vertex_placement pl[3] = {camera(), camera(), camera()};
  frame f(l);
  framegen_build_frame(&l.l, &r, pl, 0.5, f.xs.data(), f.ys.data(), nullptr);
  const double p[3] = {30, -20, 150};
  double q[3];
  for (int k = 0; k < 3; ++k) q[k] = t.m[3 * k] * p[0] + t.m[3 * k + 1] * p[1] + t.m[3 * k + 2] * p[2] + t.t[k];
  EXPECT_NEAR(f.xs[0], 160 + q[0] * 256 / q[2], 1e-2);
  EXPECT_NEAR(f.ys[0], 120 + q[1] * 256 / q[2], 1e-2);
  // At fraction 1 the transform is the identity.
  ASSERT_EQ(framegen_object_pose(&r, 0, 1.0, &t), 1);
  EXPECT_NEAR(t.m[0], 1.0f, 1e-6);
  EXPECT_NEAR(t.t[0], 0.0f, 1e-4);
}

TEST(FramegenQuatFraction, ShortestArc) {
  const fg_test::motion m = fg_test::turn(0.6, 1, 0, 0);
  double out[4];
  framegen_quat_fraction(m.q, 0.5, out);
  EXPECT_NEAR(out[0], std::cos(0.15), 1e-12);
  EXPECT_NEAR(out[1], std::sin(0.15), 1e-12);
  const double neg[4] = {-m.q[0], -m.q[1], -m.q[2], -m.q[3]};  // the same rotation
  framegen_quat_fraction(neg, 0.5, out);
  EXPECT_NEAR(out[0], std::cos(0.15), 1e-12);
  EXPECT_NEAR(out[1], std::sin(0.15), 1e-12);
  const double id[4] = {1, 0, 0, 0};
  framegen_quat_fraction(id, 0.3, out);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 0.0);
}

TEST(FramegenMotion, DisagreeingCornersCountAGuess) {
  // A neighbour vertex whose primitive's moving corners disagree by more
  // than a pixel takes their mean and counts one guess.
  list l;
  const u32 ids[3] = {1, 2, 0};
  const vec3 v[3] = {{0, 0, 100}, {40, 0, 100}, {0, 10, 100}};
  l.push(fg_test::triangle(ids, v));
  framegen_solve_result r = one_view(0, 0, 0);
  const framegen_vertex_placement pl[3] = {{FRAMEGEN_PLACE_OBJECT, 0, 1, -10, 0, 100},
                                           {FRAMEGEN_PLACE_OBJECT, 0, 1, 50, 0, 100},
                                           {FRAMEGEN_PLACE_NEIGHBOUR, 0, 0, 0, 0, 0}};
  frame f(l);
  framegen_build_frame(&l.l, &r, pl, 0.5, f.xs.data(), f.ys.data(), nullptr);
  EXPECT_EQ(r.guessed, 1u);
  // Motions -12.8 and +12.8: the mean is 0.
  EXPECT_NEAR(f.xs[2], l.l.items[0].sx[2], 1e-3);
  EXPECT_NEAR(f.xs[0] - l.l.items[0].sx[0], -12.8f, 1e-3);
}

TEST(FramegenMotion, NonFinitePositionsAreSurvived) {
  list l;
  fg_test::sheet(&l, nullptr, 10, fg_test::motion{});
  l.l.items[0].sx[0] = NAN;
  l.l.items[1].sy[1] = INFINITY;
  l.l.items[2].pos[2] = NAN;
  l.l.items[3].sx[2] = 1e30f;
  framegen_solve_result r = one_view(0, 0, 5);
  std::vector<framegen_vertex_placement> pl(30, camera());
  pl[5] = {FRAMEGEN_PLACE_NEIGHBOUR, 0, 0, 0, 0, 0};
  pl[11] = {FRAMEGEN_PLACE_NEIGHBOUR, 0, 0, 0, 0, 0};
  frame f(l);
  framegen_edge_gaps gaps;
  framegen_build_frame(&l.l, &r, pl.data(), 0.5, f.xs.data(), f.ys.data(), &gaps);
  EXPECT_TRUE(std::isfinite(f.xs[20]));
  EXPECT_NE(f.xs[20], l.l.items[6].sx[2]);  // ordinary vertices still move
}

}  // namespace
