// hle_syscall: critical sections, the change-thread call in scheduler and
// fiber mode, the reload of the current thread, and every other function
// code as a real syscall exception.
#include "core/syscall.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "core/aot_abi.h"
#include "core/bios_backend.h"
#include "core/cpu_state.h"
#include "core/fatal_cpu.h"
#include "core/guest_threads.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/native_gates.h"
#include "core/sched.h"
#include "diag/diag.h"
#include "diag/parity_trace.h"

u64 syscall_counts[4];
u64 syscall_fiber_switches = 0;
u64 syscall_sched_switches = 0;
u64 syscall_reloads = 0;

void syscall_reset() {
  for (u64& c : syscall_counts) c = 0;
  syscall_fiber_switches = 0;
  syscall_sched_switches = 0;
  syscall_reloads = 0;
}

void syscall_test_reset() { syscall_reset(); }

// Guest-word reader handed to the transition ring.
static u32 read_guest_word(void* c, u32 address) {
  return static_cast<cpu_state*>(c)->read32(address);
}

// Any code other than 1, 2, 3: a syscall exception through the guest's
// vector, run nested until its handler resumes after the SYSCALL on the
// caller's stack, which completes the call (the caller goes on after the
// SYSCALL itself, once). A handler that goes elsewhere keeps running in the
// nested run, and the caller's dispatcher continues at the pc it leaves.
// Without a vector the run cannot go on.
static i32 syscall_exception(cpu_state* ctx, u32 code) {
  if (ctx->read32(EXC_RAM_VECTOR) == 0) {
    char reason[128];
    std::snprintf(reason, sizeof reason, "SYSCALL %u with no handler @ PC=0x%08X", code, ctx->pc);
    crash_file_and_halt(reason);
  }
  u32& sr = ctx->cop0[COP0_SR];
  const u32 vector = (sr & (1u << 22)) ? EXC_BOOT_VECTOR : EXC_RAM_VECTOR;
  ctx->cop0[COP0_EPC] = ctx->pc;
  ctx->cop0[COP0_CAUSE] = (ctx->cop0[COP0_CAUSE] & 0xFFFFFF83u) | 0x20u;
  sr = (sr & 0xFFFFFFC0u) + ((sr & 0xFu) << 2);
  bios_backend_call(ctx, vector, ctx->pc + 4u);
  return ctx->pc != 0 ? 1 : 0;
}

// A change-thread call that cannot switch (or one made during an exception
// delivery): the calling thread continues from its own TCB.
static i32 reload_current_thread(cpu_state* ctx) {
  ++syscall_reloads;
  const u32 holder = ctx->read32(TCB_CURRENT_HOLDER);
  const u32 tcb = holder != 0 ? ctx->read32(holder) : 0;
  u32& sr = ctx->cop0[COP0_SR];
  if (holder == 0 || tcb == 0) {
    sr = (sr & 0xFFFFFFF0u) | ((sr >> 2) & 0xFu);
    ctx->pc = ctx->cop0[COP0_EPC];
    return 1;
  }
  ctx->pc = ctx->read32(tcb + TCB_RESUME_PC);
  const u32 v = ctx->read32(tcb + TCB_SR);
  sr = (v & 0xFFFFFFC0u) | ((v >> 2) & 0xFu);
  for (u32 r = 1; r < 32; ++r) ctx->gpr[r] = ctx->read32(tcb + TCB_GPR + 4u * r);
  ctx->hi = ctx->read32(tcb + TCB_HI);
  ctx->lo = ctx->read32(tcb + TCB_LO);
  if (cpu_in_exception()) {
    exc_epc_state = EXC_EPC_RELOADED;
    exc_return_armed = 0;
    cpu_exception_abort();  // returns only when no delivery frame exists
  }
  return 1;
}

// Scheduler mode: the switch is handed to the scheduler.
static i32 change_thread_by_scheduler(cpu_state* ctx, u32 cur, u32 next) {
  if (hle_tcb_status(ctx, next) != TCB_STATUS_IN_USE) return reload_current_thread(ctx);
  if (native_calls().shadow_note_escape()) return 1;
  if (hle_tcb_status(ctx, cur) == TCB_STATUS_IN_USE) save_context_to_tcb(ctx, cur, ctx->gpr[31]);
  hle_set_current_tcb(ctx, next);
  sched_switched_from = cur;
  if (parity_armed())
    parity_record_transition(3, ctx->pc, ctx->gpr[31], ctx->gpr[29], next, read_guest_word, ctx);
  ++syscall_sched_switches;
  sched_hand_thread_switch();
}

// Fiber mode: the calling thread's fiber is suspended here
// until some thread switches back to it.
static i32 change_thread_by_fiber(cpu_state* ctx, u32 cur, u32 next) {
  if (native_calls().shadow_note_escape()) return 1;
  if (hle_main_fiber == nullptr) {
    hle_main_fiber = psx_fiber_convert_thread();
    if (hle_main_fiber == nullptr) crash_file_and_halt("psx_fiber_convert_thread failed");
  }
  plat_fiber* const calling = psx_fiber_current();
  hle_fiber_slot* a = hle_fiber_find(cur);
  if (a == nullptr) a = hle_fiber_alloc();
  a->tcb = cur;
  a->fiber = calling;
  a->ctx = ctx;
  a->in_use = 1;
  a->owned = calling == hle_main_fiber ? 0u : 1u;
  a->stale = 0;

  bool saved = false;
  const u32 cur_status = hle_tcb_status(ctx, cur);
  if (cur_status == TCB_STATUS_IN_USE) {
    save_context_to_tcb(ctx, cur, ctx->gpr[31]);
    saved = true;
  } else if (cur_status == TCB_STATUS_FREE) {
    a->stale = 1;  // the calling thread has just closed its own TCB
  }

  if (hle_tcb_status(ctx, next) != TCB_STATUS_IN_USE) return reload_current_thread(ctx);

  hle_fiber_slot* b = hle_fiber_find(next);
  if (b == nullptr || b->fiber == nullptr || b->stale) {
    if (b == nullptr) {
      b = hle_fiber_alloc();
    } else if (b->fiber != nullptr && b->owned && b->fiber != calling) {
      psx_fiber_delete(b->fiber);
    }
    b->tcb = next;
    b->ctx = ctx;
    b->return_fiber = nullptr;
    b->return_tcb = 0;
    b->owned = 1;
    b->stale = 0;
    b->fiber = psx_fiber_create(hle_fiber_stack_bytes(), thread_fiber_entry, b);
    if (b->fiber == nullptr) crash_file_and_halt("psx_fiber_create failed for BIOS thread");
  }
  b->return_fiber = a->fiber;
  b->return_tcb = cur;

  hle_set_current_tcb(ctx, next);
  restore_context_from_tcb(ctx, next);
  ++syscall_fiber_switches;
  psx_fiber_switch(b->fiber);

  // Running again: another thread switched back to cur, or next's run ended.
  if (saved && hle_tcb_valid(ctx, cur)) {
    hle_set_current_tcb(ctx, cur);
    restore_context_from_tcb(ctx, cur);
  }
  if (exc_fiber_unwind != 0 && hle_fiber_current() == exc_frame_fiber) {
    const int code = exc_fiber_unwind;
    exc_fiber_unwind = 0;
    native_calls().shadow_abort_check(exc_entry_count);
    std::longjmp(exc_frame, code);
  }
  ctx->pc = 0;
  return 0;
}

static i32 change_thread(cpu_state* ctx) {
  if (cpu_in_exception()) return reload_current_thread(ctx);
  const bool by_scheduler = sched_hle_enabled() != 0;
  const u32 cur = hle_current_tcb(ctx);
  const u32 next = ctx->gpr[5];
  if (!by_scheduler) native_calls().datashard_poison_thread();
  if (!hle_tcb_valid(ctx, cur) || !hle_tcb_valid(ctx, next)) return reload_current_thread(ctx);
  if (cur == next) {
    ctx->pc = 0;
    return 0;
  }
  return by_scheduler ? change_thread_by_scheduler(ctx, cur, next)
                      : change_thread_by_fiber(ctx, cur, next);
}

i32 hle_syscall(cpu_state* ctx) {
  const u32 code = ctx->gpr[4];
  u32& sr = ctx->cop0[COP0_SR];
  switch (code) {
    case SYSCALL_ENTER_CRITICAL:
      ++syscall_counts[0];
      ctx->gpr[2] = sr & 1u;
      sr &= ~1u;
      ctx->pc = 0;
      return 0;
    case SYSCALL_EXIT_CRITICAL:
      ++syscall_counts[1];
      sr |= 0x401u;
      ctx->pc = 0;
      return 0;
    case SYSCALL_CHANGE_THREAD:
      ++syscall_counts[2];
      return change_thread(ctx);
    default:
      ++syscall_counts[3];
      return syscall_exception(ctx, code);
  }
}
