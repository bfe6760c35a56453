// The pure rules of the reprojected and replayed in-between images: view
// projections, the object test, classes and the small-primitive pass, the
// class buffer, the sizes, the warp cell test and corner motion, the fill
// choice and the replay's redraw decisions and positions.
#include "gl/framegen/gl_reproject_rules.h"

#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <vector>

#include "present/framegen_motion.h"
#include "tests/present/framegen_scene.h"

namespace {

using fg_test::list;
using fg_test::vec3;

framegen_solve_result one_view(double tz = 0) {
  framegen_solve_result r{};
  r.verdict = 1;
  r.views = 1;
  r.view[0].rotation[0] = 1;
  r.view[0].translation[2] = tz;
  r.view[0].rect[2] = 319;
  r.view[0].rect[3] = 239;
  r.view[0].ok = 1;
  return r;
}

// Thirty camera triangles on a sheet, then a small flat sprite that lies 4
// pixels further right in the other frame (older) than in the list (newer);
// every sheet vertex moves with view 0, the sprite's are unchanged.
struct sprite_scene {
  static constexpr float k_moved[3] = {14, 34, 14};
  list older, newer;
  framegen_solve_result r = one_view(5);
  std::vector<framegen_vertex_placement> pl;
  gl_rp_view views[4];
  sprite_scene() {
    fg_test::sheet(&older, &newer, 30, fg_test::motion{});
    const i32 clip[4] = {0, 0, 319, 239};
    const float xs[3] = {10, 30, 10}, ys[3] = {10, 10, 30};
    newer.push(fg_test::flat(xs, ys, 7, clip));
    older.push(fg_test::flat(k_moved, ys, 7, clip));
    r.prims = newer.l.count;
    pl.assign(3 * newer.l.count, framegen_vertex_placement{1, 0, 1, 0, 0, 0});
    for (int v = 0; v < 3; ++v) pl[90 + v] = {0, 255, 0, 0, 0, 0};
    gl_reproject_view_params(&newer.l, pl.data(), views);
  }
};

TEST(ReprojectRules, ViewParamsRecoverTheProjection) {
  list l;
  fg_test::sheet(&l, nullptr, 10, fg_test::motion{});
  std::vector<framegen_vertex_placement> pl(30, framegen_vertex_placement{FRAMEGEN_PLACE_CAMERA, 0, 1, 0, 0, 0});
  gl_rp_view v[4];
  gl_reproject_view_params(&l.l, pl.data(), v);
  EXPECT_NEAR(v[0].cx, 160.0f, 1e-3);
  EXPECT_NEAR(v[0].cy, 120.0f, 1e-3);
  EXPECT_EQ(v[0].focal, 256.0f);
  EXPECT_EQ(v[0].valid, 1.0f);
  EXPECT_EQ(v[1].valid, 0.0f);
  EXPECT_EQ(v[1].focal, 1.0f);
}

TEST(ReprojectRules, ObjectTestAndClasses) {
  list l;
  const u32 ids[3] = {1, 2, 3};
  const vec3 v[3] = {{0, 0, 100}, {10, 0, 100}, {0, 10, 100}};
  l.push(fg_test::triangle(ids, v));
  framegen_solve_result r = one_view(10);  // the other frame was 10 nearer
  // Object vertices whose other position follows the pose: no deviation.
  framegen_vertex_placement pl[3];
  for (int i = 0; i < 3; ++i) pl[i] = {FRAMEGEN_PLACE_OBJECT, 0, 1, l.l.items[0].pos[3 * i], l.l.items[0].pos[3 * i + 1], 90};
  EXPECT_EQ(gl_reproject_place_object(&l.l, pl, &r, 0), 0);
  pl[1].x += 5.0f;  // beyond (100 + 1) x 0.04
  EXPECT_EQ(gl_reproject_place_object(&l.l, pl, &r, 0), 1);
  pl[1].x -= 5.0f;
  gl_rp_view views[4];
  for (gl_rp_view& x : views) x = {160, 120, 256, 1};
  u8 view = 9;
  EXPECT_EQ(gl_reproject_classify(&l.l, pl, &r, views, 0.0, 0, 0, &view), GL_RP_WARP);
  EXPECT_EQ(view, 0);
  // A deviating object is not usable: three-dimensional, kept.
  pl[1].x += 5.0f;
  EXPECT_EQ(gl_reproject_classify(&l.l, pl, &r, views, 0.0, 0, 0, &view), GL_RP_KEEP);
  // A view smaller than the limit: sprite or source by its flag.
  for (int i = 0; i < 3; ++i) pl[i] = {FRAMEGEN_PLACE_CAMERA, 0, 1, 0, 0, 0};
  EXPECT_EQ(gl_reproject_classify(&l.l, pl, &r, views, 1e9, 1, 0, &view), GL_RP_SPRITE);
  EXPECT_EQ(gl_reproject_classify(&l.l, pl, &r, views, 1e9, 0, 0, &view), GL_RP_SOURCE);
  // A view without samples is kept.
  views[0].valid = 0;
  EXPECT_EQ(gl_reproject_classify(&l.l, pl, &r, views, 0.0, 0, 0, &view), GL_RP_KEEP);
  // A flat entry is a sprite or the source.
  const float xs[3] = {0, 10, 0}, ys[3] = {0, 0, 10};
  const i32 clip[4] = {0, 0, 319, 239};
  l.push(fg_test::flat(xs, ys, 1, clip));
  const framegen_vertex_placement none[6] = {pl[0], pl[1], pl[2], {}, {}, {}};
  EXPECT_EQ(gl_reproject_classify(&l.l, none, &r, views, 0.0, 1, 1, &view), GL_RP_SPRITE);
  EXPECT_EQ(gl_reproject_classify(&l.l, none, &r, views, 0.0, 0, 1, &view), GL_RP_SOURCE);
}

TEST(ReprojectRules, SmallPrimitivesAndArea) {
  framegen_solve_result r = one_view();
  EXPECT_NEAR(gl_reproject_small_area(&r), 0.15 * 319 * 239, 1e-6);
  const i32 clip[4] = {0, 0, 319, 239};
  const float xs[3] = {0, 160, 0}, ys[3] = {0, 0, 120}, wide[3] = {0, 161, 0};
  const framegen_primitive a = fg_test::flat(xs, ys, 1, clip), b = fg_test::flat(wide, ys, 1, clip);
  EXPECT_EQ(gl_reproject_small_entry(&a, 0.0, 0), 1);
  EXPECT_EQ(gl_reproject_small_entry(&b, 0.0, 0), 0);
  EXPECT_EQ(gl_reproject_small_entry(&b, 161.0 * 120 + 1, 0), 1);  // below the area limit
  EXPECT_EQ(gl_reproject_small_entry(&a, 0.0, 1), 0);              // a moving sprite stays
  EXPECT_EQ(gl_reproject_small_rect(160, 120), 1);
  EXPECT_EQ(gl_reproject_small_rect(161, 120), 0);
}

TEST(ReprojectRules, ClassBufferGrowsFromItsFirstSize) {
  gl_rp_vertices b{};
  ASSERT_EQ(gl_reproject_append_vertices(&b, 1, 2, 3, 4), 1);
  EXPECT_EQ(b.capacity, 0x50000u);
  EXPECT_EQ(b.count, 30u);
  const float want[12] = {1, 2, 3, 2, 1, 4, 3, 2, 3, 4, 1, 4};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(b.data[5 * i], want[2 * i]);
    EXPECT_EQ(b.data[5 * i + 1], want[2 * i + 1]);
    EXPECT_EQ(b.data[5 * i + 2], 0.0f);
    EXPECT_EQ(b.data[5 * i + 3], 0.0f);
  }
  const float tri[9] = {0, 0, 0.01f, 1, 0, 0.01f, 0, 1, 0.01f};
  while (b.count + 15 <= b.capacity) ASSERT_EQ(gl_reproject_append_triangle(&b, tri, GL_RP_WARP, 2), 1);
  ASSERT_EQ(gl_reproject_append_triangle(&b, tri, GL_RP_WARP, 2), 1);
  EXPECT_EQ(b.capacity, 0xA0000u);
  EXPECT_EQ(b.data[b.count - 2], 1.0f);
  EXPECT_EQ(b.data[b.count - 1], 2.0f);
  gl_rp_vertices_free(&b);
  EXPECT_EQ(b.data, nullptr);
}

TEST(ReprojectRules, SizesAndKey) {
  i32 w = 0, h = 0;
  u64 n = 0;
  gl_reproject_sizes(320, 240, &w, &h, &n);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(n, 460800u);
  EXPECT_EQ(gl_reproject_class_key(3, 320, 1), 3u * 4096 + 320 + 1024);
}

TEST(ReprojectRules, WarpCells) {
  auto cell = [](float d3) {
    const gl_rp_texel c[4] = {{0.01f, 1, 0}, {0.01f, 1, 0}, {0.01f, 1, 0}, {1.0f / d3, 1, 0}};
    return gl_reproject_cell_good(c);
  };
  EXPECT_EQ(cell(111), 0);  // 111 > 100 x 1.06 + 4
  // (110 itself sits on the limit within the rounding of a stored 1/z.)
  EXPECT_EQ(cell(109.9f), 1);
  gl_rp_texel c[4] = {{0.01f, 1, 0}, {0.01f, 1, 0}, {0.01f, 1, 0}, {0.01f, 1, 0}};
  EXPECT_EQ(gl_reproject_cell_good(c), 1);
  c[2].cls = 2;
  EXPECT_EQ(gl_reproject_cell_good(c), 0);
  c[2].cls = 1;
  c[1].view = 1;
  EXPECT_EQ(gl_reproject_cell_good(c), 0);
  c[1].view = 0;
  c[0].inv_z = 0;
  EXPECT_EQ(gl_reproject_cell_good(c), 0);
}

TEST(ReprojectRules, WarpPointFollowsTheMotionModel) {
  // The warp of a camera vertex lands where the motion model moves it.
  list l;
  const u32 ids[3] = {1, 2, 3};
  const vec3 v[3] = {{30, -20, 150}, {0, 0, 150}, {0, 10, 150}};
  l.push(fg_test::triangle(ids, v));
  framegen_solve_result r = one_view(8);
  const fg_test::motion m = fg_test::turn(0.1, 0, 1, 0);
  for (int k = 0; k < 4; ++k) r.view[0].rotation[k] = m.q[k];
  const framegen_vertex_placement pl[3] = {{1, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 0, 0}, {1, 0, 1, 0, 0, 0}};
  float xs[3], ys[3];
  framegen_build_frame(&l.l, &r, pl, 0.5, xs, ys, nullptr);
  framegen_view_transform t;
  ASSERT_EQ(framegen_object_pose(&r, 0, 0.5, &t), 1);
  const float rows[12] = {t.m[0], t.m[1], t.m[2], t.t[0], t.m[3], t.m[4], t.m[5], t.t[1],
                          t.m[6], t.m[7], t.m[8], t.t[2]};
  const gl_rp_view view = {160, 120, 256, 1};
  float out[3];
  gl_reproject_warp_point(l.l.items[0].sx[0], l.l.items[0].sy[0], 1.0f / 150, &view, rows, 0, out);
  EXPECT_NEAR(out[0], xs[0], 1e-2);
  EXPECT_NEAR(out[1], ys[0], 1e-2);
  EXPECT_GT(out[2], 0.0f);
  EXPECT_LT(out[2], 1.0f);
  // A point pushed behind the near limit goes to max(16, Z / 4).
  const float forward[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -140};
  gl_reproject_warp_point(160 + 256 * 10.0f / 100, 120, 1.0f / 100, &view, forward, 0, out);
  EXPECT_NEAR(out[0], 160 + 256 * 10.0f / 25, 1e-3);
  EXPECT_NEAR(out[2], 25.0f / 262144, 1e-9);
  // Inside a native-wide picture the view's centre lies ox further right:
  // a move towards the camera spreads the picture about that column.
  const float nearer[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -50};  // twice the size
  for (const float ox : {0.0f, 52.0f}) {
    gl_reproject_warp_point(160 + ox, 120, 1.0f / 100, &view, nearer, ox, out);
    EXPECT_NEAR(out[0], 160 + ox, 1e-4) << "the centre stays, ox " << ox;
    gl_reproject_warp_point(170 + ox, 120, 1.0f / 100, &view, nearer, ox, out);
    EXPECT_NEAR(out[0], 180 + ox, 1e-4) << "10 right of it goes 20 right, ox " << ox;
  }
}

// A native-wide frame's positions lie its margin to the right in the class
// map, and the other frame's its own margin: the offset differs by the
// difference of the two margins.
TEST(ReprojectRules, TheOtherFramesOffsetFollowsItsOwnMargin) {
  struct row {
    float x_offset, list_margin, other_margin, want;
  };
  for (const row r : {row{52, 52, 52, 52}, row{52, 52, 40, 40}, row{40, 40, 52, 52}, row{0, 0, 0, 0},
                      row{52, 52, 0, 0}, row{0, 0, 52, 52}})
    EXPECT_EQ(gl_reproject_other_offset(r.x_offset, r.list_margin, r.other_margin), r.want)
        << r.x_offset << " " << r.list_margin << " " << r.other_margin;
  sprite_scene sc;
  gl_rp_vertices b{};
  std::vector<u8> sprite(sc.newer.l.count);
  const float own = 52, other = gl_reproject_other_offset(own, 52, 40);
  ASSERT_EQ(gl_reproject_class_primitives(&sc.newer.l, &sc.older.l, sc.pl.data(), &sc.r, sc.views, own, other,
                                          sprite.data(), &b),
            1);
  ASSERT_EQ(b.count, 15u * 92);
  for (int v = 0; v < 3; ++v) {
    EXPECT_FLOAT_EQ(b.data[5 * v], (sc.newer.l.items[0].sx[v] + 52) * 2) << "the list's own triangle";
    EXPECT_FLOAT_EQ(b.data[15 * 31 + 5 * v], (sc.newer.l.items[0].sx[v] + 52) * 2) << "its small-primitive pass";
    EXPECT_FLOAT_EQ(b.data[15 * 91 + 5 * v], (sprite_scene::k_moved[v] + 40) * 2) << "the other frame's sprite";
  }
  gl_rp_vertices_free(&b);
}

TEST(ReprojectRules, FillChoice) {
  EXPECT_EQ(gl_reproject_fill_choice(3, 1), 2);
  EXPECT_EQ(gl_reproject_fill_choice(3, 0), 0);  // no previous frame (or PSX_RP_NOPREV)
  EXPECT_EQ(gl_reproject_fill_choice(1, 1), 1);
  EXPECT_EQ(gl_reproject_fill_choice(2, 1), 1);
  EXPECT_EQ(gl_reproject_fill_choice(0, 1), 0);
}

TEST(ReplayRules, OnlySmallDeviatingTexturedObjectsAreRedrawn) {
  for (const float width : {96.0f, 97.0f}) {
    list l;
    const u32 ids[3] = {1, 2, 3};
    // A triangle `width` pixels wide at z 256 (one unit per pixel).
    const vec3 v[3] = {{0, 0, 256}, {width, 0, 256}, {0, 20, 256}};
    l.push(fg_test::triangle(ids, v));
    l.push(fg_test::triangle(ids, v));
    framegen_solve_result r = one_view();
    std::vector<framegen_vertex_placement> pl(6);
    for (int i = 0; i < 6; ++i)
      pl[i] = {FRAMEGEN_PLACE_OBJECT, 0, 1, l.l.items[0].pos[3 * (i % 3)] - 20, l.l.items[0].pos[3 * (i % 3) + 1], 256};
    pl[0].kind = FRAMEGEN_PLACE_CAMERA;  // the first triangle marks the view
    u8 marked = 0;
    float xs[3], ys[3];
    EXPECT_EQ(gl_replay_after_warp(&l.l, pl.data(), &r, 0, 11, 0.5, &marked, xs, ys), 0);
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(gl_replay_after_warp(&l.l, pl.data(), &r, 1, 9, 0.5, &marked, xs, ys), 0);  // flat: never
    const int drawn = gl_replay_after_warp(&l.l, pl.data(), &r, 1, 11, 0.5, &marked, xs, ys);
    EXPECT_EQ(drawn, width <= 96 ? 1 : 0) << width;
    if (drawn) EXPECT_NEAR(xs[0] - l.l.items[1].sx[0], -10.0f, 1e-3);  // half-way from 20 units left
  }
}

TEST(ReplayRules, Positions) {
  i32 xy[6], sub[6];
  const float whole_x[3] = {1, 2, 3}, whole_y[3] = {4, 5, 6};
  EXPECT_EQ(gl_replay_positions(whole_x, whole_y, 64, 16, 0, xy, sub), 0);
  EXPECT_EQ(xy[0], 65);
  EXPECT_EQ(xy[1], 20);
  EXPECT_EQ(gl_replay_positions(whole_x, whole_y, 64, 16, 1, xy, sub), 1);  // vertex depth active
  const float part_x[3] = {1.5f, 2.25f, -0.5f};
  EXPECT_EQ(gl_replay_positions(part_x, whole_y, 0, 0, 0, xy, sub), 1);
  EXPECT_EQ(xy[0], 2);   // floor(1.5 + 0.5)
  EXPECT_EQ(xy[4], 0);   // floor(-0.5 + 0.5)
  EXPECT_EQ(sub[0], 98304);
  EXPECT_EQ(sub[2], 147456);
  EXPECT_EQ(sub[4], -32768);
  const float nan_x[3] = {NAN, 1e30f, -1e30f};
  gl_replay_positions(nan_x, whole_y, 0, 0, 0, xy, sub);  // stays in range
  EXPECT_EQ(sub[0], 0);
  EXPECT_EQ(xy[2], 32767);
  EXPECT_EQ(sub[2], 32767 * 65536);
  EXPECT_EQ(sub[4], -32768 * 65536);
}

}  // namespace

namespace {

TEST(ReprojectPlan, ClassPrimitivesMotionRowsAndReplayPositions) {
  sprite_scene sc;
  list& older = sc.older;
  list& newer = sc.newer;
  framegen_solve_result& r = sc.r;
  std::vector<framegen_vertex_placement>& pl = sc.pl;
  gl_rp_view* views = sc.views;
  gl_rp_vertices b{};
  std::vector<u8> sprite(newer.l.count);
  ASSERT_EQ(gl_reproject_class_primitives(&newer.l, &older.l, pl.data(), &r, views, 0.0f, 0.0f, sprite.data(), &b), 1);
  EXPECT_EQ(sprite[30], 1);
  // 31 own triangles, then every small one of both lists back to the
  // source: 30 of the list (its moving sprite keeps its class) and 31 of
  // the other.
  ASSERT_EQ(b.count, 15u * 92);
  EXPECT_EQ(b.data[3], static_cast<float>(GL_RP_WARP));
  EXPECT_NEAR(b.data[2], 1.0f / newer.l.items[0].pos[2], 1e-9);
  EXPECT_EQ(b.data[15 * 30 + 3], static_cast<float>(GL_RP_SPRITE));
  EXPECT_EQ(b.data[15 * 31 + 3], static_cast<float>(GL_RP_SOURCE));
  EXPECT_EQ(b.data[15 * 91], 28.0f);  // the older list's sprite at x 14, in class texels
  gl_rp_vertices_free(&b);

  float rows[4][12];
  gl_reproject_motion_rows(&r, 0.5, rows);
  EXPECT_EQ(rows[0][0], 1.0f);
  EXPECT_NEAR(rows[0][11], -2.5f, 1e-6);  // t f - M t = 2.5 - 5
  for (float v : rows[1]) EXPECT_EQ(v, 0.0f);

  std::vector<float> px(3 * newer.l.count), py(3 * newer.l.count);
  EXPECT_EQ(gl_replay_positions_at(&newer.l, &older.l, &r, pl.data(), 0.5, px.data(), py.data()), 1);
  EXPECT_EQ(px[90], 12.0f);  // the sprite half-way from 14 to 10
  EXPECT_NE(px[0], newer.l.items[0].sx[0]);
  // The edge gaps are the motion model's for the same frame.
  framegen_edge_gaps gaps{}, direct{};
  gaps.edge[0][0] = -7.0f;  // overwritten
  std::vector<float> dx(3 * newer.l.count), dy(3 * newer.l.count);
  framegen_solve_result r2 = r;
  framegen_build_frame(&newer.l, &r2, pl.data(), 0.5, dx.data(), dy.data(), &direct);
  gl_replay_positions_at(&newer.l, &older.l, &r, pl.data(), 0.5, px.data(), py.data(), &gaps);
  for (int v = 0; v < FRAMEGEN_MAX_VIEWS; ++v)
    for (int e = 0; e < 4; ++e) EXPECT_EQ(gaps.edge[v][e], direct.edge[v][e]) << v << " " << e;
  r.prims = 0;  // placements that do not cover the list: captured positions
  EXPECT_EQ(gl_replay_positions_at(&newer.l, nullptr, &r, pl.data(), 0.5, px.data(), py.data(), &gaps), 0);
  EXPECT_EQ(px[0], newer.l.items[0].sx[0]);
  for (int e = 0; e < 4; ++e) EXPECT_EQ(gaps.edge[0][e], 0.0f) << "nothing moved, no gaps";
}

// The border strips of a moved view: ceil(gap) + 1 pixels along each edge
// with a positive gap, within the view clipped to the display.
TEST(ReplayRules, MarginStrips) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct row {
    const char* name;
    float rect[4], gap[4];
    std::vector<gl_margin_strip> strips;
  };
  const row rows[] = {
      {"all four", {10, 20, 109, 99}, {3.2f, 2.0f, 0.5f, 7.0f},
       {{10, 20, 5, 80}, {108, 20, 2, 80}, {10, 20, 100, 3}, {10, 92, 100, 8}}},
      {"none moved in", {0, 0, 319, 239}, {0, 0, -4, nan}, {}},
      {"clamped to the view", {10, 20, 19, 29}, {50, 0, 0, 9.5f}, {{10, 20, 10, 10}, {10, 20, 10, 10}}},
      {"an infinite gap", {10, 20, 19, 29}, {inf, 0, 0, 0}, {}},
      {"clipped to the display", {-8, -4, 400, 300}, {0.0f, 1.0f, 2.0f, 0.0f}, {{317, 0, 3, 240}, {0, 0, 320, 2}}},
      {"off the display", {330, 0, 400, 100}, {5, 5, 5, 5}, {}},
  };
  for (const row& r : rows) {
    gl_margin_strip out[4];
    const i32 n = gl_margin_strips(r.rect, r.gap, 320, 240, out);
    ASSERT_EQ(n, static_cast<i32>(r.strips.size())) << r.name;
    for (i32 k = 0; k < n; ++k) {
      const gl_margin_strip& e = r.strips[k];
      EXPECT_EQ(out[k].x, e.x) << r.name << " " << k;
      EXPECT_EQ(out[k].y, e.y) << r.name << " " << k;
      EXPECT_EQ(out[k].w, e.w) << r.name << " " << k;
      EXPECT_EQ(out[k].h, e.h) << r.name << " " << k;
    }
  }
}

}  // namespace
