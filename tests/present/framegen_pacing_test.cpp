// Frame generation's pacing and budget models on tables of their edge
// cases: slots, plan count, spacing, deadlines, phase, back-off, the cost
// estimator with its probes, the ceiling and the frame cadence.
#include "present/framegen_pacing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(FramegenSlots, Table) {
  struct row {
    double interval, hz;
    int slots;
  } rows[] = {
      {1.0 / 30, 60, 2},     {1.0 / 60, 60, 1}, {1.0 / 30, 144, 5}, {1.0 / 20, 60, 3},
      {1.0 / 60, 59.94, 1},  {1.0 / 30, 59, 2}, {1, 200, 64},       {0, 60, 0},
      {1.0 / 30, 0, 0},      {-1, 60, 0},       {1.0 / 30, -60, 0},
  };
  for (const row& r : rows) {
    EXPECT_EQ(framegen_slots(r.interval, r.hz), r.slots) << r.interval << " " << r.hz;
  }
  // An endless interval never reaches the ratio; a NaN is not positive.
  EXPECT_EQ(framegen_slots(std::numeric_limits<double>::infinity(), 60), 64);
  EXPECT_EQ(framegen_slots(std::nan(""), 60), 0);
}

TEST(FramegenOutputRate, SlotsOverInterval) {
  EXPECT_DOUBLE_EQ(framegen_output_rate(1.0 / 30, 60), 60.0);
  EXPECT_DOUBLE_EQ(framegen_output_rate(1.0 / 30, 144), 150.0);
  EXPECT_EQ(framegen_output_rate(0, 75), 75.0);
  EXPECT_EQ(framegen_output_rate(1.0 / 30, 0), 0.0);
}

TEST(FramegenPlanCount, Table) {
  const double iv = 1.0 / 30;
  struct row {
    double rate, real_cost, gen_cost;
    int ceiling, n;
  } rows[] = {
      {60, 0.010, 0.004, 15, 1},   // k 2, cap 1
      {144, 0.010, 0.004, 15, 4},  // k 5, cap 4, floor(0.0183 / 0.004) = 4
      {144, 0.010, 0.004, 2, 2},   // the ceiling caps
      {144, 0.010, 0.009, 15, 2},  // floor(0.0183 / 0.009) = 2
      {144, 0.010, 0.02, 15, 0},   // not even one fits
      {144, 0.02, 0.0, 15, 0},     // no estimate: spare 0.0083 < budget/3 0.0094
      {144, 0.015, 0.0, 15, 1},    // no estimate: spare 0.0133 >= 0.0094 probes one
      {144, 0.010, 0.004, 0, 0},   // a ceiling of 0
      {144, 0.03, 0.004, 15, 0},   // no spare time
      {30, 0.0, 0.001, 15, 0},     // one slot per frame: k = 1
      {0, 0.0, 0.001, 15, 0},
      {144, -1.0, 0.004, 15, 4},   // a negative real cost counts as 0: cap
  };
  for (const row& r : rows)
    EXPECT_EQ(framegen_plan_count(iv, r.rate, r.real_cost, r.gen_cost, 0.85, r.ceiling), r.n)
        << r.rate << " " << r.real_cost << " " << r.gen_cost << " " << r.ceiling;
  EXPECT_EQ(framegen_plan_count(0, 144, 0, 0.001, 0.85, 15), 0);
}

TEST(FramegenSpacing, Table) {
  EXPECT_DOUBLE_EQ(framegen_spacing(1.0 / 30, 60, 1), 1.0 / 60);
  EXPECT_DOUBLE_EQ(framegen_spacing(0.04, 0, 3), 0.01);
  EXPECT_DOUBLE_EQ(framegen_spacing(0.04, 0, 0), 0.04);
  EXPECT_DOUBLE_EQ(framegen_spacing(-1, 0, 2), 0.0);
}

TEST(FramegenNextDeadline, Table) {
  struct row {
    u64 previous, now, spacing, next;
  } rows[] = {{0, 1000, 100, 1100}, {1000, 1040, 100, 1100}, {1000, 1060, 100, 1160},
              {2000, 1000, 100, 1100}, {1000, 1049, 99, 1148}, {1000, 1000, 100, 1100}};
  for (const row& r : rows) EXPECT_EQ(framegen_next_deadline(r.previous, r.now, r.spacing), r.next);
}

TEST(FramegenPhase, Table) {
  EXPECT_EQ(framegen_phase(0, 100, 0), 0.0);
  EXPECT_DOUBLE_EQ(framegen_phase(100, 400, 1000), 0.5);
  EXPECT_EQ(framegen_phase(585, 400, 1000), 0.0);  // elapsed + spacing = 0.985 x interval
  EXPECT_DOUBLE_EQ(framegen_phase(584, 400, 1000), 0.984);
}

TEST(FramegenBackoff, RedrawRefusalsDoubleWithinTheWindow) {
  framegen_backoff b;
  framegen_backoff_init(&b, 0.5, 8.0, 2.0);
  EXPECT_EQ(b.open_until, -1e30);
  EXPECT_EQ(framegen_backoff_closed(&b, -1e20), 1);
  EXPECT_EQ(framegen_backoff_note(&b, 0.0, "guest late"), 0.5);
  EXPECT_EQ(b.open_until, 0.5);
  EXPECT_EQ(framegen_backoff_closed(&b, 0.4), 0);
  EXPECT_EQ(framegen_backoff_closed(&b, 0.5), 1);
  // A trip while refused only counts.
  EXPECT_EQ(framegen_backoff_note(&b, 0.3, "queue backed up"), 0.5);
  EXPECT_EQ(b.trips, 2);
  EXPECT_STREQ(b.last_reason, "queue backed up");
  EXPECT_EQ(b.backoff, 0.5);
  EXPECT_DOUBLE_EQ(framegen_backoff_note(&b, 0.6, "guest late"), 1.0);
  EXPECT_DOUBLE_EQ(b.open_until, 1.6);
  EXPECT_DOUBLE_EQ(framegen_backoff_note(&b, 1.7, "guest late"), 2.0);
  EXPECT_DOUBLE_EQ(b.open_until, 3.7);
  // Three seconds after the refusal ended it starts again.
  EXPECT_DOUBLE_EQ(framegen_backoff_note(&b, 6.7, "guest late"), 0.5);
  // It never exceeds the maximum.
  double t = 7.2;
  double last = 0;
  for (int i = 0; i < 8; ++i) {
    last = framegen_backoff_note(&b, t, "guest late");
    t = b.open_until + 0.1;
  }
  EXPECT_EQ(last, 8.0);
  EXPECT_EQ(b.trips, 13);
}

TEST(FramegenCost, SamplesSmoothAndClampOutliers) {
  framegen_cost_estimator e;
  framegen_track_init(&e, 2.0, 16.0);
  EXPECT_EQ(e.over_since, -1.0);
  EXPECT_EQ(e.probe_interval, 2.0);
  EXPECT_EQ(e.max_interval, 16.0);
  const double budget = 0.02;
  framegen_cost_sample(&e, 0.004, budget);
  EXPECT_DOUBLE_EQ(e.estimate, 0.004);
  framegen_cost_sample(&e, 0.004, budget);
  EXPECT_DOUBLE_EQ(e.estimate, 0.004);
  framegen_cost_sample(&e, 0.010, budget);
  EXPECT_NEAR(e.estimate, 0.0052, 1e-12);
  EXPECT_EQ(e.samples, 3);
  framegen_cost_sample(&e, 0.0, budget);  // ignored
  EXPECT_EQ(e.samples, 3);

  framegen_track_init(&e, 2.0, 16.0);
  e.clamp_outliers = 1;
  framegen_cost_sample(&e, 0.004, budget);
  framegen_cost_sample(&e, 0.100, budget);  // counts as 0.016
  EXPECT_NEAR(e.estimate, 0.2 * 0.016 + 0.8 * 0.004, 1e-12);
  // Samples after a target re-creation are skipped.
  framegen_track_note_max(&e, 3);
  framegen_track_note_max(&e, 1);
  EXPECT_EQ(e.skip_next, 3);
  for (int i = 0; i < 3; ++i) framegen_cost_sample(&e, 1.0, budget);
  EXPECT_EQ(e.skipped, 3);
  EXPECT_EQ(e.samples, 2);
}

TEST(FramegenCost, TheGateProbesWhileOverBudget) {
  framegen_cost_estimator e;
  framegen_track_init(&e, 2.0, 16.0);
  EXPECT_EQ(framegen_cost_gate(&e, 0.0, 0.01), 0.0);  // no estimate yet
  framegen_cost_sample(&e, 0.02, 0.01);                // over the budget
  EXPECT_EQ(framegen_cost_gate(&e, 10.0, 0.01), 0.02);
  EXPECT_EQ(e.over_since, 10.0);
  EXPECT_EQ(framegen_cost_gate(&e, 11.9, 0.01), 0.02);
  EXPECT_EQ(framegen_cost_gate(&e, 12.0, 0.01), 0.0);  // a probe
  EXPECT_EQ(e.probes, 1);
  EXPECT_EQ(e.probe_pending, 1);
  EXPECT_EQ(framegen_cost_gate(&e, 12.5, 0.01), 0.02);  // waiting for its sample
  // The probe's sample is still over budget: the wait doubles.
  framegen_cost_sample(&e, 0.03, 0.01);
  EXPECT_EQ(e.estimate, 0.03);
  EXPECT_EQ(e.probe_interval, 4.0);
  EXPECT_EQ(framegen_cost_gate(&e, 13.0, 0.01), 0.03);
  EXPECT_EQ(framegen_cost_gate(&e, 16.0, 0.01), 0.0);
  // A probe whose sample never came ends after its interval.
  EXPECT_EQ(framegen_cost_gate(&e, 20.5, 0.01), 0.03);
  EXPECT_EQ(e.probe_pending, 0);
  EXPECT_EQ(e.over_since, 20.5);
  // Within budget the gate passes and over_since clears.
  EXPECT_EQ(framegen_cost_gate(&e, 21.0, 0.05), 0.03);
  EXPECT_EQ(e.over_since, -1.0);
  // A probe sample within budget resets the wait.
  e.probe_pending = 1;
  framegen_cost_sample(&e, 0.005, 0.01);
  EXPECT_EQ(e.probe_interval, 2.0);
  EXPECT_EQ(e.over_since, -1.0);
  // The wait never exceeds the maximum.
  for (int i = 0; i < 6; ++i) {
    e.probe_pending = 1;
    framegen_cost_sample(&e, 0.05, 0.01);
  }
  EXPECT_EQ(e.probe_interval, 16.0);
}

TEST(FramegenCeiling, LowerAndRaise) {
  framegen_ceiling c;
  framegen_ceiling_init(&c, 15, 2.0);
  EXPECT_EQ(framegen_ceiling_raise(&c, 0.0), 15);
  framegen_ceiling_lower(&c, 1, 0.0);
  EXPECT_EQ(c.current, 1);
  framegen_ceiling_init(&c, 15, 2.0);
  framegen_ceiling_lower(&c, 2, 0.0);
  EXPECT_EQ(c.current, 1);
  c.current = 3;
  framegen_ceiling_lower(&c, 5, 10.0);
  EXPECT_EQ(c.current, 3);
  EXPECT_EQ(c.last_change, 10.0);
  framegen_ceiling_lower(&c, 0, 11.0);  // nothing
  EXPECT_EQ(c.last_change, 10.0);
  EXPECT_EQ(framegen_ceiling_raise(&c, 15.0), 5);  // 5 s later: two steps
  EXPECT_EQ(c.last_change, 14.0);
  EXPECT_EQ(framegen_ceiling_raise(&c, 100.0), 15);
  // Raising from a never-changed ceiling anchors at now.
  c = {10, 15, -1e30, 2.0};
  EXPECT_EQ(framegen_ceiling_raise(&c, 5.0), 11);
  EXPECT_EQ(c.last_change, 5.0);
}

TEST(FramegenCadence, LateFramesReanchor) {
  framegen_cadence c{};
  const double p = 1.0 / 60, tol = 2.0 / 60;
  EXPECT_EQ(framegen_cadence_check(&c, 1.0, 0.0, tol), 0);  // no period: nothing stored
  EXPECT_EQ(c.started, 0);
  EXPECT_EQ(framegen_cadence_check(&c, 1.0, p, tol), 0);
  EXPECT_DOUBLE_EQ(c.expected, 1.0 + p);
  EXPECT_EQ(framegen_cadence_check(&c, 1.0 + p, p, tol), 0);  // on time
  EXPECT_DOUBLE_EQ(c.expected, 1.0 + 2 * p);
  const double late = 1.0 + 2 * p + 0.040;
  EXPECT_EQ(framegen_cadence_check(&c, late, p, tol), 1);
  EXPECT_DOUBLE_EQ(c.expected, late + p);
  // Frames 1 ms late advance by exactly one period.
  const double e0 = c.expected;
  EXPECT_EQ(framegen_cadence_check(&c, e0 + 0.001, p, tol), 0);
  EXPECT_DOUBLE_EQ(c.expected, e0 + p);
  // More than a period early re-anchors without a flag.
  const double early = c.expected - 2 * p;
  EXPECT_EQ(framegen_cadence_check(&c, early, p, tol), 0);
  EXPECT_DOUBLE_EQ(c.expected, early + p);
}

}  // namespace
