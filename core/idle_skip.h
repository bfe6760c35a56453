// Idle-loop skip.
//
// Guest code may wait for an interrupt in a tight loop that writes no memory,
// touches no I/O register and either leaves every register as it was or
// counts one register down by one. At block exits without a pending enabled
// interrupt the interrupt service hands the resume pc to idle_skip_check,
// which compares the register file between consecutive arrivals at the same
// pc; once the same pattern repeated often enough it charges, in one step,
// the cycles up to the next event that can raise an enabled interrupt (the
// interrupt horizon), as if the loop had run that many more iterations. A
// countdown loop's counter register is lowered by the skipped iterations.
//
// Off by default. Main thread only.
#pragma once

#include "core/types.h"

struct cpu_state;

// ---- switch and gates ----
extern i32 idle_skip_switch;    // -1 undecided, 0 off, 1 on
extern i32 idle_skip_suppress;  // nonzero: the check does nothing at all

// ---- detector state (one instance) ----
extern u32 idle_pc;               // candidate loop pc, 0 = none
extern u8 idle_have_snapshot;     // idle_snapshot holds the previous arrival
extern u32 idle_snapshot[33];     // gpr[1..31] at [0..30], hi at [31], lo at [32]
extern u64 idle_snap_cycle;       // clock_cycles at the previous arrival
extern u64 idle_snap_writes;      // bus_raw_write_count at the previous arrival
extern u64 idle_snap_io;          // bus_io_access_count at the previous arrival
extern u32 idle_period;           // cycles of one iteration of the current pattern
extern i32 idle_counter_reg;      // -1 nothing changes, 1..31 counting register, -2 no pattern
extern i32 idle_delta;            // change of the counter register per iteration
extern u32 idle_repeat;           // repetitions of the pattern seen

// ---- statistics ----
extern u64 idle_skip_count;
extern u64 idle_skipped_cycles;
extern u32 idle_last_skip_pc;
extern u32 idle_last_skip_period;

constexpr u32 IDLE_SKIP_MAX_CYCLES = 1200000;
constexpr u32 IDLE_SKIP_MAX_PERIOD = 0x8000;

// 0 during a netplay session or a configured self-check; otherwise the
// switch, reading PSX_IDLE_SKIP when it is still undecided.
int idle_skip_enabled();
// The detector step at a block exit with resume pc.
void idle_skip_check(cpu_state* ctx, u32 pc);
// Cycles to the next event that can raise an enabled interrupt (VBlank
// always); at least 1.
u32 sched_next_deadline();
// Forgets the loop candidate (after state loads and self-check restores).
void idle_skip_reset_detector();
// For tests: switch undecided, suppress 0, detector and statistics cleared.
void idle_skip_test_reset();
