// The shadow comparison of native code against the interpreter: with the
// diff switch on, a candidate's function is run by the interpreter (its
// device accesses recorded) and then natively on a copy of the input state
// (the recording replayed), and the two results are compared field by field
// until the candidate has passed 32 times in a row. The interpreter's result
// always stands; a divergence marks the candidate interpreter-only, and the
// first one of the run is kept whole.
#pragma once

#include <vector>

#include "core/types.h"

struct cpu_state;

struct ovl_divergence {
  u64 seq = 0;
  u32 entry = 0;
  i32 kind = 0;  // 1 pc, 2 gpr, 3 HI, 4 LO, 5 cop0, 6 GTE data, 7 GTE control, 8/9 ready cycles,
                 // 10-14 load-delay fields, 15 cycles, 16 native half failed, 18 escaped
  i32 index = -1;
  u64 native_cycles = 0, interp_cycles = 0;
  u32 trace_ops = 0, replay_ops = 0;
  i32 trace_kind = 0;
  u32 trace_pc = 0, trace_addr = 0, trace_expected = 0, trace_actual = 0;
  i32 reg = -1;
  u32 native_value = 0, interp_value = 0;
  i32 hi_flag = 0, lo_flag = 0;
};

struct ovl_shadow_counters {
  u64 shadow_calls = 0, divergences = 0, skipped_device = 0, interior_gated = 0;
  u32 escapes = 0, escapes_native = 0;
};
extern ovl_shadow_counters ovl_shadow_stats;

// Whether the shadow applies to candidate `ci` entered at addr (diff mode on).
bool ovl_shadow_applies(int ci, u32 addr);
// Runs the shadow comparison of candidate `ci` for pc; 1 (the interpreter's
// result stands in ctx) or 0 (refused: the caller interprets).
int ovl_shadow_run(cpu_state* ctx, int ci, u32 pc);
// The candidate whose native half runs now, or -1.
// Marks an escape of the running native half (exception or syscall).
int ovl_shadow_mark_escape();
// Ends an active shadow run after an unwind left its frame.
void ovl_shadow_end(u64 seq, bool any_frame);

const std::vector<ovl_divergence>& ovl_divergences();
// The first divergence of the run: entry, registers native / interpreted.
struct ovl_captured_divergence {
  bool set = false;
  u32 entry = 0;
  u32 native_gpr[32] = {}, interp_gpr[32] = {};
  u32 native_hi = 0, native_lo = 0, interp_hi = 0, interp_lo = 0;
};
const ovl_captured_divergence& ovl_first_divergence();
void ovl_shadow_reset();
