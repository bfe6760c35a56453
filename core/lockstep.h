// Lockstep verification: compiled code against the interpreter.
//
// While compiled code (a translated game function or block, or native
// overlay code) runs, every bus read and write it makes is captured into an
// operation trace. The interpreter then re-runs the same code from the saved
// CPU state with the bus served from the trace (reads answer the recorded
// values, writes are only compared), and the first difference in bus
// operations, registers or final pc is kept as the divergence of the run.
//
// Three users share the capture engine: the native shadow check (begin/end
// interface), the per-function check ("lockstep_func": gate and finish around
// the hand-offs to compiled game functions) and the per-block check
// ("lockstep": the block-boundary operation). Both checks are off until a
// debug command sets a frame window.
//
// Main thread only; the reports are read during the debug poll, which
// suspends capture meanwhile.
#pragma once

#include "core/cpu_state.h"
#include "core/types.h"

// ---- switches read by the bus, the timed loads and translated code ----
extern i32 lockstep_mode;               // 0 off, 1 recording, 2 replaying
extern i32 lockstep_replaying;          // 1 during a replay (no cycles, no hand-offs)
extern i32 lockstep_recording;          // lockstep_mode == 1 (the bus's test)
extern i32 lockstep_capture_busy;       // a recorded access is in progress (no nesting)
extern i32 lockstep_capture_suspended;  // suspend count: above 0 nothing is recorded

// ---- the trace ----
struct lockstep_trace_op {
  u8 kind;    // 0 read, 1 write
  u8 size;    // bytes: 1, 2 or 4
  u32 address;
  u32 value;
};
constexpr u32 LOCKSTEP_TRACE_OPS = 65536;
constexpr u32 LOCKSTEP_DIV_TRACE = 48;  // operations copied into a divergence

// The first divergence of one check, kept for the rest of the run.
struct lockstep_divergence {
  u32 found;            // 1 once recorded
  u32 kind;             // index into the check's kind names
  u32 frame;            // host frame of the check
  u32 entry;            // entry key (function check) or block pc (block check)
  u32 pc;               // guest pc at the divergence
  u32 addr;             // bus address (or register number for "gpr")
  u32 interp_expected;  // what the interpreter did
  u32 compiled_actual;  // what the compiled code did
  i32 reg;              // first differing register (function check)
  u32 trace_ops;        // captured operations
  u32 replay_ops;       // operations the replay consumed
  u32 steps;            // interpreter steps of the replay (function check)
  i32 div_idx;          // replay index at the divergence
  u32 trace_count;      // entries of trace used
  lockstep_trace_op trace[LOCKSTEP_DIV_TRACE];  // first operations of the capture
};

// Six counters of the function check, in report order.
struct lockstep_func_counters {
  u64 segments_checked;
  u64 skipped_irq;
  u64 skipped_overflow;
  u64 skipped_unhandled;
  u64 skipped_conflict;
  u64 skipped_disabled;
};

extern lockstep_divergence lockstep_func_divergence;
extern lockstep_divergence lockstep_block_divergence;
extern lockstep_func_counters lockstep_func_stats;
extern u64 lockstep_blocks_checked;

// ---- capture engine (native shadow check) ----
// 1 when a recording started; 0 (refused) while anything else captures.
int lockstep_record_begin();
// Ends a recording: 1 when usable (no overflow, no isolated write).
int lockstep_record_end(i32* op_count, i32* irq_disturbed);
// Starts replaying the last recording; 0 when refused.
int lockstep_replay_begin();
// Ends a replay: 1 when every operation matched and was consumed.
int lockstep_replay_end(i32* replayed, i32* mismatch_kind, u32* pc, u32* addr, u32* expected,
                        u32* actual);
// Mode, replaying flag and capture state 0, interrupt flag cleared.
void lockstep_reset();

// ---- bus hooks ----
// Recording: appends and returns value. Replaying: the recorded value (0 on
// a mismatch or past the end). Off: value.
u32 lockstep_read_op(u32 address, u32 size, u32 value);
// Recording: appends. Replaying: compares with the trace.
void lockstep_write_op(u32 address, u32 size, u32 value);
void lockstep_capture_suspend();
void lockstep_capture_resume();
// Interrupt delivery: an armed function check is disturbed; a begin/end
// recording gets its interrupt flag.
void lockstep_note_irq();
// A store with the cache isolated: a begin/end recording becomes unusable.
void lockstep_note_isolated_write();

// ---- function and block checks ----
void lockstep_func_window_set(u32 lo, u32 hi);
void lockstep_func_skip_set(i32 record_only);
void lockstep_window_set(u32 lo, u32 hi);
void lockstep_skip_set(i32 record_only);
// The host frame windows of the function and the block check (hi 0: off).
void lockstep_func_window_get(u32* lo, u32* hi);
void lockstep_window_get(u32* lo, u32* hi);
// Before a compiled game function is called (null ctx: no context).
void lockstep_func_gate(cpu_state* ctx, u32 pc);
// After it returned; the function counts as dispatched.
void lockstep_func_finish(cpu_state* ctx, u32 pc);
// The same with the dispatch outcome (0 = the function was not run).
void lockstep_func_finish_dispatched(cpu_state* ctx, u32 pc, int dispatched);
// The replay and comparison of an armed, captured function.
void lockstep_func_check(cpu_state* ctx, u32 frame, u32 entry_key);
// A block starts at physical pc with the given state.
void lockstep_block_boundary(u32 pc, const cpu_state* state);

// ---- reports (JSON objects; return their length) ----
int lockstep_report_json(char* buffer, int size);
int lockstep_func_report_json(char* buffer, int size);
// Kind names ("none" for an out-of-range kind).
const char* lockstep_func_kind_name(u32 kind);
const char* lockstep_block_kind_name(u32 kind);

// For tests: every record back to its start state.
void lockstep_test_reset();
