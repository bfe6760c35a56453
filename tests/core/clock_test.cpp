#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/clock_tu.h"
#include "core/cpu_state.h"
#include "core/device_deadlines.h"
#include "core/interp.h"
#include "platform/env.h"
#include "scripted_devices.h"

namespace {

int g_pace_calls = 0;

void fake_pace() { ++g_pace_calls; }

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_reset();
    sched_reset_devices();
    clock_event_step_conservative = 0;
    clock_ratio_q16 = CLOCK_RATIO_ONE;
    clock_ratio_fraction = 0;
    sched_sampler_period = 0;
    sched_sampler_callback = nullptr;
    scripted_devices_install();
    g_pace_calls = 0;
    sched_set_vblank_pace(fake_pace);
  }
  void TearDown() override { sched_reset_devices(); }

  // Step lengths seen by one slot, in order.
  static std::vector<u32> steps_of(int slot) {
    std::vector<u32> out;
    for (const auto& s : g_steps)
      if (s.slot == slot) out.push_back(s.n);
    return out;
  }
};

TEST_F(ClockTest, FirstCommitWithoutDeadlineRunsTheScheduler) {
  EXPECT_EQ(clock_next_event, 0u);
  clock_charge(5);
  EXPECT_EQ(clock_cycles, 5u);
  EXPECT_EQ(sched_last_cycle, 5u);
  EXPECT_EQ(steps_of(0), std::vector<u32>{5});
  EXPECT_EQ(clock_next_event, 5u + 0x4000u) << "all idle: exactly 0x4000 ahead";
}

TEST_F(ClockTest, IdleDevicesGiveTheMaximumDeadline) {
  clock_cycles = 1000;
  sched_last_cycle = 1000;
  EXPECT_EQ(sched_recompute_deadline(), 0x4000u);
  EXPECT_EQ(clock_next_event, 1000u + 0x4000u);
}

TEST_F(ClockTest, EventInsideTheSpanIsReachedByAOneCycleStep) {
  sched_run_due_events();  // devices current at 0
  g_steps.clear();
  g_event_at[SCHED_DEV_DMA] = 10;
  device_deadlines_changed();  // as a device announces a change outside its steps
  clock_cycles = 100;
  sched_run_due_events();
  // 9, then 1 (the event's cycle), then re-queried: nothing left, 90 at once.
  EXPECT_EQ(steps_of(2), (std::vector<u32>{9, 1, 90}));
  // The devices see the clock at the end of each step they make.
  ASSERT_GE(g_steps.size(), 12u);
  EXPECT_EQ(g_steps[0].at, 9u);
  EXPECT_EQ(g_steps[6].at, 10u);
  EXPECT_EQ(clock_cycles, 100u);
  EXPECT_EQ(sched_last_cycle, 100u);
}

// A schedule run starts from the answers the last run ended with when
// nothing changed the devices since: it asks only the serial port again
// (its countdown moves on status reads) and steps to the same events as
// when every device is asked.
int g_queries[SCHED_DEV_COUNT];
template <int Slot>
u32 counted_query(u32 mask) {
  ++g_queries[Slot];
  return fake_query<Slot>(mask);
}

TEST_F(ClockTest, ARunStartsFromTheLastRunsAnswersWhileNothingChanged) {
  sched_set_device(SCHED_DEV_SIO, {fake_step<0>, counted_query<0>});
  sched_set_device(SCHED_DEV_DMA, {fake_step<2>, counted_query<2>});
  g_event_at[SCHED_DEV_DMA] = 500;
  sched_run_due_events();  // devices current at 0, the answers taken there
  ASSERT_EQ(clock_next_event, 500u);
  g_steps.clear();
  for (int& q : g_queries) q = 0;
  clock_cycles = 600;
  sched_run_due_events();
  EXPECT_EQ(steps_of(2), (std::vector<u32>{499, 1, 100}));
  // At 0 only the serial port; at the event and at the end both.
  EXPECT_EQ(g_queries[SCHED_DEV_DMA], 2);
  EXPECT_EQ(g_queries[SCHED_DEV_SIO], 3);
}

TEST_F(ClockTest, AnyChangeOrMovedClockMakesTheRunAskEveryDevice) {
  struct change_case {
    const char* name;
    void (*change)();
  };
  const change_case cases[] = {
      {"a device changed", [] { device_deadlines_changed(); }},
      {"an access in progress", [] { ++device_deadlines_access_depth; }},
      {"cycles pending", [] { clock_pending_cycles = 3; }},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    sched_set_device(SCHED_DEV_DMA, {fake_step<2>, counted_query<2>});
    sched_run_due_events();  // nothing due: the answers taken at 0
    g_event_at[SCHED_DEV_DMA] = 50;  // the change the devices' answers must see
    c.change();
    g_steps.clear();
    for (int& q : g_queries) q = 0;
    clock_cycles = 100;
    sched_run_due_events();
    device_deadlines_access_depth = 0;
    clock_pending_cycles = 0;
    EXPECT_EQ(steps_of(2), (std::vector<u32>{49, 1, 50}));
    EXPECT_EQ(g_queries[SCHED_DEV_DMA], 3);
  }
}

TEST_F(ClockTest, DevicesAreSteppedInTheFixedOrder) {
  clock_charge(3);
  ASSERT_EQ(g_steps.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g_steps[i].slot, i);
  EXPECT_GE(g_pace_calls, 2) << "pace before the first step and after each";
}

TEST_F(ClockTest, ChargesInsideTranslatedCodeWaitForTheFlush) {
  sched_run_due_events();
  const u64 before = clock_cycles;
  exec_nesting_depth = 1;
  for (int i = 0; i < 1000; ++i) tu_add_cycles(1);
  EXPECT_EQ(clock_cycles, before);
  EXPECT_EQ(clock_pending_cycles, 1000u);
  EXPECT_EQ(clock_now(), before + 1000);
  g_steps.clear();
  tu_flush_cycles();
  EXPECT_EQ(clock_cycles, before + 1000);
  EXPECT_EQ(clock_pending_cycles, 0u);
  exec_nesting_depth = 0;
}

TEST_F(ClockTest, OutsideTranslatedCodeTheDeadlineEndsTheDeferral) {
  g_event_at[SCHED_DEV_TIMERS] = 20;
  sched_run_due_events();
  ASSERT_EQ(clock_next_event, 20u);
  g_steps.clear();
  for (int i = 0; i < 19; ++i) tu_add_cycles(1);
  EXPECT_EQ(clock_cycles, 0u);
  EXPECT_EQ(clock_now(), 19u);
  EXPECT_TRUE(g_steps.empty());
  tu_add_cycles(1);
  EXPECT_EQ(clock_cycles, 20u);
  EXPECT_EQ(clock_pending_cycles, 0u);
  EXPECT_EQ(sched_last_cycle, 20u) << "the twentieth charge ran the scheduler";
}

TEST_F(ClockTest, DeferralWindowIsAtMost64) {
  sched_run_due_events();  // deadline 0x4000 ahead
  for (int i = 0; i < 63; ++i) tu_add_cycles(1);
  EXPECT_EQ(clock_cycles, 0u);
  tu_add_cycles(1);
  EXPECT_EQ(clock_cycles, 64u);
}

TEST_F(ClockTest, NowIncludesPendingCycles) {
  sched_run_due_events();
  tu_add_cycles(1);
  tu_add_cycles(1);
  tu_add_cycles(1);
  EXPECT_EQ(clock_now(), clock_cycles + 3);
  EXPECT_EQ(clock_pending_cycles, 3u);
}

TEST_F(ClockTest, ChargesFromADeviceCallbackDoNotNestARun) {
  sched_run_due_events();
  sched_count_runs = 1;
  sched_run_count = 0;
  g_charge_from_step = 2;
  clock_cycles = 0x4000;  // deadline reached
  sched_run_due_events();
  EXPECT_EQ(sched_run_count, 1u);
  // The callback's cycles stay in the clock, beyond what was stepped.
  EXPECT_GT(clock_cycles, 0x4000u);
  EXPECT_EQ(sched_last_cycle, 0x4000u);
  sched_count_runs = 0;
}

TEST_F(ClockTest, PendingSumThatWouldOverflowIsCommittedInTwoParts) {
  sched_run_due_events();
  exec_nesting_depth = 1;
  tu_add_cycles(0xFFFFFFF0u);
  tu_add_cycles(0x20);
  EXPECT_EQ(clock_cycles, 0xFFFFFFF0ull + 0x20ull);
  EXPECT_EQ(clock_pending_cycles, 0u);
  exec_nesting_depth = 0;
}

TEST_F(ClockTest, SamplerCatchesUpWithACount) {
  std::vector<std::pair<u64, u32>> calls;
  static std::vector<std::pair<u64, u32>>* s_calls;
  s_calls = &calls;
  sched_sampler_period = 4096;
  sched_sampler_callback = [](u64 c, u32 k) { s_calls->push_back({c, k}); };
  const u64 n = 50000;
  sched_sampler_next = n;
  clock_cycles = sched_last_cycle = n + 10000;
  sched_run_due_events();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, n + 10000);
  EXPECT_EQ(calls[0].second, 3u);
  EXPECT_EQ(sched_sampler_next, n + 12288);
  EXPECT_EQ(clock_next_event, n + 12288) << "the deadline is capped by the sampler";
}

TEST_F(ClockTest, SamplerFirstRunOnlySchedules) {
  static int s_calls;
  s_calls = 0;
  sched_sampler_period = 4096;
  sched_sampler_callback = [](u64, u32) { ++s_calls; };
  clock_charge(10);
  EXPECT_EQ(s_calls, 0);
  EXPECT_EQ(sched_sampler_next, 10u + 4096u);
}

TEST_F(ClockTest, ScaledChargesCarryTheFraction) {
  sched_run_due_events();
  clock_ratio_q16 = 0x8000;  // half speed cost
  tu_add_cycles(1);
  EXPECT_EQ(clock_now(), 0u) << "half a cycle stays in the fraction";
  EXPECT_EQ(clock_ratio_fraction, 0x8000u);
  tu_add_cycles(1);
  EXPECT_EQ(clock_now(), 1u);
  EXPECT_EQ(clock_ratio_fraction, 0u);
}

TEST_F(ClockTest, ConservativeModeStepsOneCycleAtATime) {
  setenv("PSX_EVENT_STEP_CONSERVATIVE", "1", 1);
  sched_conservative_from_env();
  unsetenv("PSX_EVENT_STEP_CONSERVATIVE");
  ASSERT_EQ(clock_event_step_conservative, 1);
  tu_add_cycles(5);
  EXPECT_EQ(steps_of(3), (std::vector<u32>{1, 1, 1, 1, 1}));
  EXPECT_EQ(clock_cycles, 5u);
  EXPECT_EQ(sched_last_cycle, 5u);
  EXPECT_EQ(clock_next_event, 0u);
  clock_event_step_conservative = 0;
}

TEST_F(ClockTest, SyncForIoFlushesAndBringsDevicesCurrent) {
  sched_run_due_events();
  tu_add_cycles(10);
  ASSERT_EQ(clock_cycles, 0u);
  g_steps.clear();
  sched_sync_for_io();
  EXPECT_EQ(clock_cycles, 10u);
  EXPECT_EQ(sched_last_cycle, 10u);
  EXPECT_EQ(steps_of(0), std::vector<u32>{10});
}

TEST_F(ClockTest, ChargeOfZeroWithNothingPendingDoesNothing) {
  sched_run_due_events();
  g_steps.clear();
  clock_next_event = 0;
  clock_charge(0);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(clock_next_event, 0u);
  tu_add_cycles_unbatched(0);  // commits even 0: the unset deadline runs the scheduler
  EXPECT_NE(clock_next_event, 0u);
}

// Every commit entry folds the pending cycles by the one rule: the sum is
// committed at once, or in two parts where it would overflow 32 bits, and the
// deferral is cleared.
TEST_F(ClockTest, EveryCommitEntryFoldsPendingByOneRule) {
  struct entry {
    const char* name;
    void (*charge)(u32);
  };
  const entry entries[] = {
      {"clock_commit_pending_first", clock_commit_pending_first},
      {"clock_charge", clock_charge},
      {"interp_charge_cycles", interp_charge_cycles},
      {"interp_charge_cycles_scaled", interp_charge_cycles_scaled},
      {"tu_add_cycles_unbatched", [](u32 n) { tu_add_cycles_unbatched(n); }},
      {"clock_advance_scaled", [](u32 n) { clock_advance_scaled(n); }},
  };
  struct amounts {
    u32 pending, n;
  };
  const amounts cases[] = {{0, 7}, {30, 7}, {0xFFFFFFFFu, 1}, {0xFFFFFFF0u, 0x20}, {5, 0}};
  for (const entry& e : entries) {
    for (const amounts& c : cases) {
      SetUp();
      sched_run_due_events();
      const u64 before = clock_cycles;
      clock_pending_cycles = c.pending;
      clock_pending_limit = c.pending != 0 ? 40u : 0u;  // a deferral has a limit
      e.charge(c.n);
      EXPECT_EQ(clock_cycles, before + c.pending + c.n) << e.name << " pending " << c.pending;
      EXPECT_EQ(clock_pending_cycles, 0u) << e.name;
      EXPECT_EQ(clock_pending_limit, 0u) << e.name;
    }
  }
}

}  // namespace
