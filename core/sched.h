// The guest run scheduler: the outermost guest run and its escape frame.
//
// sched_run starts the guest at the resume pc of the current guest thread
// (or at cpu_state.pc while the kernel has no valid current thread) through
// the current BIOS backend, and returns only when the guest run ends. It
// owns the escape frame to which the runtime unwinds when the host stack
// must be thrown away: a thread switch handled by the scheduler (HLE thread
// scheduler on), a restart at a pc after a state restore, an exit request,
// and a structured fatal escape. Every unwind first puts back the nesting
// state the abandoned host frames held, then starts the next run.
//
// The escape frame belongs to the host stack (fiber) that runs sched_run;
// only code on that stack unwinds to it. Main thread only.
#pragma once

#include <csetjmp>

#include "core/types.h"

struct cpu_state;

// Why the escape frame is (re)entered.
enum : u32 {
  SCHED_REASON_NONE = 0,
  SCHED_REASON_THREAD_SWITCH = 1,
  SCHED_REASON_RESTART = 2,     // restart at sched_restart_pc
  SCHED_REASON_RUN_ENDED = 3,
  SCHED_REASON_EXIT = 4,        // exit requested
  SCHED_REASON_FATAL = 5,       // structured fatal escape
};

// ---- state ----
extern u32 sched_reason;             // SCHED_REASON_*
extern u32 sched_restart_pc;         // pc for SCHED_REASON_RESTART
extern u8 sched_restart_flag;        // a restart after a state restore is pending
extern std::jmp_buf sched_env;       // the escape frame
extern u8 sched_running;             // sched_run is active (sched_env is valid)
extern u8 sched_exit_flag;           // an exit of the guest run was requested
extern u32 sched_switched_from;      // TCB that handed over through a kernel call; 0 none
extern i32 sched_hle_default;        // configured default of the HLE scheduler (1)
extern i32 sched_hle_cached;         // decided value; -1 = not decided yet
extern const char* sched_exit_origin;  // what ended the run ("unknown")
extern u64 sched_unwinds;            // times the escape frame was re-entered

// ---- operations ----
// The outermost guest run. Returns when the run ends or after a fatal
// escape has been reported.
void sched_run(cpu_state* ctx);
// Restarts the run at pc after a state restore; pc 0 or the exception
// sentinel is fatal. Only while sched_run is active; never returns.
[[noreturn]] void sched_restart_at(u32 pc);
u8 sched_restart_pending();
void sched_clear_restart();
// Asks the run to end: sets the exit flag and, while running, unwinds.
void sched_request_exit();
u8 sched_exit_requested();
void sched_clear_exit();
// Names what ended the run (null is ignored).
void sched_set_exit_origin(const char* name);
void sched_set_hle_default(i32 on);
// The HLE thread scheduler switch (PSX_HLE_SCHEDULER, decided once).
int sched_hle_enabled();
// Hands a thread switch to the scheduler: the entering TCB is current; the
// run restarts from it. Unwinds to sched_env; never returns.
[[noreturn]] void sched_hand_thread_switch();
// A structured fatal escape: the run ends with the scheduler's fatal line.
[[noreturn]] void sched_fatal_escape();

// The console reset's part, outside a run: the run's state values back to
// their start; the scheduler switch stays as read.
void sched_reset();
// For tests: sched_reset with the switch's default and cache back to start.
void sched_test_reset();
