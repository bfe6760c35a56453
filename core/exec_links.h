// What the BIOS dispatcher and the interrupt service need from the other
// core modules, in one place: the function-entry hook and game-start paths,
// the game dispatch range test, the instruction-cache fetch entry, the BIOS
// call hook, the unknown-target handler, the interpreter's bail flag, the
// guest run scheduler, guest threads and fibers, the idle-loop skip and
// lockstep. Each entry names the header of the module that defines it, or
// is declared here for the module named beside it.
#pragma once

#include "core/aot_abi.h"
#include "core/bios_call_hook.h"
#include "core/fatal_cpu.h"
#include "core/fn_entry_hook.h"
#include "core/guest_threads.h"
#include "core/idle_skip.h"
#include "core/lockstep.h"
#include "core/sched.h"
#include "core/types.h"

struct cpu_state;

// ---- function-entry hook ----
// fn_entry_hook: core/fn_entry_hook.h.

// ---- game dispatch (core/game_dispatch.cpp) ----
// 1 when pc lies in the game's compiled code range (segment and low two bits
// ignored).
int game_code_in_range(u32 pc);

// ---- instruction cache ----
// cpu_fetch_hook (core/aot_abi.h): fetch timing of the instruction at pc.

// ---- BIOS call hook ----
// bios_call_hook_ptr, bios_hook_configure: core/bios_call_hook.h.

// ---- unknown dispatch targets ----
// dispatch_unknown_target (core/aot_abi.h) and dispatch_unknown_target_count:
// core/fatal_cpu.h.

// ---- interpreter calls: the bail flag (core/interp_calls.cpp) ----
// While 1, every dispatch level returns at once until the level whose return
// pc and stack match (or the outermost dispatcher) clears it.
extern i32 exec_dispatch_reentry;
// Times exception delivery found the flag set and cleared it.
extern u64 exec_dispatch_reentry_resets;

// ---- guest run scheduler, guest threads and fibers ----
// sched_hle_enabled, sched_restart_pending, sched_hand_thread_switch:
// core/sched.h; hle_current_tcb, hle_set_current_tcb, save_context_to_tcb,
// hle_fiber_current, hle_fiber_switch: core/guest_threads.h.

// ---- idle-loop skip ----
// idle_skip_switch, idle_skip_enabled, idle_skip_check: core/idle_skip.h.

// ---- lockstep verification ----
// lockstep_note_irq: core/lockstep.h.
