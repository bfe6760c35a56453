// The dispatch slow path: what the BIOS dispatch table does not settle goes
// here (game dispatch table, native overlay code, mod hooks, interpreter).
//
// The definitions live in core/dispatch_slow_standin.cpp until the slow-path
// module replaces them.
#pragma once

#include "core/types.h"

struct cpu_state;

// Tries every executor for pc in order; nonzero = handled (cpu_state.pc holds
// where execution continues), 0 = nobody could run it.
int dispatch_slow_path(cpu_state* ctx, u32 pc, u32 return_pc);

// A slow-path interpreter run is in progress (cleared by interrupt delivery
// for the handler's nested run).
extern i32 dispatch_slow_active;
// What the guest is executing now (3 = exception handler); reports read it.
extern i32 exec_phase_code;

// Calls of the stand-in and the pc of the last one (tests read them).
extern u64 dispatch_slow_calls;
extern u32 dispatch_slow_last_pc;
// Test seam of the stand-in: when set, its answer is returned.
extern int (*dispatch_slow_standin_handler)(cpu_state* ctx, u32 pc, u32 return_pc);
