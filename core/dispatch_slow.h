// The dispatch slow path and span runs.
//
// What the BIOS dispatch table does not settle, or what must not run
// translated code, comes here: valid game functions run through the game
// dispatch table, then native overlay code, mod function-entry hooks, and
// finally the MIPS interpreter, driven one instruction at a time until
// execution can leave interpreted code again (a control transfer to code
// that translated code owns, a return pc, the instruction guard). It guards
// against runaway recursion, keeps interrupts serviced while guest code is
// interpreted and keeps the statistics diagnostics and overlay capture read.
// dispatch_run_span re-runs a bounded span entirely in the interpreter for
// render passes.
//
// Main thread only; re-entrant through nested dispatch loops.
#pragma once

#include "core/interp.h"  // EXEC_WORD_BITMAP_WORDS
#include "core/types.h"

struct cpu_state;

// Tries every executor for pc in order; 1 = handled (cpu_state.pc holds
// where execution continues, 0 = nothing to dispatch), 0 = nobody could run
// it (the caller reports an unknown target). return_pc is the pc at which
// the calling dispatch loop stops (0 for none).
int dispatch_slow_path(cpu_state* ctx, u32 pc, u32 return_pc);

// Runs guest code from start until pc reaches end, interpreting everything
// inside [start, end); 1 = end reached, 0 = failed (dispatch_span_record).
int dispatch_run_span(cpu_state* ctx, u32 start, u32 end, u64 budget);
// Reads and restores the span bounds (physical, end exclusive; both 0 when
// no span runs). A null output is skipped.
void dispatch_span_bounds(u32* start, u32* end);
void dispatch_span_bounds_set(u32 start, u32 end);

// Outcome of the last failed or refused span run.
struct dispatch_span_record {
  u32 outcome;   // 1 pc 0, 2 left the span, 3 bail, 4 budget, 5 declined, 6 refused, 7 stray return
  u32 pc;        // pc at the outcome
  u32 start;     // span start
  u32 end;       // span end
  u32 ra;        // r31 tracked by the run
  u32 stray_pc;  // outcome 7: where the callee returned
  u64 used;      // interpreted instructions used
};
static_assert(sizeof(dispatch_span_record) == 32);
void dispatch_span_stats(dispatch_span_record* out);
// Ends the span state: no span runs and no outcome is kept.
void dispatch_span_reset();

// A slow-path run is in progress (cleared by interrupt delivery for the
// handler's nested run); restored on every exit.
extern i32 dispatch_slow_active;
// What the guest executes now (exec_phase_code, read by the event ring and
// the phase sampler).
enum exec_phase_value : i32 {
  EXEC_PHASE_NONE = 0,       // translated code, outside the slow path
  EXEC_PHASE_SLOW_PATH = 1,  // the dispatch slow path (and a precise slice)
  EXEC_PHASE_CALLED = 3,     // a function called from the slow path, from
                             // interpreted code or by interrupt delivery
  EXEC_PHASE_GP0 = 4,        // a GP0 word being taken by the GPU
};
extern i32 exec_phase_code;
i32 exec_phase();

// ---- statistics ----
// One entry pc of the slow path.
struct dispatch_entry_stat {
  u32 pc;             // physical entry pc, 0 = free slot
  u64 entries;        // times entered
  u64 interpreted;    // instructions interpreted from here
  u64 guarded;        // entries not at the last exit pc
  u32 last_guard_crc; // CRC of the last native guard check
  u8 last_guard_result;
  u32 last_r31;       // r31 at the last guarded entry
};
constexpr u32 DISPATCH_ENTRY_STATS = 0x40000u;
extern dispatch_entry_stat dispatch_entry_stats[DISPATCH_ENTRY_STATS];

// The last refusal after the first instruction, or the instruction guard.
struct dispatch_refusal_record {
  u64 count;            // refusals recorded
  u32 entry_pc;         // slow-path entry pc
  u32 r31;              // r31 and r29 at the refusal
  u32 r29;
  u64 instructions;     // instructions run in that call
  u32 pc;               // the refused (or guard) pc
  u32 word;             // its word
  const char* message;  // interpreter message or "instruction guard"
};
extern dispatch_refusal_record dispatch_slow_refusal;

constexpr u32 DISPATCH_INSN_GUARD = 1000000u;  // instructions per call at most

extern u32 dispatch_last_exit_pc;       // pc the slow path last left interpretation at
extern u64 exec_slow_dispatch_count;    // exits from interpretation
extern u64 exec_slow_interp_entries;    // entries low, above the floor or on dirty pages
// Entries at or above 0x10000 that must run in the interpreter (at or above
// the overlay floor, or on a page the bus marks as needing it): the frame
// statistics' "dirty_dispatches".
extern u64 exec_interp_dispatch_count;
extern u64 dispatch_handoffs;           // hand-offs to translated or native code
extern u64 dispatch_guard_yields;       // instruction-guard yields
extern u64 dispatch_late_refusals;      // refusals after the first instruction
extern u64 dispatch_sentinel_hits;      // dispatches of the exception sentinel
extern u64 dispatch_sentinel_outside;   // ... outside an exception delivery
extern u64 dispatch_pc0_restored;       // services that left pc 0, set back
extern u64 dispatch_forced_services;    // periodic services at the end of a call
extern u64 dispatch_largest_gap;        // most instructions between two services
extern i32 dispatch_follow_off;         // tests: every transfer of a run returns to the loop
extern u64 dispatch_pc0_exits;          // exits with pc 0
// The first exit with pc 0.
struct dispatch_pc0_first_record {
  u32 taken;         // filled
  u32 entry_pc;      // entry pc of that call
  u32 r31;
  u32 in_exception;  // an exception delivery was in progress
  u32 check_pc;      // cpu_irq_check_pc then
};
extern dispatch_pc0_first_record dispatch_pc0_first;
extern u32 dispatch_entry_poll_counter;  // interpretation entries (dirty-entry poll)

// The recursion limit (PSX_RECURSION_LIMIT: 256 unset or empty, else at
// least 33) and the dirty-entry poll switch (PSX_DIRTY_ENTRY_POLL, default
// on); read once.
i32 dispatch_recursion_limit_get();
int dispatch_dirty_entry_poll_enabled();

// Calls of dispatch_slow_path and the pc of the last one (the dispatcher's
// tests read them).
extern u64 dispatch_slow_calls;
extern u32 dispatch_slow_last_pc;
// Test seam: when set, its answer replaces every executor.
extern int (*dispatch_slow_test_handler)(cpu_state* ctx, u32 pc, u32 return_pc);

// The console reset's part: every record of the slow path back to its
// start state; the switches and the test handler stay.
void dispatch_slow_reset();
// For tests: dispatch_slow_reset with no test handler and the switches read
// again.
void dispatch_slow_test_reset();

// One bit per guest word the slow path dispatched an entry at, and the same
// per address segment (KUSEG, KSEG0, KSEG1).
extern u32 dispatch_entry_bitmap[EXEC_WORD_BITMAP_WORDS];
extern u32 dispatch_segment_bitmaps[3][EXEC_WORD_BITMAP_WORDS];
