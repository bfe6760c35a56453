// The guest run scheduler: sched_run with its escape frame, restarts, exit
// requests, the HLE scheduler switch and the clean-up after an unwind.
#include "core/sched.h"

#include <cstdio>
#include <cstdlib>

#include "core/bios_backend.h"
#include "core/bios_dispatch.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/device_deadlines.h"
#include "core/aot_abi.h"
#include "core/bios_call_hook.h"
#include "core/fn_entry_hook.h"
#include "core/idle_skip.h"
#include "core/lockstep.h"
#include "core/interp.h"
#include "core/fatal_cpu.h"
#include "core/guest_threads.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/run_state_port.h"
#include "core/unwind_depths.h"
#include "diag/diag.h"
#include "core/native_gates.h"
#include "platform/env_switches.h"

u32 sched_reason = SCHED_REASON_NONE;
u32 sched_restart_pc = 0;
u8 sched_restart_flag = 0;
std::jmp_buf sched_env;
u8 sched_running = 0;
u8 sched_exit_flag = 0;
u32 sched_switched_from = 0;
i32 sched_hle_default = 1;
i32 sched_hle_cached = -1;
const char* sched_exit_origin = "unknown";
u64 sched_unwinds = 0;

// The record of the active run (read after an unwind instead of a local).
static cpu_state* s_run_ctx = nullptr;

u8 sched_restart_pending() { return sched_restart_flag; }
void sched_clear_restart() { sched_restart_flag = 0; }
u8 sched_exit_requested() { return sched_exit_flag; }
void sched_clear_exit() { sched_exit_flag = 0; }

void sched_set_exit_origin(const char* name) {
  if (name != nullptr) sched_exit_origin = name;
}

void sched_set_hle_default(i32 on) { sched_hle_default = on != 0 ? 1 : 0; }

int sched_hle_enabled() {
  if (sched_hle_cached < 0) {
    const char* v = env_switch_value("PSX_HLE_SCHEDULER");
    if (v != nullptr && v[0] != 0)
      sched_hle_cached = v[0] == '0' ? 0 : 1;
    else
      sched_hle_cached = sched_hle_default;
  }
  return sched_hle_cached;
}

// Unwinds to the escape frame with the reason already set. Without an
// active run the frame is not valid: that is a fatal error, never a jump.
[[noreturn]] static void unwind_to_scheduler(const char* what) {
  if (!sched_running) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "scheduler: %s without a scheduler run", what);
    crash_file_and_halt(reason);
  }
  std::longjmp(sched_env, 1);
}

void sched_restart_at(u32 pc) {
  if (!cpu_resume_pc_valid(pc)) {
    char reason[96];
    std::snprintf(reason, sizeof reason, "savestate restore: non-dispatchable resume PC 0x%08X",
                  pc);
    crash_file_and_halt(reason);
  }
  sched_restart_pc = pc;
  sched_reason = SCHED_REASON_RESTART;
  sched_restart_flag = 1;
  cpu_set_hint_pc(pc);
  unwind_to_scheduler("restart");
}

void sched_request_exit() {
  sched_exit_flag = 1;
  if (!sched_running) return;
  sched_restart_pc = 0;
  sched_reason = SCHED_REASON_EXIT;
  std::longjmp(sched_env, 1);
}

void sched_hand_thread_switch() {
  sched_restart_pc = 0;
  sched_reason = SCHED_REASON_THREAD_SWITCH;
  unwind_to_scheduler("thread switch");
}

void sched_fatal_escape() {
  sched_reason = SCHED_REASON_FATAL;
  unwind_to_scheduler("fatal escape");
}

// What the frames an unwind abandoned leave behind: every depth of the
// unwind record (host calls, nesting, device and DMA accesses, host writes,
// dispatch and re-entry depths, the scheduler's busy flag, native calls, the
// mod hook context), overlay shadow runs and the cycles not yet committed,
// which are discarded with those frames. The escape frame is the outermost
// level, where none of them is in progress.
static void cleanup_after_unwind() {
  const unwind_depths outermost{};
  unwind_depths_restore(&outermost);
  interp_at = {0, 0};  // the interpreter runs the unwind abandoned
  native_calls().shadow_abort();
  clock_pending_cycles = 0;
}

// The pc to start at, or 0 after a fatal report.
static u32 choose_start_pc(cpu_state* ctx) {
  u32 pc;
  if (sched_reason == SCHED_REASON_RESTART && sched_restart_pc != 0) {
    pc = sched_restart_pc;
    ctx->pc = pc;
    sched_reason = SCHED_REASON_NONE;
    cpu_set_hint_pc(pc);
    return pc;
  }
  const u32 tcb = hle_current_tcb(ctx);
  if (tcb != 0 && hle_tcb_valid(ctx, tcb)) {
    pc = restore_context_from_tcb(ctx, tcb);
    if (!cpu_resume_pc_valid(pc)) {
      char reason[112];
      std::snprintf(reason, sizeof reason,
                    "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", tcb, pc);
      crash_file_and_halt(reason);
    }
  } else {
    pc = ctx->pc;
  }
  ctx->pc = pc;
  sched_reason = SCHED_REASON_NONE;
  return pc;
}

void sched_run(cpu_state* ctx) {
  s_run_ctx = ctx;
  device_deadlines_changed();  // the host may have set devices up since the last run
  sched_running = 1;
  sched_reason = SCHED_REASON_NONE;
  for (;;) {
    // The escape frame.
    if (setjmp(sched_env) != 0) {
      ++sched_unwinds;
      cleanup_after_unwind();
    }
    cpu_state* const c = s_run_ctx;
    // A run that ended or an exit leaves the loop.
    if (sched_reason == SCHED_REASON_RUN_ENDED || sched_reason == SCHED_REASON_EXIT) {
      sched_running = 0;
      return;
    }
    if (sched_reason == SCHED_REASON_FATAL) {
      sched_running = 0;
      crash_file_and_halt("scheduler: structured FATAL escape");
    }
    // The pc to start at, entered through the BIOS back end.
    const u32 pc = choose_start_pc(c);
    bios_backend_enter(c, pc);
    // Hand the processor back to the thread that switched away.
    const u32 from = sched_switched_from;
    if (from != 0 && hle_tcb_valid(c, from) && from != hle_current_tcb(c)) {
      sched_switched_from = 0;
      hle_set_current_tcb(c, from);
      sched_reason = SCHED_REASON_THREAD_SWITCH;
      continue;
    }
    // A requested restart starts the run over at its pc.
    u32 restart = 0;
    if (run_state().restart_query(c, &restart) && restart != 0) {
      sched_restart_pc = restart;
      sched_reason = SCHED_REASON_RESTART;
      continue;
    }
    sched_reason = SCHED_REASON_RUN_ENDED;
    sched_running = 0;
    return;
  }
}

void sched_reset() {
  sched_reason = SCHED_REASON_NONE;
  sched_restart_pc = 0;
  sched_restart_flag = 0;
  sched_running = 0;
  sched_exit_flag = 0;
  sched_switched_from = 0;
  sched_exit_origin = "unknown";
  sched_unwinds = 0;
  s_run_ctx = nullptr;
}

void sched_test_reset() {
  sched_reset();
  sched_hle_default = 1;
  sched_hle_cached = -1;
}
