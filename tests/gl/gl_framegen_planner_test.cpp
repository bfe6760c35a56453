// The frame-generation planner's decisions: display rectangles, the
// displayed-buffer list, flip detection and flip_vblanks, the back-pressure
// breaker, the matching of the two captured frames, the frame count and
// the solved views of a native-wide frame, which run on into its margins.
#include "gl/framegen/gl_framegen_planner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

fg_planner fresh() {
  fg_planner p;
  fg_planner_init(&p);
  return p;
}

TEST(FramegenPlanner, DisplayRectanglesOfBothKinds) {
  const u32 args[4] = {0, 256, 320, 240};
  fg_rect r = fg_display_rect(31, args, 0, 0);
  EXPECT_EQ(r.y, 256);
  EXPECT_EQ(r.w, 320);
  EXPECT_EQ(r.h, 240);
  r = fg_display_rect(32, args, 428, 54);
  EXPECT_EQ(r.w, 320);
  EXPECT_EQ(r.h, 320) << "the wide present's height is argument word 2";
  r = fg_display_rect(32, args, 100, 50);
  EXPECT_EQ(r.w, 320) << "below 1 it is 320";
  r = fg_display_rect(32, args, 500, 50);
  EXPECT_EQ(r.w, 400);
}

TEST(FramegenPlanner, TheBufferListKeepsFourAndForgetsTheOldest) {
  fg_planner p = fresh();
  EXPECT_EQ(fg_note_buffer(&p, {0, 0, 320, 240}), 0);
  EXPECT_EQ(fg_note_buffer(&p, {0, 256, 320, 240}), 1);
  EXPECT_EQ(fg_note_buffer(&p, {0, 0, 320, 240}), 0);
  EXPECT_EQ(fg_note_buffer(&p, {0, 0, 256, 240}), 0) << "same origin takes the new size";
  EXPECT_EQ(p.buffers[0].w, 256);
  fg_note_buffer(&p, {320, 0, 320, 240});
  fg_note_buffer(&p, {640, 0, 320, 240});
  p.current_buffer = 2;
  EXPECT_EQ(fg_note_buffer(&p, {640, 256, 320, 240}), 3);
  EXPECT_EQ(p.buffer_count, 4);
  EXPECT_EQ(p.buffers[0].y, 256) << "the oldest was dropped";
  EXPECT_EQ(p.current_buffer, -1);
}

// Flip_vblanks after a guest that shows each buffer `every` display frames.
i32 flip_vblanks_for(int every) {
  fg_planner p = fresh();
  for (int frame = 0; frame < 24; ++frame) {
    const fg_rect r{0, (frame / every) % 2 == 0 ? 0 : 256, 320, 240};
    fg_detect_flip(&p, r);
  }
  return p.flip_vblanks;
}

TEST(FramegenPlanner, FlipVblanksCountTheDisplayFramesBetweenFlips) {
  const struct { int every, expected; } cases[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 4}};
  for (const auto& c : cases) EXPECT_EQ(flip_vblanks_for(c.every), c.expected) << c.every;
}

TEST(FramegenPlanner, TheFirstFlipCountsOneAndRepeatsAreDuplicates) {
  fg_planner p = fresh();
  fg_flip_result f = fg_detect_flip(&p, {0, 0, 320, 240});
  EXPECT_EQ(f.kind, FG_FLIP);
  EXPECT_EQ(p.flip_vblanks, 1);
  f = fg_detect_flip(&p, {0, 0, 320, 240});
  EXPECT_EQ(f.kind, FG_SAME_BUFFER);
  EXPECT_EQ(p.dups, 1u);
  // While a plan runs the same buffer is not presented at all.
  fg_plan_start(&p, 2, 1000, 33000000, 16000000, 0);
  f = fg_detect_flip(&p, {0, 0, 320, 240});
  EXPECT_EQ(f.kind, FG_SAME_SKIPPED);
  // A flip ends the plan with its pending image (frames unshown: flushed).
  f = fg_detect_flip(&p, {0, 256, 320, 240});
  EXPECT_EQ(f.kind, FG_FLIP);
  EXPECT_EQ(f.flush_pending, 1);
  EXPECT_EQ(p.flushed, 1u);
  EXPECT_EQ(p.plan_pending, 0);
  EXPECT_EQ(p.flip_vblanks, 3);
  EXPECT_EQ(p.flips, 2u);
}

TEST(FramegenPlanner, AHistoryResetForgetsTheLastFlip) {
  fg_planner p = fresh();
  fg_detect_flip(&p, {0, 0, 320, 240});
  fg_detect_flip(&p, {0, 256, 320, 240});
  EXPECT_EQ(fg_take_history_reset(&p), 0);
  p.history_reset = 1;
  EXPECT_EQ(fg_take_history_reset(&p), 1);
  EXPECT_EQ(p.history_reset, 0);
  // The same buffer again is a first flip now, not a duplicate.
  const fg_flip_result f = fg_detect_flip(&p, {0, 256, 320, 240});
  EXPECT_EQ(f.kind, FG_FLIP);
  EXPECT_EQ(p.flip_vblanks, 1);
  EXPECT_EQ(p.dups, 0u);
}

TEST(FramegenPlanner, BackPressureTripsOnlyWhileGenerating) {
  fg_planner p = fresh();
  p.flip_vblanks = 2;
  const double limit = 2 * 0.25 / 30.0;
  EXPECT_EQ(fg_backpressure(&p, limit * 1.1, 30.0, true), 1);
  EXPECT_EQ(p.ignored_bp, 0u);
  EXPECT_EQ(fg_backpressure(&p, limit * 1.1, 30.0, false), 0);
  EXPECT_EQ(fg_backpressure(&p, limit * 0.5, 30.0, true), 0);
  EXPECT_EQ(fg_backpressure(&p, 0.0, 30.0, true), 0);
  EXPECT_EQ(p.ignored_bp, 2u);
}

TEST(FramegenPlanner, TheCapturedFramesMustMatch) {
  char why[96];
  const fg_capture_info a{1, 0, 0, 320, 240, 0, 1};
  fg_capture_info b = a;
  EXPECT_EQ(fg_lists_match(a, b, why, sizeof why), 1);
  EXPECT_STREQ(why, "");
  b.valid = 0;
  EXPECT_EQ(fg_lists_match(a, b, why, sizeof why), 0);
  EXPECT_STREQ(why, "newer list invalid");
  EXPECT_EQ(fg_lists_match(b, a, why, sizeof why), 0);
  EXPECT_STREQ(why, "older list invalid");
  b = a;
  b.w = 256;
  b.y = 256;
  EXPECT_EQ(fg_lists_match(a, b, why, sizeof why), 0);
  EXPECT_STREQ(why, "display size changed 320x240@0,0 -> 256x240@0,256");
  b = a;
  b.h = 224;  // a height change alone is reported and also stops the plan
  EXPECT_EQ(fg_lists_match(a, b, why, sizeof why), 0);
  EXPECT_EQ(std::string(why).rfind("display size changed", 0), 0u);
  b = a;
  b.wide_width = 428;
  EXPECT_EQ(fg_lists_match(a, b, why, sizeof why), 0);
  EXPECT_STREQ(why, "wide width changed");
  b = a;
  b.scale = 0;
  EXPECT_EQ(fg_lists_match(a, b, why, sizeof why), 0);
  EXPECT_STREQ(why, "no scale");
}

// The newer captured frame is planned from only when the present shows its
// buffer (or it is not valid); the present's kind and two words then go
// with it for the in-between frames.
TEST(FramegenPlanner, TheNewerFrameMustBeThePresentsBuffer) {
  //             words 0..7: x, y, w|wide linear, h|..., linear, fit 4:3
  const u32 args31[8] = {0, 256, 320, 240, 1, 1, 0, 0};
  const u32 args32[8] = {0, 256, 240, 1, 0, 0, 0, 0};
  struct row {
    const char* name;
    u8 valid;
    i32 x, y;
    i32 kind;
    const u32* args;
    int usable;
    fg_present_words words;
  };
  const row rows[] = {
      {"same origin, oversize present", 1, 0, 256, 31, args31, 1, {0, {1, 1}}},
      {"same origin, native-wide present", 1, 0, 256, 32, args32, 1, {1, {1, 0}}},
      {"another y", 1, 0, 0, 31, args31, 0, {}},
      {"another x", 1, 320, 256, 32, args32, 0, {}},
      {"newer frame not valid", 0, 320, 0, 31, args31, 1, {0, {1, 1}}},
  };
  for (const row& c : rows) {
    const fg_rect r = fg_display_rect(c.kind, c.args, 428, 54);
    fg_present_words w{9, {7, 7}};
    char why[64] = "x";
    EXPECT_EQ(fg_newer_present(c.valid, c.x, c.y, r, c.kind, c.args, &w, why, sizeof why), c.usable) << c.name;
    if (c.usable) {
      EXPECT_STREQ(why, "") << c.name;
      EXPECT_EQ(w.wide, c.words.wide) << c.name;
      EXPECT_EQ(w.words[0], c.words.words[0]) << c.name;
      EXPECT_EQ(w.words[1], c.words.words[1]) << c.name;
    } else {
      EXPECT_STREQ(why, "newer list is another buffer") << c.name;
      EXPECT_EQ(w.wide, 9) << c.name << ": nothing recorded";
    }
  }
}

i32 fake_decide(double, double, double, double, double, i32 ceiling) { return ceiling < 2 ? ceiling : 2; }

TEST(FramegenPlanner, ForcedPlansFillTheRefreshSlots) {
  const struct { i32 slots, n; } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {8, 7}};
  for (const auto& c : cases) {
    fg_planner p = fresh();
    fg_count_inputs in{};
    in.forced = true;
    in.slots = c.slots;
    EXPECT_EQ(fg_plan_count(&p, in), c.n) << c.slots;
    EXPECT_EQ(p.last_n, c.n);
  }
}

TEST(FramegenPlanner, UnforcedCountsAskTheRuleAndClassifyRefusals) {
  fg_count_inputs in{};
  in.slots = 4;
  in.hold_passed = true;
  in.backoff_ready = true;
  in.ceiling = 15;
  in.decide = fake_decide;
  fg_planner p = fresh();
  EXPECT_EQ(fg_plan_count(&p, in), 2);
  EXPECT_EQ(p.not_planned, 0u);
  const struct {
    bool hold_passed, stale, backoff_ready;
    i32 ceiling;
    fg_no_plan why;
  } cases[] = {{false, false, true, 15, FG_NP_HELD},
               {true, true, true, 15, FG_NP_STALE},
               {true, false, false, 15, FG_NP_BACKOFF},
               {true, false, true, 0, FG_NP_BUDGET}};
  for (const auto& c : cases) {
    fg_planner q = fresh();
    fg_count_inputs k = in;
    k.hold_passed = c.hold_passed;
    k.stale = c.stale;
    k.backoff_ready = c.backoff_ready;
    k.ceiling = c.ceiling;
    EXPECT_EQ(fg_plan_count(&q, k), 0);
    EXPECT_EQ(q.not_planned, 1u);
    EXPECT_EQ(q.np[c.why], 1u) << c.why;
    EXPECT_EQ(q.last_n, 0);
  }
}

TEST(FramegenPlanner, APlanRebasesItsDueTime) {
  fg_planner p = fresh();
  p.next_due_ns = 500;  // before the real frame
  fg_plan_start(&p, 3, 1000, 66000000, 16000000, 7);
  EXPECT_EQ(p.next_due_ns, 1000u);
  EXPECT_EQ(p.next, 1);
  EXPECT_EQ(p.planned, 3);
  EXPECT_EQ(p.producer_waits_at_plan, 7u);
  p.next_due_ns = 1000 + 8000000;  // within one interval: kept
  fg_plan_start(&p, 3, 1000, 66000000, 16000000, 7);
  EXPECT_EQ(p.next_due_ns, 1000u + 8000000);
  p.next_due_ns = 1000 + 17000000;  // more than one interval ahead
  fg_plan_start(&p, 3, 1000, 66000000, 16000000, 7);
  EXPECT_EQ(p.next_due_ns, 1000u);
}

// A 320-pixel display with 52-pixel margins: views that reach an edge of
// the display reach the same edge of the native-wide picture.
TEST(FramegenPlanner, NativeWideViewsRunOnIntoTheMargins) {
  struct row {
    const char* what;
    float rect[4];
    i32 margin;
    float want[4];
    i32 changed;
  };
  const row rows[] = {
      {"full width", {0, 0, 319, 239}, 52, {-52, 0, 371, 239}, 1},
      {"right edge only", {160, 10, 319, 200}, 52, {160, 10, 371, 200}, 1},
      {"past the right edge", {100, 0, 330, 239}, 52, {100, 0, 382, 239}, 1},
      {"left edge only", {0, 0, 159, 239}, 52, {-52, 0, 159, 239}, 1},
      {"inside", {1, 0, 317, 239}, 52, {1, 0, 317, 239}, 0},
      {"no margin", {0, 0, 319, 239}, 0, {0, 0, 319, 239}, 0},
  };
  for (const row& r : rows) {
    framegen_solve_result s{};
    s.views = 1;
    for (int k = 0; k < 4; ++k) s.view[0].rect[k] = r.rect[k];
    EXPECT_EQ(fg_wide_view_extents(&s, 320, r.margin), r.changed) << r.what;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(s.view[0].rect[k], r.want[k]) << r.what << " edge " << k;
  }
  // Every view is looked at, none beyond the solve's count.
  framegen_solve_result s{};
  s.views = 2;
  const float full[4] = {0, 0, 319, 239};
  for (int v = 0; v < 3; ++v)
    for (int k = 0; k < 4; ++k) s.view[v].rect[k] = full[k];
  EXPECT_EQ(fg_wide_view_extents(&s, 320, 40), 2);
  EXPECT_EQ(s.view[1].rect[2], 359.0f);
  EXPECT_EQ(s.view[2].rect[2], 319.0f) << "not a view of the solve";
  EXPECT_EQ(fg_wide_view_extents(nullptr, 320, 40), 0);
}

}  // namespace
