// Precise event slices.
//
// Translated game code checks for interrupts only at its block boundaries.
// With slices on, every translated segment first asks precise_slice with its
// start pc and instruction count; when an interrupt is deliverable now, or
// the next device event falls inside the segment, the segment runs here in
// the interpreter, one instruction at a time, with an interrupt check after
// every instruction until one interrupt has been taken, until a pc is reached
// from which the dispatcher can take over. Otherwise the call returns 0 and
// the translated segment runs as usual. Native overlay code calls the same
// entry with a nonzero last argument to force a slice.
//
// Main thread only; slices do not nest.
#pragma once

#include "core/types.h"

struct cpu_state;

// exec_precise_slice_enabled (core/aot_abi.h): set once by
// precise_slice_init from PSX_PRECISE_SLICE; game code reads it per block.

// 1 while a slice interprets (render passes, the idle-loop skip, the VSync
// fast path and the interpreter's call hand-off read it).
extern i32 precise_slice_active;

// Why the last slice ended.
enum : u32 {
  SLICE_END_NONE = 0,
  SLICE_END_DISPATCHABLE = 1,  // a pc the dispatcher can take was reached
  SLICE_END_REFUSAL = 2,       // the interpreter refused an instruction
  SLICE_END_BAIL = 3,          // the bail flag was set
  SLICE_END_LIMIT = 4,         // PRECISE_SLICE_MAX_ITERATIONS reached
};

// Iterations of one slice at most.
constexpr u32 PRECISE_SLICE_MAX_ITERATIONS = 200000u;

// Diagnostics of the slices (start-up's exit trace and the debug commands
// read it without locks).
struct precise_slice_record {
  u64 slices;            // slices taken
  u64 interrupts;        // interrupts taken inside slices
  u64 pc0_restored;      // services inside a slice that left pc 0, set back
  u32 entry_pc;          // entry pc of the last slice
  u32 entry_pc_copy;     // the same, kept twice for the exit trace
  u32 entry_word;        // RAM word at that entry pc
  u32 irq_pc;            // pc of the last interrupt taken in a slice
  u32 irq_istat;         // I_STAT, I_MASK and SR then
  u32 irq_imask;
  u32 irq_sr;
  u32 entry_deliverable; // an interrupt was deliverable at the last entry
  u32 exit_pc;           // pc the last slice ended at
  u32 end_reason;        // SLICE_END_*
  u32 iterations;        // iterations of the last slice
  u32 exit_dispatchable; // exit pc: outside the range, dirty or a game row
  u32 exit_needs_interp; // exit pc: its page needs interpretation
  u32 exit_in_range;     // exit pc: inside the game's compiled range
  u32 exit_flag;         // ended by the dispatchability test or in the
                         // iteration of an interrupt
};
extern precise_slice_record precise_slice_stats;

// Reads PSX_PRECISE_SLICE ("1..." on, default off) into
// exec_precise_slice_enabled.
void precise_slice_init();

// 0: run the translated segment; 1: the segment ran here and cpu_state.pc
// holds where execution continues. flags nonzero forces a slice even when no
// event falls inside the segment (native overlay code).
i32 precise_slice(cpu_state* ctx, u32 pc, u32 n, u32 flags);

// A slice is interpreting now (calls are not handed off).
int precise_slice_interpreting();

// The deliverable-interrupt test of the slices: a pending enabled line or
// software interrupt, no exception delivery in progress, IEc set and the
// hardware line (IM2) or a software interrupt enabled.
int precise_slice_irq_deliverable(const cpu_state* ctx);

// The cached PSX_PRECISE_ALWAYS and PSX_PRECISE_MARGIN (decimal, <= 0 or not
// a number counts as 0), read on the first slice call.
int precise_slice_always();
i32 precise_slice_margin();

// The console reset's part: the record and the active flag cleared; the
// switches stay.
void precise_slice_reset();
// For tests: the record, the active flag and the cached switches cleared.
void precise_slice_test_reset();
