// Pass planning: phases of the present times inside the window, the budget
// cut with even picks, the cost tracker's median and smoothing, the budget
// switch, in-between frame lookup and the insertion of a kept phase.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "present/pass_plan.h"
#include "tests/support/env_switch_set.h"

namespace {

// One guest frame at 60 Hz on a 1 MHz counter, presents every 1/240 s.
constexpr double kFreq = 1e6;
constexpr double kFrame = kFreq / 60.0;

std::vector<u32> plan(double cost, double budget, u32 max_passes, double next_present = 0.0) {
  pass_plan_window w{next_present, kFreq / 240.0, 0.0, kFrame, cost, budget, max_passes};
  u32 out[16] = {};
  const u32 n = render_pass_plan_phases(&w, out, nullptr);
  return std::vector<u32>(out, out + n);
}

TEST(PassPlan, PresentsAt240HzGiveQuarterPhasesAndTheBudgetPicksEvenly) {
  EXPECT_EQ(plan(0, -1, 16), (std::vector<u32>{0x4000, 0x8000, 0xC000}));
  // A budget for two passes of 100 ticks: indices 0 and 2.
  EXPECT_EQ(plan(100, 250, 16), (std::vector<u32>{0x4000, 0xC000}));
  // No measured cost and a positive budget: exactly one pass, the middle one.
  EXPECT_EQ(plan(0, 10, 16), (std::vector<u32>{0x8000}));
  EXPECT_TRUE(plan(0, 0, 16).empty());
  EXPECT_EQ(plan(0, -1, 1), (std::vector<u32>{0x8000}));
  EXPECT_TRUE(plan(0, -1, 0).empty());
}

TEST(PassPlan, EarlyPresentsAreSkippedAndTheWindowMustHoldOne) {
  // A present less than 1/64 of the window after its start is skipped.
  pass_plan_window w{kFrame / 100, kFrame / 2, 0.0, kFrame, 0, -1, 16};
  u32 out[16];
  u32 cand = 9;
  ASSERT_EQ(render_pass_plan_phases(&w, out, &cand), 1u);
  EXPECT_EQ(cand, 1u);
  EXPECT_EQ(out[0], static_cast<u32>(0.51 * 65536 + 0.5));
  // The next present past the window: nothing.
  w = {kFrame * 2, kFrame / 2, 0.0, kFrame, 0, -1, 16};
  EXPECT_EQ(render_pass_plan_phases(&w, out, &cand), 0u);
  w = {0, 0, 0.0, kFrame, 0, -1, 16};
  EXPECT_EQ(render_pass_plan_phases(&w, out, &cand), 0u);
}

TEST(PassPlan, BudgetTicksAndTheBudgetSwitch) {
  EXPECT_DOUBLE_EQ(pass_budget_ticks(100, 50, 1000, 0.8), 120);
  EXPECT_DOUBLE_EQ(pass_budget_ticks(-5, 50, 30, 2), 30);
  EXPECT_DOUBLE_EQ(pass_budget_ticks(100, 50, 0, 0.8), 0);
  const struct {
    const char* value;
    i32 percent;
  } cases[] = {{"4", 80}, {"101", 80}, {"5", 5}, {"100", 100}, {"50x", 80}, {"", 80}};
  for (const auto& c : cases) {
    switch_setenv("PSX_RENDER_PASS_BUDGET", c.value, 1);
    pass_budget_percent_reset();
    EXPECT_EQ(pass_budget_percent(), c.percent) << c.value;
  }
  switch_unsetenv("PSX_RENDER_PASS_BUDGET");
  pass_budget_percent_reset();
}

TEST(PassPlan, CostTrackerTakesTheMedianThenSmoothsAndProbes) {
  pass_cost_tracker t{};
  pass_cost_sample(&t, 5, 0);
  pass_cost_sample(&t, 9, 0);
  EXPECT_EQ(pass_cost_estimate(&t), 0.0);
  pass_cost_sample(&t, 7, 0);
  EXPECT_DOUBLE_EQ(pass_cost_estimate(&t), 7.0);
  pass_cost_sample(&t, 11, 0);
  EXPECT_DOUBLE_EQ(pass_cost_estimate(&t), 8.0);
  // Skipped samples count up to 8 in a row; the 9th is taken.
  for (int i = 0; i < 8; ++i) pass_cost_sample(&t, 1000, 1);
  EXPECT_DOUBLE_EQ(pass_cost_estimate(&t), 8.0);
  pass_cost_sample(&t, 16, 1);
  EXPECT_DOUBLE_EQ(pass_cost_estimate(&t), 10.0);
  // A probe after 30 plans; no cheaper cost backs the interval off to 60.
  for (int i = 0; i < 29; ++i) EXPECT_EQ(pass_cost_probe_due(&t), 0);
  EXPECT_EQ(pass_cost_probe_due(&t), 1);
  EXPECT_EQ(pass_cost_estimate(&t), 0.0);
  for (double x : {10.0, 10.0, 10.0}) pass_cost_sample(&t, x, 0);
  EXPECT_EQ(t.probe_interval, 60u);
  EXPECT_DOUBLE_EQ(render_pass_cost_ema(0, 4), 4);
  EXPECT_DOUBLE_EQ(render_pass_cost_ema(8, 4), 7);
  EXPECT_DOUBLE_EQ(render_pass_cost_ema(8, -1), 8);
}

TEST(PassPlan, LookupBlendsNeighboursAndFailsPastFourWindows) {
  const u32 ph[] = {0, 0x4000, 0x8000, 0xC000};
  pass_gen_pick p{};
  ASSERT_EQ(pass_gen_lookup(ph, 4, 0.375, 0, &p), 1);
  EXPECT_EQ(p.lower, 1u);
  EXPECT_EQ(p.upper, 2u);
  EXPECT_DOUBLE_EQ(p.factor, 0.5);
  ASSERT_EQ(pass_gen_lookup(ph, 4, 0.375, 1, &p), 1);
  EXPECT_EQ(p.upper, 1u);
  EXPECT_EQ(p.factor, 0.0);
  ASSERT_EQ(pass_gen_lookup(ph, 4, 2.0, 0, &p), 1);
  EXPECT_EQ(p.lower, 3u);
  EXPECT_EQ(pass_gen_lookup(ph, 4, 4.01, 0, &p), 0);
  EXPECT_EQ(pass_gen_lookup_any(ph, 4, 4.01, &p), 1);
  EXPECT_EQ(pass_gen_lookup(nullptr, 4, 0.5, 0, &p), 0);
}

TEST(PassPlan, KeptPhaseIsInsertedInOrderAndSlotsArePicked) {
  u32 ph[17] = {0, 0x4000, 0xC000}, tex[17] = {10, 11, 12};
  u32 n = 3;
  EXPECT_EQ(pass_gen_insert(ph, tex, &n, 0x8000, 13), 2u);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ((std::vector<u32>(ph, ph + 4)), (std::vector<u32>{0, 0x4000, 0x8000, 0xC000}));
  EXPECT_EQ((std::vector<u32>(tex, tex + 4)), (std::vector<u32>{10, 11, 13, 12}));
  EXPECT_EQ(pass_gen_cap(1024 * 4, 512 * 4), 2u);
  EXPECT_EQ(pass_gen_cap(0, 512), 17u);
  const u64 seq[3] = {5, 2, 9};
  EXPECT_EQ(pass_slot_pick(0, 0b010, seq, 3), 2);
  EXPECT_EQ(pass_slot_pick(0, 0b110, seq, 3), 1);
  EXPECT_EQ(pass_slot_pick(0, 0, seq, 0), -1);
  EXPECT_EQ(pass_slot_pick_oldest(0b101, seq, 3), 0);
  EXPECT_EQ(pass_slot_pick_oldest(0, seq, 3), -1);
}

}  // namespace

#include "passes_model_tables.h"

namespace {

TEST(PassPlan, AgreesWithTheModelOnRandomWindows) {
  int i = 0;
  for (const model_plan_case& c : model_plans) {
    pass_plan_window w{c.p, c.t, c.s, c.l, c.c, c.b, c.m};
    u32 out[16] = {};
    const u32 n = render_pass_plan_phases(&w, out, nullptr);
    ASSERT_EQ(n, c.n) << "case " << i;
    for (u32 k = 0; k < n; ++k) EXPECT_EQ(out[k], c.phases[k]) << "case " << i << " phase " << k;
    ++i;
  }
}

}  // namespace
