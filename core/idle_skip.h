// Idle-loop skip.
//
// Guest code may wait for an interrupt in a tight loop that writes no memory,
// touches no I/O register and either leaves every register as it was or
// counts one register by one. At block exits without a pending enabled
// interrupt the interrupt service hands the resume pc to idle_skip_check,
// which compares the register file between consecutive arrivals at the same
// pc (a loop's other blocks in between leave the candidate alone); once the
// same pattern repeated often enough it charges, in one step, the cycles up
// to the next event that can raise an enabled interrupt (the interrupt
// horizon), as if the loop had run that many more iterations. A countdown
// loop's counter register is lowered by the skipped iterations; a loop
// counting up (a timeout beside the word waited on) is skipped only as far
// as a proof of its tests of the counter allows (core/idle_loop_proof.h),
// and its counter is raised alike.
//
// The skipped iterations' block exits are quiet passes of the interrupt
// service, counted as such; the block-boundary services (save states,
// rewind) run at every IRQ_HOOK_PERIOD-th quiet pass, so a skip never
// passes that exit: the loop runs it itself, and the services run at the
// very iteration and cycle they would have run at without the skip.
//
// On by default (PSX_IDLE_SKIP=0 or the game configuration turn it off).
// Main thread only.
#pragma once

#include <cstdio>

#include "core/idle_loop_proof.h"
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
extern u32 idle_other_blocks;     // arrivals at other pcs since the last at idle_pc
extern u8 idle_multi_block;       // the pattern's loop runs through other blocks
extern u32 idle_iter_exits;       // block exits of one iteration of the pattern
extern u8 idle_proof_refused;     // the pattern's counting loop was not proven

// ---- statistics ----
extern u64 idle_skip_count;
extern u64 idle_skipped_cycles;
extern u32 idle_last_skip_pc;
extern u32 idle_last_skip_period;

// Why a loop that repeated its pattern was not skipped.
enum idle_refusal : u8 {
  IDLE_REFUSE_HORIZON_NEAR = 0,  // the interrupt horizon within one iteration
  IDLE_REFUSE_HORIZON_FAR,       // the skip would pass the cap
  IDLE_REFUSE_COUNTER_END,       // the counter would end the loop first
  IDLE_REFUSE_UNPROVEN,          // a counter counting up without a proven end
  IDLE_REFUSE_BOUNDARY,          // the next exit is one that runs the boundary hooks
  IDLE_REFUSE_COUNT
};

// What the skip did with one loop (head pc and pattern).
struct idle_loop_stat {
  u32 pc;                            // 0 = unused entry
  i32 kind;                          // -1 spin, 1..31 the counting register
  i32 delta;                         // -1 or +1 for a counting loop, 0 for a spin
  u32 period;                        // cycles of one iteration
  u8 multi_block;                    // runs through other blocks
  idle_proof_result last_proof;      // why the last proof failed
  u64 skips;
  u64 cycles;                        // cycles skipped
  u64 refusals[IDLE_REFUSE_COUNT];
};
constexpr u32 IDLE_LOOP_STATS = 16;
extern idle_loop_stat idle_loop_stats[IDLE_LOOP_STATS];

constexpr u32 IDLE_SKIP_MAX_CYCLES = 1200000;
// Blocks of a wait loop besides its head.
constexpr u32 IDLE_LOOP_MAX_BLOCKS = 15;
constexpr u32 IDLE_SKIP_MAX_PERIOD = 0x8000;

// 0 during a netplay session or a configured self-check; otherwise the
// switch, reading PSX_IDLE_SKIP when it is still undecided.
int idle_skip_enabled();
// The detector step at a block exit with resume pc.
void idle_skip_check(cpu_state* ctx, u32 pc);
// Cycles to the next event that can raise an enabled interrupt (VBlank
// always) or write RAM (a timed DMA transfer towards RAM); at least 1.
u32 sched_next_deadline();
// Forgets the loop candidate (after state loads and self-check restores).
void idle_skip_reset_detector();
// The console reset's part: detector, snapshot and statistics cleared; the
// switch and the suppression stay.
void idle_skip_reset();
// For tests: switch undecided, suppress 0, then idle_skip_reset.
void idle_skip_test_reset();
// Forgets the per-loop statistics.
void idle_skip_clear_loop_stats();
// One line per loop seen repeating: its pattern, its skips and why it was
// refused when it was.
void idle_skip_report(std::FILE* out);
