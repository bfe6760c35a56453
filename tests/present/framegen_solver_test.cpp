// The camera-pose solver: the closed-form fit, vertex order and collection,
// pairing, the seeded consensus and its checks with their failure texts,
// partial success and the placements it hands to the motion model.
#include "present/framegen_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/present/framegen_scene.h"

namespace {

using fg_test::list;
using fg_test::motion;
using fg_test::vec3;

// One solve per object: the constructor runs the solver and the tests then read `verdict`, the
// result `r` and the placements. Building it twice from the same lists gives two independent runs,
// which the determinism test relies on. A null `p` means the defaults.
struct solve {
  framegen_solve_result r{};
  std::vector<framegen_vertex_placement> place;
  int verdict = 0;
  solve(const list& a, const list& b, const framegen_solve_params* p = nullptr) {
    framegen_solve_params d;
    framegen_solver_defaults(&d);
    // Three placements per primitive, sized by the longer list, plus three spare entries so that
    // `data()` points at real storage even for two empty lists. Thirty triangles give 93 entries,
    // so a test that expects a kind for each vertex must stop at 90.
    place.resize(3 * std::max(a.l.count, b.l.count) + 3);
    verdict = frame_gen_solve_camera(&a.l, &b.l, p ? p : &d, &r, place.data());
  }
  // A null reason becomes an empty text, because building a std::string from a null pointer is
  // undefined.
  std::string reason() const { return r.reason ? r.reason : ""; }
};

// The scenes below are tuned to these values: 23 against 24 pairs, a turn of 0.4 against 0.35, 42
// of 90 inliers against one half. Changing a default means reworking those scenes too.
TEST(FramegenSolver, Defaults) {
  framegen_solve_params p;
  framegen_solver_defaults(&p);
  EXPECT_EQ(p.iterations, 64);
  EXPECT_EQ(p.inlier_pixels, 1.0f);
  EXPECT_EQ(p.min_inlier_share, 0.5f);
  EXPECT_EQ(p.min_pairs, 24);
  EXPECT_EQ(p.max_turn, 0.35f);
  EXPECT_EQ(p.max_shift_share, 0.5f);
  EXPECT_EQ(p.object_share, 0.25f);
  EXPECT_EQ(p.allow_partial, 0);
  EXPECT_EQ(p.freeze_small_views, 0);
}

// Moves ten points by a known motion and expects the fit to return it. The points are rounded to
// float before the fit, hence the tolerances rather than exact equality.
TEST(FramegenFitRigid, RecoversARotationAndTranslation) {
  const motion m = [] {
    motion x = fg_test::turn(0.3, 0.6, 0.8, 0.0);
    x.t[0] = 5, x.t[1] = -3, x.t[2] = 12;
    return x;
  }();
  std::vector<float> a, b;
  std::vector<u32> idx;
  for (int i = 0; i < 10; ++i) {
    // x and z both grow linearly with i, so only y (0, 10, 20, 30, 40, 50, 5, 15, ...) keeps the
    // points off a single line. On a line, the turn about that line could not be determined.
    const vec3 p = {i * 7.0 - 30, (i * 13 % 11) * 5.0, 100 + i * 3.0};
    const vec3 q = m.apply(p);
    a.insert(a.end(), {float(p.x), float(p.y), float(p.z)});
    b.insert(b.end(), {float(q.x), float(q.y), float(q.z)});
    idx.push_back(i);
  }
  double out[7];
  ASSERT_EQ(framegen_fit_rigid(a.data(), b.data(), idx.data(), 10, out), 1);
  // The output holds the quaternion with w first, then the translation from index 4. A quaternion
  // and its negative describe the same rotation, so comparing component by component works only
  // with the sign fixed.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(out[k], m.q[k], 1e-5);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[4 + k], m.t[k], 1e-3);
  // A negated result would have w < 0: the fit keeps w >= 0.
  EXPECT_GE(out[0], 0.0);
}

// With all points in one place no rotation can be told from another, so the fit must fall back to
// the identity and still succeed. The translation is then the plain difference, (4, 6, 8) - (1, 2,
// 3) = (3, 4, 5), exact in floating point.
TEST(FramegenFitRigid, CoincidingPointsGiveTheIdentity) {
  const float a[9] = {1, 2, 3, 1, 2, 3, 1, 2, 3};
  const float b[9] = {4, 6, 8, 4, 6, 8, 4, 6, 8};
  const u32 idx[3] = {0, 1, 2};
  double out[7];
  ASSERT_EQ(framegen_fit_rigid(a, b, idx, 3, out), 1);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 0.0);
  EXPECT_EQ(out[2], 0.0);
  EXPECT_EQ(out[3], 0.0);
  EXPECT_EQ(out[4], 3.0);
  EXPECT_EQ(out[5], 4.0);
  EXPECT_EQ(out[6], 5.0);
}

// The identity decides first, then the coordinates: a and b share identity 5 and differ in z, 3
// against 4. A NaN coordinate gives 1 in both directions, so swapping the arguments does not flip
// the sign there and callers must not count on it.
TEST(FramegenVertexOrder, IdentityThenPosition) {
  const framegen_view_vertex a = {5, 1, 2, 3, 9}, b = {5, 1, 2, 4, 1}, c = {6, 0, 0, 0, 0},
                             n = {5, NAN, 2, 3, 0};
  EXPECT_EQ(framegen_vertex_order(&a, &b), -1);
  EXPECT_EQ(framegen_vertex_order(&b, &a), 1);
  EXPECT_EQ(framegen_vertex_order(&a, &c), -1);
  EXPECT_EQ(framegen_vertex_order(&c, &a), 1);
  EXPECT_EQ(framegen_vertex_order(&a, &a), 0);  // H does not count
  EXPECT_EQ(framegen_vertex_order(&a, &n), 1);
  EXPECT_EQ(framegen_vertex_order(&n, &a), 1);
  const framegen_view_vertex big = {0x80000000u, 0, 0, 0, 0};
  // Read as signed, 0x80000000 would be negative and sort before 5.
  EXPECT_EQ(framegen_vertex_order(&a, &big), -1);  // unsigned identities
}

// Nine vertices go in and two come out. Identity 0 is dropped, the repeated triangle adds nothing
// because H is not part of the comparison, and the triangle with another clip rectangle has a
// different view key. The survivors are sorted, so 3 comes before 9 although 9 was pushed first.
TEST(FramegenCollect, SortsAndKeepsOnePerVertex) {
  list l;
  const u32 ids[3] = {9, 0, 3};
  const vec3 v[3] = {{1, 1, 100}, {2, 2, 100}, {3, 3, 100}};
  framegen_primitive p = fg_test::triangle(ids, v);
  l.push(p);
  p.h[0] = 77;  // the same vertices again with another H: the first stays
  l.push(p);
  const i32 other[4] = {0, 0, 10, 10};
  l.push(fg_test::triangle(ids, v, other));  // another view
  std::vector<framegen_view_vertex> out(3 * l.l.count + 1);
  ASSERT_EQ(framegen_collect_view_vertices(&l.l, p.view_key, out.data()), 2u);
  EXPECT_EQ(out[0].id, 3u);
  EXPECT_EQ(out[1].id, 9u);
  EXPECT_EQ(out[1].h, fg_test::k_h);
}

// Both lists need projected primitives. In the second half the first list has a full sheet and the
// second has 30 flat primitives, so being non-empty is not enough.
TEST(FramegenSolver, NoProjections) {
  list a, b;
  EXPECT_EQ(solve(a, b).verdict, 0);
  EXPECT_EQ(solve(a, b).reason(), "no projections");
  const float xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
  const i32 clip[4] = {0, 0, 319, 239};
  for (int i = 0; i < 30; ++i) b.push(fg_test::flat(xs, ys, i, clip));
  fg_test::sheet(&a, nullptr, 30, motion{});
  const solve s(a, b);
  EXPECT_EQ(s.verdict, 0);
  EXPECT_EQ(s.reason(), "no projections");
}

// Five clip rectangles, each 60 wide and side by side, make five views, one more than the solver
// accepts. Both lists hold the same sheets, so nothing but the number of views can cause the
// refusal.
TEST(FramegenSolver, TooManyViews) {
  list a, b;
  for (int k = 0; k < 5; ++k) {
    const i32 clip[4] = {k * 60, 0, k * 60 + 59, 239};
    fg_test::sheet(&a, &b, 2, motion{}, 1000 * (k + 1), clip);
  }
  const solve s(a, b);
  EXPECT_EQ(s.verdict, 0);
  EXPECT_EQ(s.reason(), "too many views");
  EXPECT_EQ(s.r.view[0].pairs, 0u);  // decided before any view was solved
}

TEST(FramegenSolver, FewPairs) {
  // 24 primitives with one identified vertex each; the first list has 23.
  list a, b;
  for (int i = 0; i < 24; ++i) {
    const u32 ids[3] = {static_cast<u32>(100 + i), 0, 0};
    const vec3 v[3] = {{i * 3.0, 0, 120}, {i * 3.0 + 2, 0, 120}, {i * 3.0, 2, 120}};
    b.push(fg_test::triangle(ids, v));
    // Leaving out i = 0 takes the partner of identity 100 away. The zero identities of the other
    // corners form no pairs, so 23 remain, one below the default minimum.
    if (i > 0) a.push(fg_test::triangle(ids, v));
  }
  const solve s(a, b);
  EXPECT_EQ(s.verdict, 0);
  EXPECT_EQ(s.reason(), "few pairs");
  EXPECT_EQ(s.r.view[0].pairs, 23u);
  EXPECT_STREQ(s.r.view[0].failure, "few pairs");
  // A refused solve must leave the placements untouched, the three spare entries included.
  for (const framegen_vertex_placement& p : s.place) EXPECT_EQ(p.kind, 0);
}

// A view with too few pairs sinks the solve only when it is big, and size is counted in
// primitives: 20 triangles with 60 vertices are tolerated here, while the 24 single-vertex
// triangles of the test above are not. A verdict of 1 therefore does not promise that a view was
// solved; `ok` and `failure` tell that per view.
TEST(FramegenSolver, OnlyBigFailingViewsFailTheSolve) {
  // The second list's vertices have no partner in an empty first list.
  for (int n : {20, 24}) {
    list a, b;
    fg_test::sheet(nullptr, &b, n, motion{});
    const solve s(a, b);
    EXPECT_EQ(s.verdict, n < 24 ? 1 : 0) << n;
    EXPECT_STREQ(s.r.view[0].failure, "few pairs");
  }
}

// The nearest partner must be at most half as far away as the next one of the same identity. With
// distances 1.0 and 1.9 the vertex stays unpaired and 89 pairs remain; at exactly 2.0 it is paired
// and all 90 count.
TEST(FramegenSolver, AmbiguousPartnersArePairedOnlyWhenClearlyNearer) {
  for (const double second : {1.9, 2.0}) {
    list a, b;
    fg_test::sheet(&a, &b, 30, motion{});
    // Vertex 1 of the first list moves 1.0 away; another of its identity
    // lies `second` away.
    framegen_primitive& p = a.l.items[0];
    p.pos[0] += 1.0f;
    // Only the first corner has an identity, so the extra triangle adds exactly one rival
    // candidate. It goes into the first list alone, which keeps the second list at 90 vertices.
    const u32 ids[3] = {p.id[0], 0, 0};
    const vec3 v[3] = {{b.l.items[0].pos[0], b.l.items[0].pos[1] + second, b.l.items[0].pos[2]},
                       {0, 0, 100},
                       {1, 0, 100}};
    a.push(fg_test::triangle(ids, v));
    const solve s(a, b);
    EXPECT_EQ(s.r.view[0].pairs, second < 2.0 ? 89u : 90u) << second;
  }
}

TEST(FramegenSolver, IdenticalFramesGiveTheIdentity) {
  list a, b;
  fg_test::sheet(&a, &b, 30, motion{});
  const solve s(a, b);
  ASSERT_EQ(s.verdict, 1);
  EXPECT_EQ(s.r.views, 1u);
  EXPECT_EQ(s.r.prims, 30u);
  const framegen_view& v = s.r.view[0];
  EXPECT_EQ(v.ok, 1u);
  EXPECT_EQ(v.vertices, 90u);
  EXPECT_EQ(v.pairs, 90u);
  EXPECT_EQ(v.inliers, 90u);
  EXPECT_NEAR(v.rotation[0], 1.0, 1e-9);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(v.translation[k], 0.0, 1e-4);
  EXPECT_EQ(s.r.place_camera, 90u);
  // Only the first 90 entries belong to the 30 triangles; the spare ones behind them keep kind 0
  // and would fail.
  for (const framegen_vertex_placement& p : std::vector(s.place.begin(), s.place.begin() + 90)) {
    EXPECT_EQ(p.kind, FRAMEGEN_PLACE_CAMERA);
    EXPECT_EQ(p.view, 0);
    EXPECT_EQ(p.matched, 1);
  }
  EXPECT_EQ(v.rect[2], 319.0f);
}

// Three exact motions, each without outliers, so the consensus has no reason to fail and only the
// limits decide. A shift of 10 passes, a turn of 0.4 exceeds `max_turn` (0.35) and a shift of 120
// breaks the shift limit.
TEST(FramegenSolver, TranslationPassesAndLimitsRefuse) {
  motion shift;
  shift.t[2] = 10;
  {
    list a, b;
    fg_test::sheet(&a, &b, 30, shift);
    const solve s(a, b);
    ASSERT_EQ(s.verdict, 1);
    EXPECT_NEAR(s.r.view[0].translation[2], 10.0, 1e-3);
  }
  {
    list a, b;
    fg_test::sheet(&a, &b, 30, fg_test::turn(0.4, 0, 1, 0));
    const solve s(a, b);
    EXPECT_EQ(s.verdict, 0);
    EXPECT_EQ(s.reason(), "camera turned too far");
    EXPECT_EQ(s.r.view[0].inliers, s.r.view[0].pairs);  // every pair agreed
    for (const framegen_vertex_placement& p : s.place) EXPECT_EQ(p.kind, 0);
  }
  {
    motion far;
    far.t[0] = 120;
    list a, b;
    fg_test::sheet(&a, &b, 30, far);
    const solve s(a, b);
    EXPECT_EQ(s.verdict, 0);
    EXPECT_EQ(s.reason(), "camera moved too far");
  }
}

// Random x and y offsets of up to 60 leave no common motion. Which of the two checks gives up
// first depends on the random values, and std::uniform_real_distribution may yield different ones
// in another standard library, so either reason is accepted.
TEST(FramegenSolver, ScatteredPairsFindNoCamera) {
  list a, b;
  fg_test::sheet(&a, &b, 30, motion{});
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-60, 60);
  for (u32 i = 0; i < b.l.count; ++i)
    for (int k = 0; k < 9; ++k) b.l.items[i].pos[k] += k % 3 == 2 ? 0.0f : u(rng);
  const solve s(a, b);
  EXPECT_EQ(s.verdict, 0);
  const std::string why = s.reason();
  EXPECT_TRUE(why == "no consistent camera" || why == "few inliers") << why;
  framegen_solve_params p;
  framegen_solver_defaults(&p);
  // Without iterations no candidate camera is ever tried, so even two identical lists end without
  // one.
  p.iterations = 0;
  list c, d;
  fg_test::sheet(&c, &d, 30, motion{});
  EXPECT_EQ(solve(c, d, &p).reason(), "no consistent camera");
}

// Each of the 16 triangles moves by its own amount, 10 to 25 units, so they cannot agree on a
// second camera. The 14 still ones give 42 inliers of 90 vertices, a share of about 0.47, just
// under the required 0.5.
TEST(FramegenSolver, HalfOutliersAreFewInliers) {
  list a, b;
  fg_test::sheet(&a, &b, 30, motion{});
  // Move 16 of the 30 triangles by a large amount of their own.
  for (u32 i = 0; i < 16; ++i)
    for (int v = 0; v < 3; ++v) b.l.items[i].pos[3 * v] += 10.0f + static_cast<float>(i);
  const solve s(a, b);
  EXPECT_EQ(s.verdict, 0);
  EXPECT_EQ(s.reason(), "few inliers");
  EXPECT_EQ(s.r.view[0].inliers, 42u);
}

TEST(FramegenSolver, ObjectsAndNeighbours) {
  list a, b;
  fg_test::sheet(&a, &b, 30, motion{});
  // Triangle 0's vertex 0 moved a little by itself (3 units at z ~ 150:
  // well beyond one pixel, well within 0.25 z + 1).
  b.l.items[0].pos[0] += 3.0f;
  // Triangle 1: vertex 2 has no partner in the first list.
  b.l.items[1].id[2] = 99999;
  // Triangle 2: vertex 1 has no provenance.
  b.l.items[2].id[1] = 0;
  // Placements are indexed by 3 * primitive + vertex in the order of the second list. The four
  // counters must add up to its 90 vertices: 1 object, 1 neighbour, 88 camera and 0 unchanged.
  const solve s(a, b);
  ASSERT_EQ(s.verdict, 1);
  const framegen_vertex_placement* p = s.place.data();
  EXPECT_EQ(p[0].kind, FRAMEGEN_PLACE_OBJECT);
  // The camera cannot explain this vertex, so its placement carries its partner's position from
  // the first list, from before the 3 unit move.
  EXPECT_EQ(p[0].x, a.l.items[0].pos[0]);
  EXPECT_EQ(p[1].kind, FRAMEGEN_PLACE_CAMERA);  // matched camera vertices stay
  EXPECT_EQ(p[3 + 2].kind, FRAMEGEN_PLACE_CAMERA);
  // Having an identity but no partner, the vertex still follows the camera; `matched` records that
  // no pair backs it.
  EXPECT_EQ(p[3 + 2].matched, 0);
  EXPECT_EQ(p[6 + 1].kind, FRAMEGEN_PLACE_NEIGHBOUR);
  EXPECT_EQ(p[6 + 1].view, 0);
  EXPECT_EQ(s.r.place_object, 1u);
  EXPECT_EQ(s.r.place_neighbour, 1u);
  EXPECT_EQ(s.r.place_camera, 88u);
  EXPECT_EQ(s.r.place_unchanged, 0u);

  // An object vertex turns its primitive's unmatched camera vertices into
  // neighbours.
  list c, d;
  fg_test::sheet(&c, &d, 30, motion{});
  d.l.items[0].pos[0] += 3.0f;
  // In triangle 1 above, a vertex without a partner stayed with the camera. Here its triangle also
  // holds an object vertex, and that alone changes the outcome, while vertex 2, which has a
  // partner, is not affected.
  d.l.items[0].id[1] = 88888;
  const solve t(c, d);
  EXPECT_EQ(t.place[0].kind, FRAMEGEN_PLACE_OBJECT);
  EXPECT_EQ(t.place[1].kind, FRAMEGEN_PLACE_NEIGHBOUR);
  EXPECT_EQ(t.place[2].kind, FRAMEGEN_PLACE_CAMERA);
}

// The right view turns by 0.5, beyond the limit of 0.35, while the left one stands still. By
// default one such view refuses the whole solve; with `allow_partial` the left view keeps its
// camera and the right view's 90 vertices are marked unchanged and belong to no view.
TEST(FramegenSolver, PartialSuccessKeepsTheGoodView) {
  const i32 left[4] = {0, 0, 159, 239}, right[4] = {160, 0, 319, 239};
  list a, b;
  fg_test::sheet(&a, &b, 30, motion{}, 1, left);
  fg_test::sheet(&a, &b, 30, fg_test::turn(0.5, 1, 0, 0), 10000, right);
  framegen_solve_params p;
  framegen_solver_defaults(&p);
  const solve strict(a, b, &p);
  EXPECT_EQ(strict.verdict, 0);
  EXPECT_EQ(strict.reason(), "camera turned too far");
  p.allow_partial = 1;
  p.freeze_small_views = 1;
  const solve s(a, b, &p);
  ASSERT_EQ(s.verdict, 1);
  EXPECT_EQ(s.r.freeze_small_views, 1);
  EXPECT_EQ(s.r.views, 2u);
  EXPECT_EQ(s.r.view[0].ok, 1u);
  EXPECT_EQ(s.r.view[1].ok, 0u);
  for (int i = 0; i < 90; ++i) EXPECT_EQ(s.place[i].kind, FRAMEGEN_PLACE_CAMERA);
  for (int i = 90; i < 180; ++i) {
    EXPECT_EQ(s.place[i].kind, FRAMEGEN_PLACE_UNCHANGED);
    EXPECT_EQ(s.place[i].view, FRAMEGEN_NO_VIEW);
  }
  EXPECT_EQ(s.r.place_unchanged, 90u);
}

// Triangles 0, 6, 12 and so on, 10 of 60, get wild offsets and the rest only slight noise, so
// about five sixths of the pairs can still agree, well above the required half.
TEST(FramegenSolver, NoisySceneWithOutliersIsDeterministic) {
  std::mt19937 rng(1234);
  std::normal_distribution<double> noise(0.0, 0.05);
  std::uniform_real_distribution<double> wild(-40, 40);
  motion m = fg_test::turn(0.1, 0.0, 0.6, 0.8);
  m.t[0] = 4, m.t[1] = -2, m.t[2] = 6;
  list a, b;
  fg_test::sheet(&a, &b, 60, m);
  for (u32 i = 0; i < b.l.count; ++i)
    for (int k = 0; k < 9; ++k)
      b.l.items[i].pos[k] += static_cast<float>(i % 6 == 0 ? wild(rng) : noise(rng));
  const solve s1(a, b), s2(a, b);
  ASSERT_EQ(s1.verdict, 1) << s1.reason();
  // Compared byte for byte, because a tolerance would hide a search that depends on anything but
  // its input.
  EXPECT_EQ(std::memcmp(s1.r.view, s2.r.view, sizeof s1.r.view), 0);
  for (size_t i = 0; i < s1.place.size(); ++i) {
    const framegen_vertex_placement &p = s1.place[i], &q = s2.place[i];
    EXPECT_TRUE(p.kind == q.kind && p.view == q.view && p.matched == q.matched && p.x == q.x && p.y == q.y &&
                p.z == q.z)
        << i;
  }
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(s1.r.view[0].rotation[k], m.q[k], 2e-3);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(s1.r.view[0].translation[k], m.t[k], 0.3);
  EXPECT_LT(s1.r.view[0].inliers, s1.r.view[0].pairs);  // the outliers are out
}

TEST(FramegenSolver, NonFiniteGuestValuesAreSurvived) {
  // Positions come from guest arithmetic: NaNs and infinities must neither
  // crash the sort, the search or the fit nor place their vertices.
  list a, b;
  fg_test::sheet(&a, &b, 30, motion{});
  b.l.items[3].pos[0] = NAN;
  b.l.items[4].pos[2] = INFINITY;
  a.l.items[5].pos[1] = -INFINITY;
  b.l.items[6].h[0] = NAN;
  const solve s(a, b);
  EXPECT_EQ(s.verdict, 1) << s.reason();
  EXPECT_LE(s.r.view[0].pairs, 90u);
  // Three positions are not finite, which can cost at most three of the 90 pairs; the bound of 80
  // leaves some slack beyond that.
  EXPECT_GE(s.r.view[0].inliers, 80u);
  // Index 9 is vertex 0 of triangle 3, the one with the NaN x.
  EXPECT_NE(s.place[9].kind, FRAMEGEN_PLACE_OBJECT);
  // A list of nothing but NaNs is refused.
  for (u32 i = 0; i < b.l.count; ++i)
    for (float& v : b.l.items[i].pos) v = NAN;
  const solve t(a, b);
  EXPECT_EQ(t.verdict, 0);
}

}  // namespace
