// Nested clock runs and the clock override.
//
// A nested run executes guest code that must not move the console forward:
// a render pass re-running the game's drawing routine, or a mod calling a
// guest function in isolation (a bounded probe). During the run the clock
// keeps counting, so that a cycle budget can bound it, but no device is
// stepped and no event fires; afterwards the clock and scheduler state is put
// back as the caller saved it. The clock override is the opposite service of
// the lockstep replay: an interpreted re-run that starts at a given cycle,
// and the way back to the live cycle afterwards.
//
// At most one nested run at a time. Main thread only.
#pragma once

#include "core/clock.h"
#include "core/types.h"

// The render-pass watchdog, called once with the budget when it is exceeded
// (it normally escapes from the re-run).
using clock_nested_callback_fn = void (*)(u64 budget);

// What a caller saves before a nested run (caller-owned), in this order.
struct clock_nested_saved {
  u64 clock_cycles;          // committed clock at the start
  u64 clock_next_event;      // deadline at the start
  u32 clock_pending_cycles;  // cycles added but not yet committed
  u32 clock_pending_limit;   // deferral threshold
  u32 clock_scheduler_busy;  // a scheduler run was in progress
  u32 exec_nesting_depth;    // translated functions on the host stack
  u32 clock_ratio_fraction;  // carried fraction of scaled charges
  u32 turbo_forced;          // speed factor forcing flag
  u32 turbo_conditions_met;  // speed factor condition result
};

// ---- state (one instance; clock_nested_active and clock_override_active
// are declared with the clock, core/clock.h) ----
extern u64 clock_nested_start;  // clock_cycles when the run began
extern u64 clock_nested_limit;  // cycle budget; 0 = unbounded
extern clock_nested_callback_fn clock_nested_callback;  // render-pass watchdog
extern u8 clock_probe_active;   // the run is a bounded probe
extern u8 clock_probe_expired;  // the probe exceeded its budget
extern u64 clock_override_saved;  // the live clock while an override is in force
extern i32 exec_sandbox_active;  // nonzero while a render pass runs guest code

// Begins a render-pass run with a budget (0 = unbounded) and a watchdog;
// sets exec_sandbox_active. 0 (nothing changes) when rec is null or a nested
// run is active; else 1. Pending cycles are set aside, not committed.
int clock_nested_save(clock_nested_saved* rec, u64 budget, clock_nested_callback_fn callback);
// Ends a render pass: the clock, the deadline, the pending cycles, the
// scheduler and nesting state and the speed-factor flags return to rec (the
// run's cycles are discarded). Without rec only the run's state is cleared.
void clock_nested_restore(const clock_nested_saved* rec);

// Begins a bounded probe (same refusals as clock_nested_save). A probe that
// exceeds its budget turns into ordinary guest time: devices step and events
// fire from then on.
int clock_probe_save(clock_nested_saved* rec, u64 budget);
// Cycles the probe has used so far (pending included); 0 outside a probe.
u64 clock_probe_elapsed();
// Ends a probe: 1 when it finished within its budget (the clock and deadline
// return to rec: the call took no guest time); 0 when it expired (the clock
// keeps the cycles used) or rec is null.
int clock_probe_restore(const clock_nested_saved* rec);

// Called by the clock when a nested run reaches its deadline (declared in
// core/clock.h): moves the deadline on and enforces the budget.
// void clock_nested_budget_check();

// Only during a lockstep replay and without an override in force: saves the
// live clock, sets the clock to `cycle`, returns 1. Else 0, nothing changes.
int clock_override_begin(u64 cycle);
// Returns the clock the replayed run reached; when an override is in force,
// puts the live clock back and ends it.
u64 clock_override_end();
