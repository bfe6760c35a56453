// The two dynamic-resolution controllers driven by synthetic frames: the
// range at start, the busy rules, the area-model step target, the undo with
// its doubling down-step block, the level cool-downs, holds, gaps and
// forcing, and on the render-cost side the thin interval, the queue-full
// step, fast descent and the two-strike undo.
#include "present/dynres_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr double k_period = 1.0 / 64.0;  // 32 frames make a 0.5 s window exactly

// Feeds the GPU-load controller one window of frames at `load` with `late`
// late frames; `now` moves on by each frame's interval. Returns the level
// after the window, and in *changed_at the time the level last changed.
struct gpu_driver {
  dynres_gpu_controller c;
  double now = 100.0;
  i32 window(double load, i32 late, i32 frames = 32) {
    i32 level = c.level;
    for (i32 i = 0; i < frames; ++i) {
      const double interval = i < late ? k_period * 1.2 : k_period;
      now += interval;
      const dynres_gpu_frame f{k_period, interval, load * k_period, 0};
      level = dynres_gpu_sample(&c, now, &f);
    }
    return level;
  }
};

struct cost_driver {
  dynres_cost_controller c;
  double now = 100.0;
  // One interval (16 samples of 1/64 s) with every sample measuring
  // `frames` render frames at `load` each and waiting `wait_share` of it.
  i32 interval(double load, double wait_share, i32 frames = 1, i32 samples = 16) {
    i32 level = c.level;
    for (i32 i = 0; i < samples; ++i) {
      now += k_period;
      const dynres_cost_frame f{k_period, k_period, frames, frames * load * k_period,
                                wait_share * k_period, 0, 0.0};
      level = dynres_cost_sample(&c, now, &f);
    }
    return level;
  }
};

}  // namespace

TEST(dynres_gpu, init_clamps_the_range_and_starts_inside_it) {
  struct row {
    i32 floor, ceiling, start, want_floor, want_ceiling, want_level;
  };
  const row rows[] = {
      {4, 40, 1, 4, 32, 4},   {0, 0, 0, 1, 1, 1},   {1, 8, 9, 1, 8, 8},
      {9, 8, 5, 8, 8, 8},     {2, 6, 3, 2, 6, 3},   {-3, 32, 40, 1, 32, 32},
  };
  for (const row& r : rows) {
    dynres_gpu_controller c;
    dynres_gpu_init(&c, nullptr, r.floor, r.ceiling, r.start);
    EXPECT_EQ(c.floor, r.want_floor) << r.floor << "," << r.ceiling << "," << r.start;
    EXPECT_EQ(c.ceiling, r.want_ceiling);
    EXPECT_EQ(c.level, r.want_level);
    EXPECT_STREQ(c.last_reason, "start");
    EXPECT_EQ(c.previous_load, -1.0);
    EXPECT_EQ(c.last_up[7], -1e9);
    EXPECT_EQ(c.cooldown_len[7], 10.0);
    EXPECT_EQ(c.down_block_len, 30.0);
    dynres_cost_controller k;
    dynres_cost_init(&k, nullptr, r.floor, r.ceiling, r.start);
    EXPECT_EQ(k.floor, r.want_floor);
    EXPECT_EQ(k.ceiling, r.want_ceiling);
    EXPECT_EQ(k.level, r.want_level);
    EXPECT_EQ(k.descent_armed, 1);
    EXPECT_EQ(k.down_block_len, 20.0);
  }
}

TEST(dynres_gpu, defaults_hold_the_documented_values) {
  dynres_gpu_settings g;
  dynres_gpu_defaults(&g);
  EXPECT_EQ(g.window_s, 0.5);
  EXPECT_EQ(g.busy_late, 2);
  EXPECT_EQ(g.down_spacing_late, 6);
  EXPECT_EQ(g.up_spacing_after_down_s, 5.0);
  EXPECT_EQ(g.cooldown_reset_s, 60.0);
  EXPECT_EQ(g.step_cost_s, 0.004);
  dynres_cost_settings k;
  dynres_cost_defaults(&k);
  EXPECT_EQ(k.interval_s, 0.25);
  EXPECT_EQ(k.over_intervals, 2);
  EXPECT_EQ(k.strike_expiry_s, 2.0);
  EXPECT_EQ(k.scaled_share, 0.8);
  EXPECT_EQ(k.min_measured, 0.5);
  EXPECT_EQ(k.descent_target, 0.78);
}

TEST(dynres_gpu, area_model_predicts_the_step_down_target) {
  EXPECT_NEAR(dynres_area_predict(0.95, 0.6, 8, 7), 0.95 * (0.6 * 49.0 / 64.0 + 0.4), 1e-12);
  EXPECT_NEAR(dynres_area_predict(0.95, 0.6, 8, 7), 0.816, 1e-3);
  EXPECT_NEAR(dynres_area_predict(0.95, 0.6, 8, 6), 0.701, 1e-3);
  EXPECT_EQ(dynres_area_predict(0.95, 0.6, 0, 6), 0.95);
  EXPECT_EQ(dynres_area_predict(0.95, 0.6, 8, -1), 0.95);
  gpu_driver d;
  dynres_gpu_init(&d.c, nullptr, 1, 8, 8);
  d.window(0.95, 2);
  EXPECT_EQ(d.c.level, 6);
  EXPECT_STREQ(d.c.last_reason, "busy with late frames");
  EXPECT_EQ(d.c.downs, 1u);
  EXPECT_EQ(d.c.verify.pending, 1);
  EXPECT_EQ(d.c.verify.from, 8);
  EXPECT_EQ(d.c.verify.to, 6);
  EXPECT_NEAR(d.c.verify.load_predicted, 0.701, 1e-3);
}

TEST(dynres_gpu, busy_windows_and_their_reasons) {
  struct row {
    double first_load;
    i32 first_late;
    double load;
    i32 late;
    const char* reason;  // null: no step
  };
  const row rows[] = {
      {0.93, 0, 0.95, 1, "busy for two windows"},
      {0.5, 0, 0.901, 2, "busy with late frames"},
      {0.5, 0, 0.95, 1, nullptr},   // one window over busy2 is not enough
      {0.915, 0, 0.95, 0, nullptr},  // the earlier window must exceed busy2
      {0.5, 0, 0.89, 5, nullptr},   // late frames need busy_load
  };
  for (const row& r : rows) {
    gpu_driver d;
    dynres_gpu_init(&d.c, nullptr, 1, 8, 8);
    d.window(r.first_load, r.first_late);
    ASSERT_EQ(d.c.level, 8);
    d.window(r.load, r.late);
    if (r.reason != nullptr) {
      EXPECT_LT(d.c.level, 8) << r.load;
      EXPECT_STREQ(d.c.last_reason, r.reason);
    } else {
      EXPECT_EQ(d.c.level, 8) << r.load << " " << r.late;
    }
  }
}

TEST(dynres_gpu, down_steps_keep_their_spacing_unless_many_frames_are_late) {
  gpu_driver d;
  dynres_gpu_init(&d.c, nullptr, 1, 16, 16);
  d.window(0.99, 2);
  const i32 after_first = d.c.level;
  ASSERT_LT(after_first, 16);
  d.window(0.5, 0);  // skipped: straddles the switch
  d.window(0.5, 0);  // verified: the load fell as predicted
  // 1 s after the first step: a busy window with 2 late frames waits ...
  d.window(0.99, 2);
  EXPECT_EQ(d.c.level, after_first);
  // ... one with 6 late frames does not.
  d.window(0.99, 6);
  EXPECT_LT(d.c.level, after_first);
}

TEST(dynres_gpu, unhelpful_down_step_is_undone_and_blocks_doubling_to_480_s) {
  gpu_driver d;
  dynres_gpu_init(&d.c, nullptr, 1, 8, 8);
  const double blocks[] = {30, 60, 120, 240, 480};
  for (double want : blocks) {
    // Wait out the block, then be busy: 8 -> 6 predicted 0.95 -> 0.70.
    while (d.now < d.c.down_blocked_until) d.window(0.5, 1);
    d.window(0.95, 2);
    ASSERT_EQ(d.c.level, 6) << want;
    d.window(0.9, 0);  // first window: ignored
    d.window(0.9, 0);  // verdict: achieved 0.05 < 0.3 x 0.25
    const double verdict = d.now;
    EXPECT_STREQ(d.c.last_reason, "down step did not lower the load (not resolution-bound)");
    EXPECT_NEAR(d.c.down_blocked_until - verdict, want, 1e-9);
    EXPECT_EQ(d.c.level, 6);
    // The undo comes at the first window end one second after the verdict.
    double undone_at = 0;
    for (int i = 0; i < 4 && d.c.level == 6; ++i) {
      d.window(0.9, 0);
      if (d.c.level != 6) undone_at = d.now;
    }
    EXPECT_EQ(d.c.level, 8);
    EXPECT_STREQ(d.c.last_reason, "undo");
    EXPECT_GE(undone_at - verdict, 1.0 - 1e-9);
    EXPECT_LE(undone_at - verdict, 1.5 + 1e-9);
  }
  EXPECT_EQ(d.c.undos, 5u);
  EXPECT_EQ(d.c.down_block_len, 480.0);
  // A busy window inside the block does not step.
  d.window(0.99, 8);
  EXPECT_EQ(d.c.level, 8);
}

TEST(dynres_gpu, down_block_restarts_after_300_s_without_an_undo) {
  gpu_driver d;
  dynres_gpu_init(&d.c, nullptr, 1, 8, 8);
  for (int round = 0; round < 2; ++round) {
    while (d.now < d.c.down_blocked_until) d.window(0.5, 1);
    if (round == 1) d.now += 300.0;  // a long quiet stretch
    d.window(0.95, 2);
    d.window(0.9, 0);
    d.window(0.9, 0);
    EXPECT_NEAR(d.c.down_blocked_until - d.now, 30.0, 1e-9) << round;
    for (int i = 0; i < 4; ++i) d.window(0.9, 0);
  }
}

// Steps up from 3 to 4 (ceiling 4) with low load, stays `linger_s`, then
// drives busy windows until it leaves 4 again; returns the up step's time.
static double up_then_leave(gpu_driver* d, double linger_s) {
  EXPECT_EQ(d->c.level, 3);
  const double blocked_until = d->c.up_blocked_until[4];
  while (d->c.level == 3) d->window(0.3, 0);
  EXPECT_EQ(d->c.level, 4);
  EXPECT_STREQ(d->c.last_reason, "headroom");
  const double up_at = d->now;
  EXPECT_GE(up_at, blocked_until);
  while (d->now < up_at + linger_s) d->window(0.3, 0);
  while (d->c.level == 4) d->window(0.99, 2);
  return up_at;
}

TEST(dynres_gpu, leaving_a_level_soon_after_stepping_up_blocks_it_doubling_to_160_s) {
  gpu_driver d;
  dynres_gpu_init(&d.c, nullptr, 1, 4, 3);
  const double cooldowns[] = {10, 20, 40, 80, 160, 160};
  u64 relapses = 0;
  for (double want : cooldowns) {
    up_then_leave(&d, 1.0);
    EXPECT_EQ(d.c.relapses, ++relapses);
    EXPECT_NEAR(dynres_gpu_cooldown_left(&d.c, 4, d.c.last_down), want, 1e-9);
  }
  // 60 s at the level without another up step: no relapse on leaving, and
  // the next relapse blocks for 10 s again.
  up_then_leave(&d, 61.0);
  EXPECT_EQ(d.c.relapses, relapses);
  EXPECT_EQ(dynres_gpu_cooldown_left(&d.c, 4, d.now), 0.0);
  EXPECT_EQ(d.c.cooldown_len[4], 10.0);
  up_then_leave(&d, 1.0);
  EXPECT_EQ(d.c.relapses, relapses + 1);
  EXPECT_NEAR(dynres_gpu_cooldown_left(&d.c, 4, d.c.last_down), 10.0, 1e-9);
}

TEST(dynres_gpu, up_step_waits_for_a_frame_with_idle_time) {
  gpu_driver d;
  dynres_gpu_init(&d.c, nullptr, 1, 4, 2);
  while (d.c.up_ready == 0) d.window(0.3, 0);
  // A frame without idle time for the switch: no step.
  d.c.step_cost_s = 0.01;
  const dynres_gpu_frame full{k_period, k_period, k_period - 0.005, 0};
  EXPECT_EQ(dynres_gpu_sample(&d.c, d.now += k_period, &full), 2);
  const dynres_gpu_frame idle{k_period, k_period, k_period - 0.011, 0};
  EXPECT_EQ(dynres_gpu_sample(&d.c, d.now += k_period, &idle), 3);
  EXPECT_EQ(d.c.ups, 1u);
  EXPECT_EQ(d.c.last_change_was_up, 1);
}

TEST(dynres_gpu, holds_gaps_skips_and_forcing) {
  gpu_driver d;
  dynres_gpu_init(&d.c, nullptr, 1, 8, 8);
  // A gap holds for a second.
  const dynres_gpu_frame gap{k_period, 5 * k_period, 0.0, 0};
  d.window(0.99, 2, 10);
  dynres_gpu_sample(&d.c, d.now += gap.interval_s, &gap);
  EXPECT_STREQ(d.c.last_reason, "gap");
  EXPECT_NEAR(d.c.hold_until, d.now + 1.0, 1e-12);
  EXPECT_EQ(d.c.held_windows, 1u);
  d.window(0.99, 2);  // inside the hold: ignored
  EXPECT_EQ(d.c.level, 8);
  EXPECT_EQ(d.c.windows, 0u);
  // Skipped frames reset the window.
  d.now += 2.0;
  d.window(0.99, 2, 20);
  const dynres_gpu_frame skip{k_period, k_period, k_period, 1};
  dynres_gpu_sample(&d.c, d.now, &skip);
  EXPECT_EQ(d.c.open.frames, 0);
  EXPECT_EQ(d.c.held_windows, 2u);
  // No sample, a bad period: nothing.
  EXPECT_EQ(dynres_gpu_sample(&d.c, d.now, nullptr), 8);
  const dynres_gpu_frame bad{0.0, k_period, k_period, 0};
  EXPECT_EQ(dynres_gpu_sample(&d.c, d.now, &bad), 8);
  // Forcing freezes the level.
  EXPECT_EQ(dynres_gpu_force(&d.c, 40), 8);
  EXPECT_EQ(dynres_gpu_force(&d.c, 5), 5);
  EXPECT_STREQ(d.c.last_reason, "forced");
  d.window(0.99, 8);
  d.window(0.99, 8);
  EXPECT_EQ(d.c.level, 5);
  EXPECT_EQ(d.c.windows, 0u);
  EXPECT_EQ(dynres_gpu_force(&d.c, 0), 5);
  EXPECT_STREQ(d.c.last_reason, "force released");
  EXPECT_EQ(d.c.forced, 0);
  // A hold never shortens one in force.
  dynres_gpu_hold(&d.c, d.now, 5.0);
  dynres_gpu_hold(&d.c, d.now, 1.0);
  dynres_gpu_hold(&d.c, d.now, -3.0);
  EXPECT_NEAR(d.c.hold_until, d.now + 5.0, 1e-12);
}

TEST(dynres_gpu, gaps_that_last_longer_than_their_hold_are_the_frame_rate) {
  gpu_driver d;
  dynres_gpu_init(&d.c, nullptr, 1, 8, 8);
  // An isolated hitch holds; frames at five periods for good are load.
  const dynres_gpu_frame gap{k_period, 5 * k_period, 5 * k_period, 0};
  dynres_gpu_sample(&d.c, d.now += gap.interval_s, &gap);
  EXPECT_STREQ(d.c.last_reason, "gap");
  d.window(0.5, 0, 4);
  d.now += 1.0;
  d.window(0.5, 0, 4);
  EXPECT_EQ(d.c.gap_since, 0.0) << "a second without a gap ends the run";
  // Every other frame a gap, the others at 1.5 periods.
  const dynres_gpu_frame slow{k_period, 1.5 * k_period, 1.5 * k_period, 0};
  i32 frames = 0;
  while (d.c.level == 8 && frames < 400) {
    const dynres_gpu_frame& f = frames % 2 == 0 ? gap : slow;
    dynres_gpu_sample(&d.c, d.now += f.interval_s, &f);
    ++frames;
  }
  EXPECT_LT(d.c.level, 8);
  EXPECT_STREQ(d.c.last_reason, "busy with late frames");
  EXPECT_GT(d.c.last.load, 1.4);
  // The first second of the run was held like a hitch.
  EXPECT_GE(frames * 3.25 * k_period, 1.0);
}

TEST(dynres_gpu, cooldown_left_and_switch_cost_learning) {
  dynres_gpu_controller c;
  dynres_gpu_init(&c, nullptr, 1, 32, 32);
  EXPECT_EQ(dynres_gpu_cooldown_left(&c, 33, 0.0), 0.0);
  EXPECT_EQ(dynres_gpu_cooldown_left(&c, 0xFFFFFFFFu, 0.0), 0.0);
  c.up_blocked_until[32] = 12.0;
  EXPECT_EQ(dynres_gpu_cooldown_left(&c, 32, 10.0), 2.0);
  EXPECT_EQ(dynres_gpu_cooldown_left(&c, 32, 20.0), 0.0);
  dynres_cost_controller k;
  dynres_cost_init(&k, nullptr, 1, 32, 32);
  EXPECT_EQ(dynres_cost_cooldown_left(&k, 33, 0.0), 0.0);
  dynres_ema(&c, 0.0);
  dynres_ema(&c, -1.0);
  EXPECT_EQ(c.step_cost_s, 0.004);
  dynres_ema(&c, 0.014);
  EXPECT_NEAR(c.step_cost_s, 0.004 + 0.01 * 0.3, 1e-15);
}

TEST(dynres_gpu, verified_steps_teach_the_scaled_share) {
  gpu_driver d;
  dynres_gpu_init(&d.c, nullptr, 1, 8, 8);
  d.window(0.95, 2);  // 8 -> 6
  d.window(0.5, 0);
  d.window(0.5, 0);   // verdict: r = (0.5 / 0.95 - 1) / (36 / 64 - 1), clamped
  const double r = std::clamp((0.5 / 0.95 - 1.0) / (36.0 / 64.0 - 1.0), 0.1, 0.95);
  EXPECT_NEAR(d.c.scaled_share, 0.6 + (r - 0.6) * 0.3, 1e-12);
}

TEST(dynres_cost, thin_intervals_are_ignored) {
  cost_driver d;
  dynres_cost_init(&d.c, nullptr, 1, 8, 8);
  // 16 samples with 7 measured frames: under half a frame per sample.
  for (i32 i = 0; i < 16; ++i) {
    d.now += k_period;
    const dynres_cost_frame f{k_period, k_period, i < 7 ? 1 : 0, i < 7 ? 2 * k_period : 0.0,
                              0.0, 0, 0.0};
    dynres_cost_sample(&d.c, d.now, &f);
  }
  EXPECT_EQ(d.c.thin_windows, 1u);
  EXPECT_EQ(d.c.windows, 1u);
  EXPECT_EQ(d.c.level, 8);
  EXPECT_EQ(d.c.last.valid, 0);
  // 8 of 16 is enough: the over-budget load is judged.
  d.interval(2.0, 0.0, 1, 8);
  d.interval(2.0, 0.0, 0, 8);
  EXPECT_EQ(d.c.thin_windows, 1u);
  EXPECT_LT(d.c.level, 8);
}

TEST(dynres_cost, a_full_queue_steps_down_even_at_low_load) {
  cost_driver d;
  dynres_cost_init(&d.c, nullptr, 1, 8, 8);
  d.interval(0.2, 0.2);
  EXPECT_EQ(d.c.level, 7);
  EXPECT_STREQ(d.c.last_reason, "queue full (render thread behind)");
  EXPECT_NEAR(d.c.last.bp_share, 0.2, 1e-12);
  EXPECT_EQ(d.c.last.over, 1);
  EXPECT_EQ(d.c.downs, 1u);
  EXPECT_EQ(d.c.fast_downs, 0u);
}

TEST(dynres_cost, over_budget_reasons_and_streaks) {
  struct row {
    double load;
    i32 intervals_to_step;
    const char* reason;
  };
  const row rows[] = {
      {0.9, 2, "render cost over budget"},        // soft: two intervals
      {1.05, 1, "render cost over the interval"},  // hard: one
  };
  for (const row& r : rows) {
    cost_driver d;
    dynres_cost_settings s;
    dynres_cost_defaults(&s);
    s.descent_window_s = 0;  // no fast descent
    dynres_cost_init(&d.c, &s, 1, 8, 8);
    for (i32 i = 1; i < r.intervals_to_step; ++i) {
      d.interval(r.load, 0.0);
      EXPECT_EQ(d.c.level, 8);
    }
    d.interval(r.load, 0.0);
    EXPECT_EQ(d.c.level, 7) << r.load;
    EXPECT_STREQ(d.c.last_reason, r.reason);
  }
  // At the floor: no step.
  cost_driver d;
  dynres_cost_init(&d.c, nullptr, 3, 8, 3);
  d.interval(1.5, 0.0);
  EXPECT_EQ(d.c.level, 3);
  EXPECT_STREQ(d.c.last_reason, "over budget at the floor");
}

TEST(dynres_cost, fast_descent_goes_straight_to_the_area_target) {
  cost_driver d;
  dynres_cost_init(&d.c, nullptr, 1, 8, 8);
  // 1.6 at 8: t^2 x 1.6 / 64 <= 0.78 first holds at t = 5.
  EXPECT_EQ(dynres_cost_descent_target(&d.c, 1.6, 8), 5);
  EXPECT_EQ(dynres_cost_descent_target(&d.c, 100.0, 8), 1);
  EXPECT_EQ(dynres_cost_descent_target(&d.c, 0.1, 8), 7);
  d.interval(1.6, 0.0);
  EXPECT_EQ(d.c.level, 5);
  EXPECT_EQ(d.c.fast_downs, 1u);
  EXPECT_STREQ(d.c.last_reason, "fast descent (predicted from area)");
  EXPECT_EQ(d.c.descent_used, 1);
  // The load fell as predicted; the first calm interval disarms descent.
  d.interval(0.6, 0.0);
  d.interval(0.6, 0.0);
  EXPECT_EQ(d.c.descent_armed, 0);
  EXPECT_EQ(d.c.level, 5);
  // Disarmed: an over interval steps one level only.
  d.interval(1.6, 0.0);
  EXPECT_EQ(d.c.level, 4);
  EXPECT_STREQ(d.c.last_reason, "render cost over the interval");
  // Re-armed (state load, game entry, resize): the window starts anew.
  dynres_cost_rearm_descent(&d.c);
  EXPECT_EQ(d.c.descent_armed, 1);
  EXPECT_EQ(d.c.descent_until, 0.0);
}

TEST(dynres_cost, fast_descent_expires_after_its_window) {
  cost_driver d;
  dynres_cost_init(&d.c, nullptr, 1, 8, 8);
  for (int i = 0; i < 30; ++i) d.interval(0.65, 0.0);  // 7.5 s under budget
  EXPECT_EQ(d.c.descent_armed, 0);
  d.interval(1.6, 0.0);
  EXPECT_EQ(d.c.level, 7);
  EXPECT_EQ(d.c.fast_downs, 0u);
}

TEST(dynres_cost, two_unhelpful_down_steps_are_undone_and_block_down_steps) {
  cost_driver d;
  dynres_cost_settings s;
  dynres_cost_defaults(&s);
  s.descent_window_s = 0;
  dynres_cost_init(&d.c, &s, 1, 8, 8);
  d.interval(1.2, 0.0);  // 8 -> 7
  ASSERT_EQ(d.c.level, 7);
  d.interval(1.2, 0.0);  // ignored
  d.interval(1.2, 0.0);  // verdict: no drop at all
  EXPECT_STREQ(d.c.last_reason, "render cost over the interval");
  EXPECT_EQ(d.c.strike.set, 1);
  EXPECT_EQ(d.c.strike.from, 8);
  ASSERT_EQ(d.c.level, 6);  // the same interval stepped on
  d.interval(1.2, 0.0);
  d.interval(1.2, 0.0);     // second strike
  EXPECT_STREQ(d.c.last_reason, "two down steps did not lower the cost: undone, down steps blocked");
  EXPECT_EQ(d.c.level, 8);
  EXPECT_EQ(d.c.undos, 1u);
  EXPECT_NEAR(d.c.down_blocked_until - d.now, 20.0, 1e-9);
  EXPECT_EQ(d.c.down_block_len, 40.0);
  d.interval(1.2, 0.0);
  EXPECT_EQ(d.c.level, 8);  // blocked
}

TEST(dynres_cost, a_cleared_queue_is_no_strike) {
  cost_driver d;
  dynres_cost_settings s;
  dynres_cost_defaults(&s);
  s.descent_window_s = 0;
  dynres_cost_init(&d.c, &s, 1, 8, 8);
  d.interval(0.5, 0.2);  // queue full: 8 -> 7
  d.interval(0.5, 0.0);
  d.interval(0.5, 0.0);  // the load did not fall, but the wait went away
  EXPECT_EQ(d.c.strike.set, 0);
  EXPECT_EQ(d.c.level, 7);
}

TEST(dynres_cost, guest_bound_intervals_neither_step_down_nor_count_over) {
  cost_driver d;
  dynres_cost_init(&d.c, nullptr, 1, 8, 8);
  // Frames arrive at 1.2 periods; the render cost is 0.9 of a period.
  for (i32 i = 0; i < 16; ++i) {
    d.now += 1.2 * k_period;
    const dynres_cost_frame f{k_period, 1.2 * k_period, 1, 0.9 * k_period, 0.0, 0, 0.0};
    dynres_cost_sample(&d.c, d.now, &f);
  }
  EXPECT_EQ(d.c.last.guest_bound, 1);
  EXPECT_EQ(d.c.guest_bound_windows, 1u);
  EXPECT_EQ(d.c.last.over, 0);
  EXPECT_EQ(d.c.level, 8);
  EXPECT_STREQ(d.c.last_reason, "guest-bound (no step)");
}

TEST(dynres_cost, headroom_steps_up_after_three_seconds_of_credit) {
  cost_driver d;
  dynres_cost_init(&d.c, nullptr, 1, 8, 4);
  i32 intervals = 0;
  while (d.c.level == 4 && intervals < 100) {
    d.interval(0.3, 0.0);
    ++intervals;
  }
  EXPECT_EQ(d.c.level, 5);
  EXPECT_EQ(intervals, 12);  // 12 x 0.25 s
  EXPECT_STREQ(d.c.last_reason, "headroom");
  EXPECT_EQ(d.c.descent_armed, 0);
  // A quiet wait is needed for credit.
  cost_driver w;
  dynres_cost_init(&w.c, nullptr, 1, 8, 4);
  for (int i = 0; i < 20; ++i) w.interval(0.3, 0.02);
  EXPECT_EQ(w.c.level, 4);
}

TEST(dynres_cost, gaps_holds_skips_and_forcing) {
  cost_driver d;
  dynres_cost_init(&d.c, nullptr, 1, 8, 8);
  // A long wait is no gap: only the interval less the wait counts.
  d.now += 6 * k_period;
  const dynres_cost_frame waited{k_period, 6 * k_period, 1, 0.0, 5 * k_period, 0, 0.0};
  dynres_cost_sample(&d.c, d.now, &waited);
  EXPECT_EQ(d.c.hold_until, 0.0);
  const dynres_cost_frame gap{k_period, 6 * k_period, 1, 0.0, 0.0, 0, 0.0};
  dynres_cost_sample(&d.c, d.now += gap.interval_s, &gap);
  EXPECT_STREQ(d.c.last_reason, "gap");
  EXPECT_NEAR(d.c.hold_until, d.now + 1.0, 1e-12);
  EXPECT_EQ(d.c.held_windows, 1u);
  d.interval(2.0, 0.0);
  EXPECT_EQ(d.c.windows, 0u);
  EXPECT_EQ(dynres_cost_force(&d.c, 3), 3);
  d.now += 2.0;
  d.interval(0.1, 0.0);
  d.interval(2.0, 0.0);
  EXPECT_EQ(d.c.level, 3);
  EXPECT_EQ(d.c.windows, 0u);
  EXPECT_EQ(dynres_cost_force(&d.c, -1), 3);
  EXPECT_STREQ(d.c.last_reason, "force released");
  const dynres_cost_frame skip{k_period, k_period, 1, 2 * k_period, 0.0, 1, 0.0};
  d.interval(2.0, 0.0, 1, 5);
  dynres_cost_sample(&d.c, d.now, &skip);
  EXPECT_EQ(d.c.open.samples, 0);
}

TEST(dynres_cost, generation_cost_is_split_out_of_the_base_load) {
  cost_driver d;
  dynres_cost_init(&d.c, nullptr, 1, 8, 8);
  for (i32 i = 0; i < 16; ++i) {
    d.now += k_period;
    // 0.5 of a period rendering, 0.2 generating (capped at the cost).
    const dynres_cost_frame f{k_period, k_period, 1, 0.7 * k_period, 0.0, 0,
                              i == 0 ? 9.0 : 0.2 * k_period};
    dynres_cost_sample(&d.c, d.now, &f);
  }
  EXPECT_NEAR(d.c.last.load, 0.7, 1e-12);
  EXPECT_NEAR(d.c.last.base_load, (16 * 0.7 - 0.7 - 15 * 0.2) / 16, 1e-12);
  EXPECT_NEAR(d.c.last.guest_hz, 64.0, 1e-9);
}
