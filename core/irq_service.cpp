// Interrupt service: the gate, the service steps, delivery with its nested
// handler run and unwind frame, and the exit steps.
#include "core/device_calls.h"
#include "core/irq_service.h"
#include "core/device_deadlines.h"
#include "core/irq_deliver.h"
#include "core/irq_boundary_port.h"
#include "core/irq_gpu_port.h"
#include "core/unwind_depths.h"

#include <cstring>

#include "core/bios_backend.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/game_rules.h"
#include "core/aot_abi.h"
#include "core/bios_call_hook.h"
#include "core/fatal_cpu.h"
#include "core/fn_entry_hook.h"
#include "core/guest_threads.h"
#include "core/idle_skip.h"
#include "core/sched.h"
#include "core/interp.h"
#include "core/lockstep.h"
#include "diag/event_ring.h"
#include "diag/debug_poll_port.h"
#include "diag/recorders.h"
#include "core/native_gates.h"
#include "platform/env.h"

u32 irq_resume_pc = 0;
u32 cpu_irq_check_pc = 0;
u32 cpu_irq_check_site = 0;
u32 irq_chk_pc = 0;
u64 irq_chk_cyc = ~0ull;
u8 exc_in_exception = 0;
i32 exc_nesting = 0;
i32 exc_return_armed = 0;
u32 exc_epc_state = 0;
u32 exc_epc = 0;
std::jmp_buf exc_frame;
void* exc_frame_fiber = nullptr;
i32 exc_fiber_unwind = 0;
u64 exc_entry_count = 0;
u64 irq_defer_until = 0;
u8 irq_switch_pending = 0;
u32 irq_switch_from = 0;
u32 irq_switch_to = 0;
u16 irq_gate_state = IRQ_GATE_UNSET;
u32 irq_last_istat = 0;
i32 host_call_depth = 0;

u64 irq_total_checks = 0;
u32 irq_fast_exit_count = 0;
u64 irq_boundary_hook_runs = 0;
i32 irq_passes_since_vblank = 0;
u64 svc_calls = 0, svc_masked = 0, svc_idle = 0, svc_decisions = 0;
u64 gate_skip_switch = 0, gate_taken = 0, gate_none = 0, gate_masked = 0, gate_deferred = 0,
    gate_nested = 0;
u64 nestgate_depth = 0, nestgate_rfepend = 0, nestgate_escreason = 0, nestgate_iec = 0;
u64 irq_deliveries = 0, vblank_delivered = 0, cd_irq_delivered = 0;
u64 exception_entries = 0, exception_reentry_blocks = 0, exc_exits = 0, exc_cycles = 0;
irq_source_stat irq_source_stats[IRQ_SOURCE_COUNT];

irq_context_entry irq_context_ring[IRQ_CONTEXT_RING];
u64 irq_context_ring_seq = 0;

// PSX_DEFER_SWITCH: on unless its first character is '0'.
static env_flag s_defer_switch{"PSX_DEFER_SWITCH", env_on_test::on_unless_zero};

bool cpu_defer_switch_enabled() { return env_flag_on(&s_defer_switch); }

void cpu_irq_forget_switches() {
  irq_deliver_forget_switches();
  env_flag_forget(&s_defer_switch);
}

static inline u32 lines_pending() { return irq_status & irq_mask; }

// The resume pc of this check: the dispatcher site's latch wins.
static inline u32 check_pc() { return cpu_irq_check_pc != 0 ? cpu_irq_check_pc : irq_resume_pc; }

static u32 resolve_check() {
  const u32 p = check_pc();
  irq_chk_pc = p;
  irq_chk_cyc = clock_now();
  return p;
}

static void boundary_hooks(cpu_state* ctx, u32 pc) {
  ++irq_boundary_hook_runs;
  irq_boundary().block_boundary(ctx, pc);
  debug_server_poll_at(pc);
}

// Records a gate outcome; the event ring hears of it only when it changes.
static void set_gate_state(u16 state, u8 aux) {
  if (irq_gate_state == state) return;
  irq_gate_state = state;
  event_ring_push_kind(EVENT_IRQ_BLOCKED, aux);
}

// The gate's tests but the nested-run test, which is the caller's.
static bool gate_steps(cpu_state* ctx) {
  if (irq_switch_pending) {
    ++gate_skip_switch;
    return true;
  }
  if (lines_pending() == 0) {
    ++gate_none;
    return false;
  }
  if ((~ctx->cop0[COP0_SR] & 0x401u) != 0) {
    ++gate_masked;
    return false;
  }
  if (irq_defer_until != 0 && clock_now() < irq_defer_until) {
    ++gate_deferred;
    return false;
  }
  if (exc_in_exception == 1 && (exc_nesting > 1 || exc_return_armed || exc_epc_state != 0)) {
    ++gate_nested;
    return false;
  }
  ++gate_taken;
  return true;
}

bool cpu_irq_may_deliver(cpu_state* ctx) {
  if (clock_nested_active) return false;
  return gate_steps(ctx);
}

// Per-call state of the netplay branch: whether its gate said taken.
struct service_call {
  bool gate_taken;
};

// The frame callback of the netplay branch and the capture
// suspension (not lowered again after a delivery, which lowered it at E9).
static void service_leave(const service_call& call, bool lower) {
  if (call.gate_taken && !irq_switch_pending) irq_gpu().run_deferred_frame_callback();
  if (lower) lockstep_capture_resume();
}

// Returns 0 when no switch was made and the pass goes on, 1 when
// the service must return at once; a switch made does not return.
static int try_deferred_switch(cpu_state* ctx) {
  if (!sched_hle_enabled()) return 0;
  if (irq_switch_from == 0 || irq_switch_to == 0 || hle_current_tcb() != irq_switch_from) {
    irq_switch_pending = 0;
    irq_switch_from = 0;
    irq_switch_to = 0;
    return 0;
  }
  if (cpu_irq_check_site != 0) return 0;
  if (irq_chk_pc == 0 || (irq_chk_pc & 3u) != 0 || irq_chk_pc == EXC_SENTINEL) return 0;
  if (native_calls().shadow_note_escape()) {
    lockstep_capture_resume();
    return 1;
  }
  const u32 from = irq_switch_from;
  const u32 to = irq_switch_to;
  irq_switch_pending = 0;
  irq_switch_from = 0;
  irq_switch_to = 0;
  save_context_to_tcb(ctx, from, irq_chk_pc);
  hle_set_current_tcb(to);
  dispatch_slow_active = 0;
  irq_resume_pc = 0;
  sched_hand_thread_switch();
}


// The rest of a service pass once the quiet exits are behind it (below).
static void service_pass_rest(cpu_state* ctx, service_call call, u32 swi, bool full_pass);

// The service after the nested-run test and the cycle commit: every pass
// that the quiet early exit below does not settle.
static __attribute__((noinline)) void service_pass(cpu_state* ctx) {
  service_call call{false};
  // The netplay branch (no session is ever started).
  if (net_session_active()) {
    const u32 p = check_pc();
    if (p != 0) irq_chk_pc = p;
    if (!exc_in_exception && !irq_switch_pending) {
      irq_gpu().run_deferred_frame_callback();
      if (!clock_nested_active) call.gate_taken = gate_steps(ctx);
    }
    if (!exc_in_exception && game_rules_netplay_hold_pc(irq_chk_pc) && lines_pending() == 1u) {
      service_leave(call, true);
      return;
    }
  }
  // A service pass.
  ++svc_calls;
  // Lines pending but masked in SR (IEc or IM2 clear): nothing to take.
  if (!exc_in_exception && !irq_switch_pending && lines_pending() != 0 &&
      (~ctx->cop0[COP0_SR] & 0x401u) != 0) {
    ++svc_masked;
    ++irq_fast_exit_count;
    if (irq_fast_exit_count % IRQ_HOOK_PERIOD == 0) boundary_hooks(ctx, irq_resume_pc);
    service_leave(call, true);
    return;
  }
  // The idle-skip switch read once; the software interrupts SR lets through.
  if (idle_skip_switch < 0) idle_skip_enabled();
  const u32 swi = ctx->cop0[COP0_CAUSE] & ctx->cop0[COP0_SR] & 0x300u;

  bool full_pass = false;
  if (exc_in_exception) {
    // Inside an exception: a full pass only with interrupts enabled.
    if ((ctx->cop0[COP0_SR] & 1u) == 0) {
      service_leave(call, true);
      return;
    }
    full_pass = true;
  } else {
    // Nothing pending: the idle skip may move time to the next event; still
    // nothing, the quiet exit.
    if (lines_pending() == 0 && swi == 0 && !irq_switch_pending) {
      if (idle_skip_switch > 0) idle_skip_check(ctx, resolve_check());
      if (lines_pending() == 0) {
        ++svc_idle;
        ++irq_fast_exit_count;
        if (irq_fast_exit_count % IRQ_HOOK_PERIOD == 0) boundary_hooks(ctx, irq_resume_pc);
        service_leave(call, true);
        return;
      }
    }
    // Lines pending: the check pc resolved and capture suspended; otherwise
    // (a thread switch waits) a full pass.
    if (lines_pending() != 0 && !irq_switch_pending) {
      const u32 p = resolve_check();
      ++lockstep_capture_suspended;
      ++irq_total_checks;
      if (irq_total_checks % IRQ_HOOK_PERIOD == 0) boundary_hooks(ctx, p);
    } else {
      full_pass = true;
    }
  }

  service_pass_rest(ctx, call, swi, full_pass);
}

// The rest of a service pass once the quiet exits are behind it: the full
// pass when one is due, then the decision.
static __attribute__((noinline)) void service_pass_rest(cpu_state* ctx, service_call call, u32 swi,
                                                        bool full_pass) {
  // The full pass: VBlank pacing, the idle skip and, outside exceptions,
  // the block-boundary services (save states, netplay, self-check, rewind)
  // and a deferred thread switch.
  if (full_pass) {
    resolve_check();
    ++lockstep_capture_suspended;
    ++irq_total_checks;
    if (irq_total_checks % IRQ_HOOK_PERIOD == 0) debug_server_poll_at(irq_chk_pc);
    vblank_pace();
    if (lines_pending() == 0) idle_skip_check(ctx, irq_chk_pc);
    if (!exc_in_exception) {
      irq_boundary().block_boundary(ctx, irq_chk_pc);
      int outcome = 0;
      if (irq_switch_pending) outcome = try_deferred_switch(ctx);
      if (outcome == 1) {
        if (call.gate_taken && !irq_switch_pending) irq_gpu().run_deferred_frame_callback();
        return;  // the suspension was lowered by the switch attempt
      }
      ++irq_passes_since_vblank;
    }
    if (irq_status != irq_last_istat) {
      irq_last_istat = irq_status;
      event_ring_push_kind(EVENT_ISTAT_CHANGED, 0);
    }
  }

  // The decision: take the interrupt, or record why the gate stays shut
  // (nested, deferred, IEc clear).
  ++svc_decisions;
  const u32 sr = ctx->cop0[COP0_SR];
  if (lines_pending() == 0 && swi == 0) {
    irq_gate_state = IRQ_GATE_NONE;
    service_leave(call, true);
    return;
  }
  if (exc_in_exception == 1 &&
      (exc_nesting >= 2 || exc_return_armed || exc_epc_state != 0 || (sr & 1u) == 0)) {
    if (exc_nesting >= 2)
      ++nestgate_depth;
    else if (exc_return_armed)
      ++nestgate_rfepend;
    else if (exc_epc_state != 0)
      ++nestgate_escreason;
    else
      ++nestgate_iec;
    ++exception_reentry_blocks;
    set_gate_state(IRQ_GATE_NESTED, 1);
    service_leave(call, true);
    return;
  }
  if (irq_defer_until != 0) {
    if (clock_now() < irq_defer_until) {
      set_gate_state(IRQ_GATE_DEFERRED, 2);
      service_leave(call, true);
      return;
    }
    irq_defer_until = 0;
  }
  if ((sr & 1u) == 0) {
    set_gate_state(IRQ_GATE_IEC_CLEAR, 3);
    service_leave(call, true);
    return;
  }
  if (((sr & 0x400u) != 0 && lines_pending() != 0) || swi != 0) {
    irq_deliver(ctx, check_pc(), lines_pending());
    service_leave(call, false);
    return;
  }
  set_gate_state(IRQ_GATE_NOT_ENABLED, 4);
  service_leave(call, true);
}

// The nested-run test and the cycle commit, then the quiet pass inline:
// outside an exception, no netplay session, no switch pending, no line
// pending, no software interrupt and the idle skip decided off, the service
// only counts the call and takes the quiet exit (boundary hooks every
// IRQ_HOOK_PERIOD) and lowers the capture suspension, as the full pass's
// quiet exit does. Everything else goes through the full pass.
void cpu_irq_service_at(cpu_state* ctx, u32 pc, u32 site) {
  const u32 saved_pc = cpu_irq_check_pc;
  const u32 saved_site = cpu_irq_check_site;
  cpu_irq_check_pc = pc;
  cpu_irq_check_site = site;
  cpu_irq_service(ctx);
  cpu_irq_check_pc = saved_pc;
  cpu_irq_check_site = saved_site;
}

void cpu_irq_service(cpu_state* ctx) {
  // A nested run takes no interrupt.
  if (clock_nested_active) return;
  // The pending cycles committed (a commit of nothing changes nothing).
  if (clock_pending_cycles != 0) clock_flush_pending();
  if (cpu_irq_quiet(ctx)) {
    ++svc_calls;
    ++svc_idle;
    ++irq_fast_exit_count;
    if (irq_fast_exit_count % IRQ_HOOK_PERIOD == 0) boundary_hooks(ctx, irq_resume_pc);
    lockstep_capture_resume();
    return;
  }
  // Quiet but for the idle skip being on: the pass's own steps for that
  // state without its general tests (the skip's check at every block exit
  // is the path a waiting guest takes).
  if ((exc_in_exception | irq_switch_pending) == 0 && lines_pending() == 0 && idle_skip_switch > 0 &&
      (ctx->cop0[COP0_CAUSE] & ctx->cop0[COP0_SR] & 0x300u) == 0 && net_session_active() == 0) {
    ++svc_calls;
    idle_skip_check(ctx, resolve_check());
    if (lines_pending() == 0) {
      ++svc_idle;
      ++irq_fast_exit_count;
      if (irq_fast_exit_count % IRQ_HOOK_PERIOD == 0) boundary_hooks(ctx, irq_resume_pc);
      lockstep_capture_resume();
      return;
    }
    // The skip reached an event that raised a line.
    bool full_pass = true;
    if (!irq_switch_pending) {
      const u32 p = resolve_check();
      ++lockstep_capture_suspended;
      ++irq_total_checks;
      if (irq_total_checks % IRQ_HOOK_PERIOD == 0) boundary_hooks(ctx, p);
      full_pass = false;
    }
    service_pass_rest(ctx, service_call{false}, 0, full_pass);
    return;
  }
  service_pass(ctx);
}

void cpu_block_exit_hook(cpu_state* ctx, u32 next_pc) {
  const u32 saved = irq_resume_pc;
  irq_resume_pc = next_pc;
  cpu_irq_service(ctx);
  irq_resume_pc = saved;
}

void cpu_irq_service_once(cpu_state* ctx, u32 pc) {
  if (cpu_irq_checked_here(pc)) return;
  cpu_block_exit_hook(ctx, pc);
}
