// The cycle routines of translated code.
//
// Every translation unit of the generated code includes this header and so
// carries its own copy of the four routines (static inline: no call through
// another unit on the per-instruction path). All copies behave identically;
// the runtime's own units include it the same way.
#pragma once

#include "core/clock.h"

// Scaled addition while the speed factor is not 1.0: the cost is multiplied
// by the 16.16 ratio, the low 16 bits carried to the next charge.
static inline void clock_advance_scaled(u32 n) {
  if (clock_ratio_q16 != CLOCK_RATIO_ONE) {
    n = clock_scale_charge(n);
    if (n == 0) return;
  }
  clock_commit_pending_first(n);
}

// The commit of a block exit: the inline copy of clock_commit, or the call
// itself where the unit is built against a runtime of its own
// (TW_AOT_PLAIN_CALLS: every entry point stays a call).
// True when nothing was called.
static inline __attribute__((always_inline)) bool tu_commit(u32 n) {
#ifdef TW_AOT_PLAIN_CALLS
  clock_commit(n);
  return false;
#else
  return clock_commit_inline(n);
#endif
}

// Pending-first commit without deferral; commits even 0 (which runs the
// scheduler when the deadline is unset or reached).
static inline void tu_add_cycles_unbatched(u32 n) { clock_commit_pending_first(n); }

// Commits the pending cycles, telling whether it called nothing (no
// general addition, no scheduler run).
static inline __attribute__((always_inline)) bool tu_flush_cycles_quiet() {
#ifdef TW_AOT_PLAIN_CALLS
  const u32 p = clock_pending_cycles;
  if (p == 0) return true;
  clock_pending_cycles = 0;
  clock_pending_limit = 0;
  return tu_commit(p);
#else
  return clock_flush_pending_inline();
#endif
}

// Commits the pending cycles; called at every block exit and when the
// outermost translated function returns.
static inline __attribute__((always_inline)) void tu_flush_cycles() { (void)tu_flush_cycles_quiet(); }

// The per-instruction charge in every case: scaled, unbatched, during a
// scheduler run, on overflow of the pending count, and the deferral outside
// translated functions. Separate so the common case stays small where the
// compiler keeps this one out of line.
static inline void tu_add_cycles_general(u32 n) {
  if (clock_ratio_q16 != CLOCK_RATIO_ONE) {
    clock_advance_scaled(n);
    return;
  }
  if (lockstep_replaying || clock_event_step_conservative) {
    tu_add_cycles_unbatched(n);
    return;
  }
  if (clock_scheduler_busy) {
    clock_cycles += n;
    return;
  }
  const u32 pending = clock_pending_cycles;
  const u64 sum = static_cast<u64>(pending) + n;
  if (sum > 0xFFFFFFFFull) {
    clock_commit_pending_first(n);  // the overflow guard of the commit rule
    return;
  }
  const u32 d = static_cast<u32>(sum);
  if (exec_nesting_depth > 0) {
    clock_pending_cycles = d;
    return;
  }
  if (pending != 0) {
    if (d >= clock_pending_limit) {
      clock_pending_cycles = 0;
      clock_pending_limit = 0;
      clock_commit(d);
    } else {
      clock_pending_cycles = d;
    }
    return;
  }
  u32 limit = 1;
  if (clock_next_event > clock_cycles) {
    const u64 ahead = clock_next_event - clock_cycles;
    limit = ahead < CLOCK_DEFER_WINDOW ? static_cast<u32>(ahead) : CLOCK_DEFER_WINDOW;
  }
  clock_pending_limit = limit;
  if (d >= limit) {
    clock_commit(d);
  } else {
    clock_pending_cycles = d;
  }
}

// The per-instruction charge. Inside a translated function at speed 1.0,
// without replay, conservative stepping or a scheduler run, the cycles only
// collect in clock_pending_cycles; that case is always inline, even where
// the compiler keeps the general charge out of line (large generated units).
static inline __attribute__((always_inline)) void tu_add_cycles(u32 n) {
  if (clock_ratio_q16 == CLOCK_RATIO_ONE && exec_nesting_depth > 0 &&
      (lockstep_replaying | clock_event_step_conservative | clock_scheduler_busy) == 0) {
    u32 d;
    if (!__builtin_add_overflow(clock_pending_cycles, n, &d)) {
      clock_pending_cycles = d;
      return;
    }
  }
  tu_add_cycles_general(n);
}
