/*
 * Saves the clock and scheduler state, lets guest code run against a budget, then puts the state
 * back. begin_run serves both the render pass, which has a watchdog callback, and the probe, which
 * has an expiry flag instead. While either runs, clock_nested_budget_check enforces the budget at
 * each deadline, and the matching restore ends the run. The clock override is separate and keeps
 * its own saved cycle.
 */
#include "core/nested_clock.h"

#include "core/turbo.h"

u64 clock_nested_start = 0;
u64 clock_nested_limit = 0;
clock_nested_callback_fn clock_nested_callback = nullptr;
u8 clock_probe_active = 0;
u8 clock_probe_expired = 0;
u64 clock_override_saved = 0;
i32 exec_sandbox_active = 0;

// The common begin of both run kinds; false when refused.
static bool begin_run(clock_nested_saved* rec, u64 budget) {
  // Refusing before the first write leaves both rec and a run already in progress untouched.
  if (rec == nullptr || clock_nested_active) return false;
  rec->clock_cycles = clock_cycles;
  rec->clock_next_event = clock_next_event;
  rec->clock_pending_cycles = clock_pending_cycles;
  rec->clock_pending_limit = clock_pending_limit;
  rec->clock_scheduler_busy = static_cast<u32>(clock_scheduler_busy);
  rec->exec_nesting_depth = static_cast<u32>(exec_nesting_depth);
  rec->clock_ratio_fraction = clock_ratio_fraction;
  rec->turbo_forced = static_cast<u32>(turbo_forced);
  rec->turbo_conditions_met = static_cast<u32>(turbo_conditions_met);
  clock_pending_cycles = 0;
  clock_pending_limit = 0;
  clock_scheduler_busy = 0;
  clock_nested_start = clock_cycles;
  clock_nested_limit = budget;
  clock_nested_active = 1;
  // Replaces the real event deadline for the length of the run; rec holds the old one.
  clock_next_event = clock_cycles + CLOCK_MAX_DEADLINE;
  return true;
}

// Puts back the pending cycles, the scheduler and the nesting state.
static void restore_pending(const clock_nested_saved* rec) {
  clock_pending_cycles = rec->clock_pending_cycles;
  clock_pending_limit = rec->clock_pending_limit;
  clock_scheduler_busy = static_cast<i32>(rec->clock_scheduler_busy);
  exec_nesting_depth = static_cast<i32>(rec->exec_nesting_depth);
}

int clock_nested_save(clock_nested_saved* rec, u64 budget, clock_nested_callback_fn callback) {
  if (!begin_run(rec, budget)) return 0;
  clock_nested_callback = callback;
  exec_sandbox_active = 1;
  return 1;
}

void clock_nested_restore(const clock_nested_saved* rec) {
  exec_sandbox_active = 0;
  clock_nested_active = 0;
  clock_nested_callback = nullptr;
  clock_nested_limit = 0;
  // The run's own state is already cleared here, so a null rec still leaves no run active.
  if (rec == nullptr) return;
  clock_cycles = rec->clock_cycles;
  clock_next_event = rec->clock_next_event;
  restore_pending(rec);
  // The speed-factor flags and fraction follow the save-record rule.
  const turbo_state_record t{rec->clock_ratio_fraction, rec->turbo_forced,
                             rec->turbo_conditions_met};
  turbo_state_load(&t);
}

int clock_probe_save(clock_nested_saved* rec, u64 budget) {
  if (!begin_run(rec, budget)) return 0;
  clock_nested_callback = nullptr;
  clock_probe_active = 1;
  clock_probe_expired = 0;
  return 1;
}

u64 clock_probe_elapsed() {
  if (clock_probe_active != 1) return 0;
  // With a start of 1,000, the clock at 1,200 and 30 cycles pending, the result is 230.
  return clock_cycles - clock_nested_start + clock_pending_cycles;
}

int clock_probe_restore(const clock_nested_saved* rec) {
  // Read before the flags are cleared below, since it decides whether the clock goes back.
  const bool expired = clock_probe_expired != 0;
  clock_nested_active = 0;
  clock_probe_active = 0;
  clock_probe_expired = 0;
  clock_nested_limit = 0;
  if (rec == nullptr) return 0;
  // An expired probe keeps its clock and deadline, because its cycles have become guest time that
  // the devices are stepped over.
  if (!expired) {
    clock_cycles = rec->clock_cycles;
    clock_next_event = rec->clock_next_event;
  }
  restore_pending(rec);
  return expired ? 0 : 1;
}

void clock_nested_budget_check() {
  clock_next_event = clock_cycles + CLOCK_MAX_DEADLINE;
  // The budget is inclusive: with a start of 1,000 and a limit of 500, cycle 1,500 passes and
  // 1,501 exceeds it.
  if (clock_nested_limit == 0 || clock_cycles - clock_nested_start <= clock_nested_limit) return;
  if (clock_probe_active) {
    // The probe becomes ordinary guest time: the next commit runs the
    // scheduler, which steps the devices over the cycles used.
    clock_nested_active = 0;
    clock_nested_limit = 0;
    clock_probe_expired = 1;
    // A deadline of 0 is already due, whatever the clock reads.
    clock_next_event = 0;
    return;
  }
  const clock_nested_callback_fn cb = clock_nested_callback;
  if (cb == nullptr) return;
  clock_nested_callback = nullptr;  // once: the watchdog usually escapes
  cb(clock_nested_limit);
}

int clock_override_begin(u64 cycle) {
  if (!lockstep_replaying || clock_override_active) return 0;
  clock_override_saved = clock_cycles;
  clock_cycles = cycle;
  clock_override_active = 1;
  return 1;
}

u64 clock_override_end() {
  const u64 reached = clock_cycles;
  if (clock_override_active) {
    clock_cycles = clock_override_saved;
    clock_override_active = 0;
  }
  return reached;
}
