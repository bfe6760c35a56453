// The guest cycle clock and the event schedule.
//
// All guest time is one 64-bit count of CPU cycles (33,868,800 per second).
// Instead of an event queue the schedule keeps one number, the next deadline;
// when a commit reaches it, every timed device is stepped from the cycle it
// last reached up to now, event by event, and the next deadline is taken from
// the devices' own answers (never more than 0x4000 cycles ahead).
//
// Additions are committed lazily: inside translated functions they collect in
// `clock_pending_cycles` until the block boundary (tu_flush_cycles); outside,
// small additions wait while they cannot reach the deadline (at most 64).
// The per-instruction routines live in clock_tu.h, one copy per unit.
//
// Everything here runs on the main thread; other threads may read the
// counters without locks and accept torn values.
#pragma once

#include "core/types.h"

struct cpu_state;

constexpr u32 CLOCK_CYCLES_PER_SECOND = 33868800u;
constexpr u32 CLOCK_MAX_DEADLINE = 0x4000u;
constexpr u32 CLOCK_DEFER_WINDOW = 64u;
constexpr u32 CLOCK_NO_EVENT = 0xFFFFFFFFu;
constexpr u32 CLOCK_RATIO_ONE = 0x10000u;

// ---- state (module globals, one instance) ----
extern u64 clock_cycles;            // committed guest cycles since boot
extern u32 clock_pending_cycles;    // added but not yet committed
extern u32 clock_pending_limit;     // commit threshold of the current deferral
extern i32 exec_nesting_depth;      // translated functions on the host stack
extern u64 clock_next_event;        // next deadline; 0 = none computed
extern i32 clock_scheduler_busy;    // a scheduler run is in progress
extern u64 sched_last_cycle;        // devices have been stepped up to here
extern i32 clock_event_step_conservative;  // step devices one cycle at a time
extern u32 clock_ratio_q16;         // CPU-cost ratio, 16.16, 0x10000 = 1.0
extern u32 clock_ratio_fraction;    // fraction carried between scaled charges
extern u32 sched_sampler_period;    // periodic sampler period; 0 = off
extern void (*sched_sampler_callback)(u64 cycle, u32 periods);
extern u64 sched_sampler_next;      // next sampler cycle; 0 = not scheduled
extern i32 sched_count_runs;        // count scheduler runs into sched_run_count
extern u64 sched_run_count;
extern u64 sched_tick_next;         // next sched_tick_hook cycle
extern u64 sched_slow_tick_next;    // next sched_slow_tick_hook cycle
extern i32 cpu_timing_restored;     // a state load restored the CPU timing fields

// Owned by the nested-run, clock-override and lockstep modules; they change
// what clock_add does. All 0 until those modules set them.
extern i32 clock_nested_active;
extern i32 clock_override_active;
extern i32 lockstep_replaying;
// The nested-run budget check, called when a nested run reaches its deadline.
void clock_nested_budget_check();

// ---- timed devices ----
// Every timed device offers a step (advance by n cycles, perform what falls
// due) and a query (cycles until its next event, CLOCK_NO_EVENT = none, for
// the given interrupt-source mask). The schedule steps them in this order.
enum sched_device_slot : u32 {
  SCHED_DEV_SIO = 0,
  SCHED_DEV_CDROM,
  SCHED_DEV_DMA,
  SCHED_DEV_TIMERS,
  SCHED_DEV_VBLANK,
  SCHED_DEV_SPU,
  SCHED_DEV_COUNT,
};

struct sched_device {
  void (*step)(u32 cycles);
  u32 (*query)(u32 mask);
  // Whether stepping the device from sched_last_cycle up to now would change
  // nothing; asked of the serial port only (which the schedule asks every
  // time, see device_deadlines.h). Null: only when its query says no event.
  bool (*quiet_until_now)() = nullptr;
};

// Installs a device's functions; a null step or query resets that half to the
// idle default (no work, CLOCK_NO_EVENT).
void sched_set_device(sched_device_slot slot, sched_device dev);
// Delivers VBlanks that became due; called at the top of every scheduler loop
// iteration. Null = nothing.
void sched_set_vblank_pace(void (*pace)());
// Restores every device to idle and the pace hook to none.
void sched_reset_devices();

// ---- clock services ----
// clock_cycles + clock_pending_cycles; never commits.
inline u64 clock_now() { return clock_cycles + clock_pending_cycles; }

// The commit step every path ends in.
void clock_commit(u32 n);
// Pending-first commit: folds the pending cycles in, then commits.
void clock_commit_pending_first(u32 n);
// The general addition with lockstep replay, nested runs and conservative
// stepping.
void clock_add(u32 n);
// Pending-first commit of n; nothing when n is 0 and nothing is pending.
void clock_charge(u32 n);
// Commits clock_pending_cycles.
void clock_flush_pending();

void sched_run_due_events();

// ---- the cycle-commit rule ----
// Every charge of the runtime ends in these inline steps, so that folding the
// pending cycles, the 32-bit overflow guard, the deadline test and the
// scheduler run are written once:
//   clock_fold_pending  folds clock_pending_cycles into n (when the sum would
//                       overflow 32 bits the pending part is committed first,
//                       on its own);
//   clock_commit_inline the commit step (the general addition under lockstep
//                       replay or conservative stepping, else the addition,
//                       the deadline test and the scheduler run).
//
// Three hot paths keep cycles outside these steps, each under an invariant
// that makes the result the same as the steps one by one:
//   the RAM load's double charge (interp_ram_load_account_plain,
//       interp_ram_load.h): with the clock plain and nothing pending, both
//       charges of a load collect in clock_pending_cycles at once, and
//       outside translated functions the limit is the one the first charge's
//       deferral would set; taken only while the sum stays below that limit,
//       where neither charge would have committed;
//   the threaded run's fused clock (interp_threaded.cpp): while the speed is
//       1.0, stepping is plain, nothing is pending, no scheduler run is in
//       progress and a deadline is set, a one-cycle charge is the increment
//       of clock_cycles and the deadline test, and only a call out of the run
//       can change any of those conditions (the run reads them again after
//       every call);
//   the chains of quiet block exits of translated fast copies (aot_fast.h):
//       the cycles of exits that each stay below the room to the deadline
//       collect in a local and are added to clock_cycles before anything is
//       called or the copy leaves; a chain starts only with nothing pending,
//       so the sum never reaches the deadline and no exit would have run the
//       schedule.
inline __attribute__((always_inline)) bool clock_deadline_due() {
  return clock_scheduler_busy == 0 && (clock_next_event == 0 || clock_cycles >= clock_next_event);
}
// Adds n committed cycles and runs the schedule once the deadline is reached.
// True when it called nothing.
inline __attribute__((always_inline)) bool clock_advance_to_deadline(u32 n) {
  clock_cycles += n;
  if (__builtin_expect(!clock_deadline_due(), 1)) return true;
  sched_run_due_events();
  return false;
}
// The commit step (clock_commit inline, for the hot paths such as translated
// code's block exits). True when it called nothing (no general addition, no
// scheduler run).
inline __attribute__((always_inline)) bool clock_commit_inline(u32 n) {
  if ((clock_event_step_conservative | lockstep_replaying) != 0) {
    clock_add(n);
    return false;
  }
  return clock_advance_to_deadline(n);
}
// Takes the pending cycles out of the deferral and returns n plus them.
inline __attribute__((always_inline)) u32 clock_fold_pending(u32 n) {
  const u32 p = clock_pending_cycles;
  if (p != 0) {
    clock_pending_cycles = 0;
    clock_pending_limit = 0;
    if (static_cast<u64>(p) + n > 0xFFFFFFFFull)
      (void)clock_advance_to_deadline(p);
    else
      n += p;
  }
  return n;
}
// clock_commit_pending_first inline (byte loads of translated code's fast
// copies, the interpreter's charges).
inline __attribute__((always_inline)) void clock_commit_pending_first_inline(u32 n) {
  clock_commit_inline(clock_fold_pending(n));
}
// The same, telling whether it called nothing (no general addition, no
// scheduler run; the overflow guard's commit counts as a call).
inline __attribute__((always_inline)) bool clock_commit_pending_first_quiet(u32 n) {
  if (__builtin_expect(static_cast<u64>(clock_pending_cycles) + n > 0xFFFFFFFFull, 0)) {
    clock_commit_pending_first_inline(n);
    return false;
  }
  return clock_commit_inline(clock_fold_pending(n));
}
// clock_flush_pending inline: commits the pending cycles; true when there
// were none or their commit called nothing.
inline __attribute__((always_inline)) bool clock_flush_pending_inline() {
  const u32 p = clock_pending_cycles;
  if (p == 0) return true;
  clock_pending_cycles = 0;
  clock_pending_limit = 0;
  return clock_commit_inline(p);
}
// clock_charge inline: as clock_commit_pending_first, but nothing at all when
// n is 0 and nothing is pending.
inline __attribute__((always_inline)) void clock_charge_inline(u32 n) {
  if ((n | clock_pending_cycles) == 0) return;
  clock_commit_pending_first_inline(n);
}
// The 16.16 speed factor applied to a charge of n cycles while it is not 1.0
// (the low 16 bits carried to the next charge); n itself at 1.0.
inline __attribute__((always_inline)) u32 clock_scale_charge(u32 n) {
  if (clock_ratio_q16 == CLOCK_RATIO_ONE) return n;
  const u64 t = static_cast<u64>(n) * clock_ratio_q16 + clock_ratio_fraction;
  clock_ratio_fraction = static_cast<u32>(t & 0xFFFFu);
  return static_cast<u32>(t >> 16);
}

// Sets clock_next_event from the devices without stepping them; returns the
// distance used.
u32 sched_recompute_deadline();
// Before a device register access: brings the devices up to the current cycle.
void sched_sync_for_io();
// Sets conservative stepping from PSX_EVENT_STEP_CONSERVATIVE (default off).
void sched_conservative_from_env();

// At boot, before the BIOS starts.
void clock_reset();
// After a state load or a self-check snapshot restore.
void clock_reset_for_context(cpu_state* ctx);

// Extension points without effect.
void sched_tick_hook();
void sched_slow_tick_hook();
void sio_trace_point(u32 code, u32 a, u32 b, u32 c);
