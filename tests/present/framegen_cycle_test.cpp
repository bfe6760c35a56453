// The decisions of frame generation's cycle: pairing two capture slots and
// its reason texts, the image count with its not-planned reasons, the late
// and backed-up checks, the match that picks the redrawn list and the
// check run that refuses a camera passing through geometry.
#include "present/framegen_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/present/framegen_scene.h"

namespace {

using fg_test::list;
using fg_test::motion;
using fg_test::vec3;

TEST(FramegenPair, ReasonsInOrder) {
  const framegen_slot_shape ok = {1, 0, 0, 320, 240, 0, 2};
  struct row {
    framegen_slot_shape older, newer;
    int elsewhere, usable;
    const char* why;
  } rows[] = {
      {ok, ok, 0, 1, ""},
      {{0, 0, 0, 320, 240, 0, 2}, ok, 0, 0, "older list invalid"},
      {ok, {0, 0, 0, 320, 240, 0, 2}, 0, 0, "newer list invalid"},
      {ok, ok, 1, 0, "newer list is another buffer"},
      {ok, {1, 0, 240, 368, 240, 0, 2}, 0, 0, "display size changed 320x240@0,0 -> 368x240@0,240"},
      {ok, {1, 0, 0, 320, 224, 0, 2}, 0, 0, "display size changed 320x240@0,0 -> 320x224@0,0"},
      {ok, {1, 0, 0, 320, 240, 428, 2}, 0, 0, "wide width changed"},
      {ok, {1, 0, 0, 320, 240, 0, 0}, 0, 0, "no scale"},
  };
  for (const row& r : rows) {
    char why[96] = "x";
    EXPECT_EQ(framegen_pair_usable(&r.older, &r.newer, r.elsewhere, why, sizeof why), r.usable) << r.why;
    EXPECT_STREQ(why, r.why);
  }
  // The longest size text still fits the 95 characters it is kept in.
  const framegen_slot_shape big = {1, -2147483647, -2147483647, -2147483647, -2147483647, 0, 1};
  char why[96];
  framegen_pair_usable(&ok, &big, 0, why, sizeof why);
  EXPECT_LE(std::string(why).size(), 95u);
}

struct planning {
  framegen_backoff backoff;
  framegen_cost_estimator estimator;
  framegen_ceiling ceiling;
  planning() {
    framegen_backoff_init(&backoff, 0.5, 8, 2);
    framegen_track_init(&estimator, 2, 16);
    framegen_ceiling_init(&ceiling, 15, 2);
  }
  int run(const framegen_plan_inputs& in, int* np) {
    double e = -1;
    return framegen_plan_images(&in, &backoff, &estimator, &ceiling, &e, np);
  }
};

TEST(FramegenPlanImages, ForcedAndReasons) {
  planning p;
  int np = 0;
  framegen_plan_inputs in = {10.0, 0.0, 1.0 / 30, 120, 0.0, 0.0, 1, 0};  // 4 slots
  EXPECT_EQ(p.run(in, &np), 3);
  EXPECT_EQ(np, -1);
  in.refresh_hz = 60;  // 2 slots
  EXPECT_EQ(p.run(in, &np), 1);
  in.forced = 0;
  // No estimate yet: one probing image when a third of the budget is free.
  in.real_cost = 0.01;
  EXPECT_EQ(p.run(in, &np), 1);
  // Held, behind, back-off open, no room.
  in.hold_until = 11.0;
  EXPECT_EQ(p.run(in, &np), 0);
  EXPECT_EQ(np, FRAMEGEN_NP_HELD);
  in.hold_until = 0.0;
  in.behind = 1;
  EXPECT_EQ(p.run(in, &np), 0);
  EXPECT_EQ(np, FRAMEGEN_NP_BEHIND);
  in.behind = 0;
  framegen_backoff_note(&p.backoff, 9.9, "guest late");
  EXPECT_EQ(p.run(in, &np), 0);
  EXPECT_EQ(np, FRAMEGEN_NP_BACKOFF);
  in.now = 10.5;
  in.real_cost = 0.025;
  EXPECT_EQ(p.run(in, &np), 0);
  EXPECT_EQ(np, FRAMEGEN_NP_ROOM);
  // With an estimate the count follows the spare time and the ceiling.
  in.real_cost = 0.01;
  in.refresh_hz = 144;
  framegen_cost_sample(&p.estimator, 0.004, 0.01);
  EXPECT_EQ(p.run(in, &np), 4);
  framegen_ceiling_lower(&p.ceiling, 3, 10.5);
  EXPECT_EQ(p.run(in, &np), 2);
}

TEST(FramegenFlipChecks, LateAndBackedUp) {
  framegen_flip_inputs in = {10.0, 9.8, 0.001, 0.0, 60.0, 1, 0, 2};
  framegen_flip_outcome o = framegen_flip_checks(&in);
  EXPECT_STREQ(o.trips[0], "guest late");
  EXPECT_EQ(o.trips[1], nullptr);
  in.reproject = 1;  // a cheap reprojected image does not count
  o = framegen_flip_checks(&in);
  EXPECT_EQ(o.trips[0], nullptr);
  EXPECT_EQ(o.ignored_late, 1);
  in.reproject = 0;
  in.last_generated = 9.4;  // nothing generated in the last 0.5 s
  o = framegen_flip_checks(&in);
  EXPECT_EQ(o.ignored_late, 1);
  in.late = 0;
  in.last_generated = 9.8;
  in.wait_growth_s = 2 * 0.25 / 60 + 1e-6;
  o = framegen_flip_checks(&in);
  EXPECT_STREQ(o.trips[0], "queue backed up");
  in.wait_growth_s = 0.001;  // a small wait is only counted
  o = framegen_flip_checks(&in);
  EXPECT_EQ(o.trips[0], nullptr);
  EXPECT_EQ(o.ignored_bp, 1);
  in.wait_growth_s = 0.0;
  EXPECT_EQ(framegen_flip_checks(&in).ignored_bp, 0);
  in.wait_growth_s = 0.01;  // above 2 x 0.25 / 59.94 with no known rate
  in.vblank_hz = 0;
  in.last_generated = -1;
  EXPECT_EQ(framegen_flip_checks(&in).ignored_bp, 1);
}

struct matched {
  framegen_solve_result r{};
  std::vector<framegen_vertex_placement> place;
  std::vector<float> xs, ys;
  int redraw_older = -1, verdict = 0;
  matched(const list& older, const list& newer, int reproject, int n, i32 width = 320, float margin = 0) {
    const size_t m = 3 * std::max(older.l.count, newer.l.count) + 3;
    place.resize(m);
    xs.resize(m);
    ys.resize(m);
    verdict = framegen_match_lists(&older.l, &newer.l, reproject, n, width, margin, &r, place.data(), xs.data(),
                                   ys.data(), &redraw_older);
  }
};

TEST(FramegenMatch, RedrawPicksTheListThatMovesAway) {
  motion nearer, farther;
  nearer.t[2] = -10;  // the newer frame is 10 units nearer
  farther.t[2] = 10;
  {
    list older, newer;
    fg_test::sheet(&older, &newer, 30, nearer);
    const matched m(older, newer, 0, 1);
    ASSERT_EQ(m.verdict, 1);
    EXPECT_EQ(m.redraw_older, 1);
    EXPECT_NEAR(m.r.view[0].translation[2], 10.0, 1e-3);  // newer onto older
  }
  {
    list older, newer;
    fg_test::sheet(&older, &newer, 30, farther);
    const matched m(older, newer, 0, 1);
    ASSERT_EQ(m.verdict, 1);
    EXPECT_EQ(m.redraw_older, 0);
    EXPECT_NEAR(m.r.view[0].translation[2], 10.0, 1e-3);  // older onto newer
  }
  {
    list older, newer;
    fg_test::sheet(&older, &newer, 30, nearer);
    const matched m(older, newer, 1, 1);  // reprojection: always the newer
    ASSERT_EQ(m.verdict, 1);
    EXPECT_EQ(m.redraw_older, 0);
    EXPECT_EQ(m.r.freeze_small_views, 1);
  }
}

TEST(FramegenMatch, ACameraThroughGeometryIsRefused) {
  // Points at depth 18 that were at 10 in the older frame: half-way back
  // they would lie at 14, nearer than 16.
  list older, newer;
  for (int i = 0; i < 30; ++i) {
    const double x = -6 + (i % 6) * 2.0, y = -4 + (i / 6) * 2.0;
    const vec3 b[3] = {{x, y, 18}, {x + 0.5, y, 18.2}, {x, y + 0.5, 17.8}};
    const vec3 a[3] = {{x, y, 10}, {x + 0.5, y, 10.2}, {x, y + 0.5, 9.8}};
    const u32 ids[3] = {3u * i + 1, 3u * i + 2, 3u * i + 3};
    older.push(fg_test::triangle(ids, a));
    newer.push(fg_test::triangle(ids, b));
  }
  const matched m(older, newer, 0, 1);
  EXPECT_EQ(m.verdict, 0);
  EXPECT_STREQ(m.r.reason, "camera passes through geometry");
  EXPECT_GT(m.r.clamped, 0u);
}

TEST(FramegenMatch, WideFramesWidenFullWidthViews) {
  const i32 full[4] = {0, 0, 319, 239}, part[4] = {40, 0, 200, 239};
  list older, newer;
  fg_test::sheet(&older, &newer, 30, motion{}, 1, full);
  fg_test::sheet(&older, &newer, 30, motion{}, 5000, part);
  const matched m(older, newer, 1, 1, 320, 54);
  ASSERT_EQ(m.verdict, 1);
  EXPECT_EQ(m.r.view[0].rect[0], -54.0f);
  EXPECT_EQ(m.r.view[0].rect[2], 373.0f);
  EXPECT_EQ(m.r.view[1].rect[0], 40.0f);
  EXPECT_EQ(m.r.view[1].rect[2], 200.0f);
}

TEST(FramegenCostAverage, FirstSampleAsItIs) {
  EXPECT_EQ(framegen_cost_average(0, 0.004), 0.004);
  EXPECT_DOUBLE_EQ(framegen_cost_average(0.004, 0.014), 0.005);
}

}  // namespace
