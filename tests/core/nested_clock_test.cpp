// Nested clock runs (render pass and bounded probe) and the clock override.
#include <gtest/gtest.h>

#include <vector>

#include "core/clock.h"
#include "core/clock_tu.h"
#include "core/nested_clock.h"
#include "core/turbo.h"

namespace {

// Runs guest cycles under a saved clock and checks what the restore brings back. The fixture
// installs count_step as the timer device, so g_device_cycles shows whether time reached the
// devices, while watchdog logs each budget and how far past g_run_start it fired. A render pass
// never steps devices and is discarded on restore; a probe is discarded only if it stays within
// its budget.
u64 g_device_cycles = 0;  // cycles the devices were stepped
void count_step(u32 n) { g_device_cycles += n; }
std::vector<u64> g_watchdog;  // budgets the watchdog received
std::vector<u64> g_watchdog_at;  // cycles into the run at the call
u64 g_run_start = 0;
void watchdog(u64 budget) {
  g_watchdog.push_back(budget);
  g_watchdog_at.push_back(clock_cycles - g_run_start);
}

// A failing ASSERT leaves a test early, perhaps with a run still active, and a save is refused
// while one is. SetUp and TearDown therefore both end the runs and the override.
class nested_clock_test : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_nested_restore(nullptr);
    clock_probe_restore(nullptr);
    clock_override_end();
    lockstep_replaying = 0;
    clock_reset();
    sched_reset_devices();
    turbo_reset();
    sched_set_device(SCHED_DEV_TIMERS, {count_step, nullptr});
    g_device_cycles = 0;
    g_watchdog.clear();
    g_watchdog_at.clear();
    clock_charge(5000);  // a live clock with the devices current
    // Cleared again because the 5000 warm-up cycles may have stepped count_step. g_run_start is
    // likewise taken after the charge, so watchdog offsets leave the warm-up out.
    g_device_cycles = 0;
    g_run_start = clock_cycles;
  }
  void TearDown() override {
    clock_nested_restore(nullptr);
    clock_probe_restore(nullptr);
    clock_override_end();
    lockstep_replaying = 0;
    sched_reset_devices();
    turbo_reset();
    clock_reset();
  }
  // Guest code running `cycles` cycles in instruction-sized charges.
  static void run_guest(u64 cycles) {
    // Charges go in steps of 8, so a count that is not a multiple of 8 is rounded up: 10 would
    // charge 16. The callers here pass multiples of 8, which keeps their exact comparisons valid.
    for (u64 i = 0; i < cycles; i += 8) tu_add_cycles(8);
    // Commits what is still pending, so that clock_cycles shows the whole run.
    clock_flush_pending();
  }
};

TEST_F(nested_clock_test, render_pass_budget_calls_the_watchdog_and_restores_the_clock) {
  const u64 start = clock_cycles;
  const u64 deadline = clock_next_event;
  clock_nested_saved rec{};
  ASSERT_EQ(clock_nested_save(&rec, 100000, watchdog), 1);
  EXPECT_EQ(exec_sandbox_active, 1);
  EXPECT_EQ(clock_nested_active, 1);
  EXPECT_EQ(clock_next_event, start + CLOCK_MAX_DEADLINE);
  run_guest(150000);
  ASSERT_EQ(g_watchdog.size(), 1u) << "called once";
  EXPECT_EQ(g_watchdog[0], 100000u);
  EXPECT_GT(g_watchdog_at[0], 100000u);
  // The budget is not checked on each charge, so the call may come late, but by no more than one
  // maximum deadline.
  EXPECT_LE(g_watchdog_at[0], 100000u + CLOCK_MAX_DEADLINE);
  EXPECT_EQ(g_device_cycles, 0u) << "no device steps during a nested run";
  clock_nested_restore(&rec);
  EXPECT_EQ(clock_cycles, start);
  EXPECT_EQ(clock_next_event, deadline);
  EXPECT_EQ(exec_sandbox_active, 0);
  EXPECT_EQ(clock_nested_active, 0);
  // 64 cycles are too few to reach the next event. A step here would mean that the 150000
  // discarded cycles were still owed to the devices.
  run_guest(64);
  EXPECT_EQ(g_device_cycles, 0u) << "the discarded cycles are never stepped";
  run_guest(0x4000);
  EXPECT_GT(g_device_cycles, 0u) << "live time steps the devices again";
}

TEST_F(nested_clock_test, render_pass_without_budget_or_watchdog_runs_on) {
  clock_nested_saved rec{};
  // A budget of 0 means no limit, even with a watchdog given.
  ASSERT_EQ(clock_nested_save(&rec, 0, watchdog), 1);
  run_guest(200000);
  EXPECT_TRUE(g_watchdog.empty());
  clock_nested_restore(&rec);
  ASSERT_EQ(clock_nested_save(&rec, 1000, nullptr), 1);
  run_guest(200000);
  EXPECT_EQ(clock_nested_active, 1) << "a render pass never turns into live time";
  EXPECT_EQ(g_device_cycles, 0u);
  clock_nested_restore(&rec);
}

TEST_F(nested_clock_test, probe_within_budget_takes_no_guest_time) {
  const u64 start = clock_cycles;
  clock_nested_saved rec{};
  ASSERT_EQ(clock_probe_save(&rec, 500), 1);
  EXPECT_EQ(exec_sandbox_active, 0);
  clock_charge(300);
  EXPECT_EQ(clock_probe_elapsed(), 300u);
  // At a non-zero nesting depth the 4 cycles stay pending instead of being committed, so the
  // elapsed time must add them: 300 + 4 = 304.
  exec_nesting_depth = 1;
  tu_add_cycles(4);  // pending cycles count too
  EXPECT_EQ(clock_probe_elapsed(), 304u);
  exec_nesting_depth = 0;
  EXPECT_EQ(clock_probe_restore(&rec), 1);
  EXPECT_EQ(clock_cycles, start);
  EXPECT_EQ(clock_probe_elapsed(), 0u);
  EXPECT_EQ(g_device_cycles, 0u);
}

TEST_F(nested_clock_test, expired_probe_becomes_live_time) {
  const u64 start = clock_cycles;
  clock_nested_saved rec{};
  ASSERT_EQ(clock_probe_save(&rec, 500), 1);
  run_guest(50000);
  EXPECT_EQ(clock_probe_expired, 1);
  EXPECT_EQ(clock_nested_active, 0);
  EXPECT_EQ(clock_probe_elapsed(), 50000u);
  // 0 tells the caller that the clock was not put back: the 50000 cycles went past the budget of
  // 500 and stay as guest time.
  EXPECT_EQ(clock_probe_restore(&rec), 0);
  EXPECT_EQ(clock_cycles, start + 50000);
  // Only a lower bound, since devices are stepped at events and the last stretch may still be
  // owed. The sync below delivers it.
  EXPECT_GT(g_device_cycles, 40000u) << "devices stepped during the call";
  sched_sync_for_io();
  EXPECT_EQ(g_device_cycles, 50000u) << "devices catch up with all of the call's cycles";
}

TEST_F(nested_clock_test, saves_are_refused_while_a_run_is_active) {
  clock_nested_saved rec{}, second{};
  EXPECT_EQ(clock_nested_save(nullptr, 10, watchdog), 0);
  EXPECT_EQ(clock_probe_save(nullptr, 10), 0);
  EXPECT_EQ(clock_nested_active, 0);
  ASSERT_EQ(clock_probe_save(&rec, 1000), 1);
  clock_charge(100);
  // A marker value: if a refused save touched the record, 12345 would be gone.
  second.clock_cycles = 12345;
  EXPECT_EQ(clock_nested_save(&second, 10, watchdog), 0);
  EXPECT_EQ(clock_probe_save(&second, 10), 0);
  EXPECT_EQ(second.clock_cycles, 12345u) << "a refused save writes nothing";
  // Still the first probe's limit, not the 10 passed by the refused saves.
  EXPECT_EQ(clock_nested_limit, 1000u);
  EXPECT_EQ(clock_probe_elapsed(), 100u);
  EXPECT_EQ(exec_sandbox_active, 0);
  EXPECT_EQ(clock_probe_restore(&rec), 1);
}

TEST_F(nested_clock_test, pending_cycles_are_set_aside_and_put_back) {
  exec_nesting_depth = 2;
  tu_add_cycles(7);
  const u64 committed = clock_cycles;
  clock_nested_saved rec{};
  ASSERT_EQ(clock_nested_save(&rec, 0, nullptr), 1);
  EXPECT_EQ(rec.clock_pending_cycles, 7u);
  EXPECT_EQ(rec.exec_nesting_depth, 2u);
  EXPECT_EQ(clock_pending_cycles, 0u);
  EXPECT_EQ(clock_cycles, committed) << "not committed";
  // Changed during the run so that the restore has to bring back the depth of 2.
  exec_nesting_depth = 0;
  run_guest(1000);
  clock_nested_restore(&rec);
  EXPECT_EQ(clock_cycles, committed);
  EXPECT_EQ(clock_pending_cycles, 7u);
  EXPECT_EQ(exec_nesting_depth, 2);
  exec_nesting_depth = 0;
  clock_flush_pending();
}

TEST_F(nested_clock_test, restore_reapplies_the_speed_factor_flags) {
  turbo_set_factor(4);
  turbo_set_suspended(1);
  turbo_set_forced(1);
  // At factor 4 one cycle is a quarter of a clock cycle, 0x10000 / 4 = 0x4000, so it stays in the
  // fraction.
  tu_add_cycles(1);  // fraction 0x4000
  clock_nested_saved rec{};
  ASSERT_EQ(clock_nested_save(&rec, 0, nullptr), 1);
  EXPECT_EQ(rec.turbo_forced, 1u);
  EXPECT_EQ(rec.clock_ratio_fraction, 0x4000u);
  // With forced off, the suspension takes effect and the factor drops to 1. The restore must set
  // the flag again and also recompute the active factor.
  turbo_set_forced(0);
  ASSERT_EQ(turbo_active_factor(), 1u);
  clock_nested_restore(&rec);
  EXPECT_EQ(turbo_forced, 1);
  EXPECT_EQ(turbo_active_factor(), 4u);
  EXPECT_EQ(clock_ratio_fraction, 0x4000u);

  // Restored while the ratio is 1.0 the fraction is dropped.
  ASSERT_EQ(clock_nested_save(&rec, 0, nullptr), 1);
  // Edits the saved record so that the restore ends up suspended and not forced, at factor 1.
  rec.turbo_forced = 0;
  clock_nested_restore(&rec);
  EXPECT_EQ(turbo_active_factor(), 1u);
  EXPECT_EQ(clock_ratio_fraction, 0u);
}

TEST_F(nested_clock_test, clock_override_only_in_a_replay) {
  const u64 live = clock_cycles;
  EXPECT_EQ(clock_override_begin(100), 0);
  EXPECT_EQ(clock_cycles, live);
  EXPECT_EQ(clock_override_active, 0);
  // Ending when no override is active just returns the live clock.
  EXPECT_EQ(clock_override_end(), live);

  lockstep_replaying = 1;
  ASSERT_EQ(clock_override_begin(100), 1);
  EXPECT_EQ(clock_cycles, 100u);
  EXPECT_EQ(clock_override_begin(200), 0) << "one override at a time";
  clock_add(20);  // the replayed run advances the overridden clock
  EXPECT_EQ(clock_cycles, 120u);
  // Returns where the overridden clock got to, 100 + 20, before the live value is put back.
  EXPECT_EQ(clock_override_end(), 120u);
  EXPECT_EQ(clock_cycles, live);
  EXPECT_EQ(clock_override_active, 0);
  clock_add(20);
  EXPECT_EQ(clock_cycles, live) << "without an override the replay does not move the clock";
  lockstep_replaying = 0;
}

}  // namespace
