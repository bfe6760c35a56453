// Delivery of one interrupt: the kernel's exception handler runs (through
// the BIOS backend) under its own unwind frame on the interrupted
// registers, then the exit decides whether the interrupted code resumes
// with its registers as they were; and the unwinds to that frame.
#include "core/device_calls.h"
#include "core/irq_deliver.h"

#include "core/irq_service.h"
#include "core/irq_boundary_port.h"
#include "core/device_deadlines.h"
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
#include "core/lockstep.h"
#include "core/aot_abi.h"
#include "core/bios_call_hook.h"
#include "core/fatal_cpu.h"
#include "core/fn_entry_hook.h"
#include "core/guest_threads.h"
#include "core/idle_skip.h"
#include "core/sched.h"
#include "core/interp.h"
#include "diag/event_ring.h"
#include "diag/recorders.h"
#include "core/native_gates.h"
#include "platform/env.h"


// PSX_EXC_CLEAR_RESUME_LATCH: unset or empty gives 1, else its value.
static env_number s_clear_latch{"PSX_EXC_CLEAR_RESUME_LATCH", 1};
// PSX_SAME_THREAD_RESTORE: unset or empty gives -1 (automatic), else -1..3.
static env_number s_same_thread{"PSX_SAME_THREAD_RESTORE", -1};

void irq_deliver_forget_switches() {
  env_number_forget(&s_clear_latch);
  env_number_forget(&s_same_thread);
}

static bool clear_latch_on() { return env_number_get(&s_clear_latch) != 0; }

// Same-thread restore mode; -1 resolves at each delivery.
static int same_thread_mode() {
  i64 m = env_number_get(&s_same_thread);
  if (m < -1 || m > 3) m = -1;
  if (m == -1) {
    if (net_session_active()) return 3;
    if (irq_boundary().selfcheck_enabled()) return 3;
    return 1;
  }
  return static_cast<int>(m);
}

static inline bool low29_equal(u32 a, u32 b) { return ((a ^ b) & 0x1FFFFFFFu) == 0; }

// The current TCB: the word at the address held at guest 0x108 (0 when that
// pointer is 0).
static u32 read_current_tcb(cpu_state* ctx) {
  const u32 holder = ctx->read32(0x108u);
  return holder != 0 ? ctx->read32(holder) : 0;
}

// The saved copy of the interrupted registers.
struct interrupted_regs {
  u32 gpr[32];
  u32 hi;
  u32 lo;
};

// Taken: the gate closes, the delivery is counted per line and its context
// record opened in the ring the diagnostics read.
static irq_context_entry* note_delivery(cpu_state* ctx, u32 p0, u32 pend) {
  irq_gate_state = IRQ_GATE_TAKEN;
  event_ring_push(EVENT_IRQ_TAKEN, 0, p0);
  ++irq_deliveries;
  if (pend & 1u) ++vblank_delivered;
  if (pend & 4u) ++cd_irq_delivered;

  irq_context_entry* const e = &irq_context_ring[irq_context_ring_seq & (IRQ_CONTEXT_RING - 1)];
  std::memset(e, 0, sizeof(*e));
  e->seq = irq_context_ring_seq;
  e->cycle = clock_now();
  e->frame = static_cast<u32>(host_frame_count);
  e->istat = irq_status;
  e->imask = irq_mask;
  e->sr = ctx->cop0[COP0_SR];
  e->d44 = ctx->read32(EXC_D44_WORD);
  e->cdrom_active = static_cast<u32>(dma_cdrom_pending());
  e->vblank = pend & 1u;
  e->dma_depth = dma_access_depth;
  ++irq_context_ring_seq;
  lockstep_note_irq();
  return e;
}

static bool resumable_pc(u32 pc) {
  return (pc & 3u) == 0 && ((pc & 0x1FFFFFFFu) < bus_ram_active_size || (pc & 0x1FF80000u) == 0x1FC00000u);
}

// The exception's entry on COP0: CAUSE says "interrupt" with the pending
// lines, SR pushes its interrupt-enable and mode pair (IEc/KUc into
// IEp/KUp), and EPC takes the pc the interrupt was taken at when it is code
// the guest can resume at, otherwise the sentinel word, whose return the
// exit recognises (neither 0 nor the sentinel is ever taken as a resume
// pc). Gives SR as it was.
static u32 enter_exception(cpu_state* ctx, u32 p0, irq_context_entry* e) {
  ctx->cop0[COP0_CAUSE] &= 0xFFFFFF83u;
  irq_sync_cause();

  const u32 sr_before = ctx->cop0[COP0_SR];
  ctx->cop0[COP0_SR] = (sr_before & 0xFFFFFFC0u) + ((sr_before & 0xFu) << 2);
  exc_return_armed = 0;

  u32 take = p0;
  if (take == 0 && sched_restart_pending()) {
    const u32 pc = ctx->pc;
    if (pc != 0 && resumable_pc(pc)) take = pc;
  }
  u32 epc;
  if (take != 0 && take != EXC_SENTINEL && resumable_pc(take)) {
    epc = take;
    exc_epc_state = EXC_EPC_RESUME;
  } else {
    bus_host_write32(EXC_SENTINEL, 0);
    epc = EXC_SENTINEL;
    exc_epc_state = EXC_EPC_SENTINEL;
  }
  ctx->cop0[COP0_EPC] = epc;
  exc_epc = epc;
  e->take_pc = take;
  e->real_epc = epc;
  e->entry_sp = ctx->gpr[29];
  e->pump_site = cpu_irq_check_site;
  return sr_before;
}

// The vector: the boot ROM's with SR.BEV set, else the jump the kernel
// wrote at the RAM vector (its lui/ori pair; the register it loads is set
// as the pair would).
static u32 exception_vector(cpu_state* ctx, u32 sr_before) {
  if (sr_before & (1u << 22)) return EXC_BOOT_VECTOR;
  const u32 w0 = ctx->read32(EXC_RAM_VECTOR);
  const u32 w1 = ctx->read32(EXC_RAM_VECTOR + 4u);
  const u32 vector = (w0 << 16) + static_cast<u32>(static_cast<i32>(static_cast<i16>(w1 & 0xFFFFu)));
  const u32 rt = (w1 >> 16) & 31u;
  if (rt != 0) ctx->gpr[rt] = vector;
  return vector;
}

// The handler from the vector, under its own unwind frame: an unwind to 2
// redirects it to ctx->pc, 1 and anything else end it. The dispatch state
// the handler must not inherit is set aside and put back after it.
static void run_handler(cpu_state* ctx, u32 vector, irq_context_entry* e) {
  void* const old_fiber = exc_frame_fiber;
  const i32 old_fiber_unwind = exc_fiber_unwind;
  exc_frame_fiber = hle_fiber_current();
  exc_fiber_unwind = 0;
  if (exec_dispatch_reentry != 0) {
    ++exec_dispatch_reentry_resets;
    exec_dispatch_reentry = 0;
  }
  const i32 old_slow_active = dispatch_slow_active;
  dispatch_slow_active = 0;
  const interp_position old_at = interp_at;  // an interrupted interpreter run's
  interp_at = {0, 0};
  const bool clear_latch = clear_latch_on();
  const u32 old_check_pc = cpu_irq_check_pc;
  if (clear_latch) cpu_irq_check_pc = 0;
  const i32 old_phase = exec_phase_code;
  exec_phase_code = EXEC_PHASE_CALLED;
  const i32 old_depth = bios_dispatch_depth;
  bios_dispatch_depth = 0;
  std::jmp_buf old_frame;
  std::memcpy(old_frame, exc_frame, sizeof(std::jmp_buf));
  // Frames abandoned by an unwind inside the handler never lower the depths
  // they raised (translated nesting, device accesses, host calls and the
  // rest of the unwind record); every landing below puts the record back as
  // the handler was entered with it.
  unwind_depths entry_depths;
  unwind_depths_save(&entry_depths);
  ++exc_entry_count;

  volatile u32 target = vector;
  for (bool running = true; running;) {
    switch (setjmp(exc_frame)) {
      case 0:
        bios_backend_enter(ctx, target);
        running = false;
        break;
      case 2:
        unwind_depths_restore(&entry_depths);
        ++e->redirects;
        target = ctx->pc;
        break;
      default:
        unwind_depths_restore(&entry_depths);
        running = false;
        break;
    }
  }

  exc_frame_fiber = old_fiber;
  exc_fiber_unwind = old_fiber_unwind;
  dispatch_slow_active = old_slow_active;
  interp_at = old_at;
  std::memcpy(exc_frame, old_frame, sizeof(std::jmp_buf));
  if (clear_latch) cpu_irq_check_pc = old_check_pc;
  exec_phase_code = old_phase;
  bios_dispatch_depth = old_depth;
}

// Whether the interrupted registers come back, by the same-thread rule in
// force (3: same thread and returned through EPC; 2: same thread and pc at
// EPC; 1: pc at EPC; 0: never). A return through the sentinel on the same
// thread restores too, and resumes where the scheduler says (or nowhere:
// pc 0).
static bool registers_come_back(cpu_state* ctx, u32 entry_tcb, u32 exit_tcb) {
  const bool same_thread = entry_tcb != 0 && entry_tcb == exit_tcb;
  const bool returned = exc_epc_state == EXC_EPC_RETURNED || exc_epc_state == EXC_EPC_RELOADED;
  const bool real_epc = exc_epc != 0 && exc_epc_state != EXC_EPC_SENTINEL;
  const bool pc_at_epc = low29_equal(ctx->pc, exc_epc);
  bool restore = false;
  switch (same_thread_mode()) {
    case 3: restore = same_thread && returned; break;
    case 2: restore = real_epc && same_thread && pc_at_epc; break;
    case 1: restore = real_epc && pc_at_epc; break;
    default: break;
  }
  if (same_thread && exc_epc == EXC_SENTINEL && returned) {
    restore = true;
    if (sched_restart_pending()) {
      if (irq_resume_pc != 0)
        ctx->pc = irq_resume_pc;
      else if (irq_chk_pc != 0)
        ctx->pc = irq_chk_pc;
    } else {
      ctx->pc = 0;
    }
  }
  return restore;
}

// The context record's exit half and the per-line statistics.
static void note_exit(cpu_state* ctx, irq_context_entry* e, bool restore, const interrupted_regs& saved) {
  e->exit_pc = ctx->pc;
  e->exit_reason = exc_epc_state;
  e->same_thread = restore ? 1u : 0u;
  e->restored = (restore || exc_epc_state == EXC_EPC_SENTINEL) ? 1u : 0u;
  e->v0_exit = ctx->gpr[2];
  e->v0_saved = saved.gpr[2];
  e->v1_exit = ctx->gpr[3];
  e->v1_saved = saved.gpr[3];
  e->ra_exit = ctx->gpr[31];
  e->ra_saved = saved.gpr[31];
  e->exit_cycle = clock_now();
  const u64 d = e->exit_cycle - e->cycle;
  exc_cycles += d;
  ++exc_exits;
  const u32 lines = e->istat & e->imask & 0x7FFu;
  if (lines == 0) {
    ++irq_source_stats[IRQ_SOURCE_SW].n;
    irq_source_stats[IRQ_SOURCE_SW].cyc += d;
    return;
  }
  for (u32 b = 0; b < 11; ++b) {
    if (lines & (1u << b)) {
      ++irq_source_stats[b].n;
      irq_source_stats[b].cyc += d;
    }
  }
}

static void restore_registers(cpu_state* ctx, const interrupted_regs& saved) {
  std::memcpy(ctx->gpr, saved.gpr, sizeof(saved.gpr));
  ctx->hi = saved.hi;
  ctx->lo = saved.lo;
}

// SR pops its pair unless the handler left interrupts enabled; out of this
// exception; and the next delivery's earliest time: after the
// unacknowledged delay when the handler acknowledged nothing, at once when
// the pads' and cards' line (bit 7) is pending or the handler just
// acknowledged it, else after the acknowledged delay.
static void leave_exception(cpu_state* ctx, u8 outer_state, u32 entry_istat) {
  exc_return_armed = 0;
  exc_epc_state = EXC_EPC_RESUME;
  u32& sr = ctx->cop0[COP0_SR];
  if ((sr & 1u) == 0) sr = (sr & 0xFFFFFFC0u) | ((sr >> 2) & 0xFu);

  exc_in_exception = outer_state;
  if (exc_nesting > 0) --exc_nesting;

  const u32 s = irq_status;
  if ((s & irq_mask) != 0 && s == entry_istat) {
    irq_defer_until = clock_now() + IRQ_DEFER_UNACKED;
  } else if ((s & irq_mask & 0x80u) != 0 || ((entry_istat & 0x80u) != 0 && (s & 0x80u) == 0)) {
    irq_defer_until = 0;
  } else {
    irq_defer_until = clock_now() + IRQ_DEFER_ACKED;
  }
}

// The handler switched threads: the switch is handed to the scheduler (or
// deferred while native or dispatcher frames are open: the interrupted
// thread resumes at EPC with its registers, and the switch is made later).
static void hand_over_thread_switch(cpu_state* ctx, const interrupted_regs& saved, u32 sr_before, u32 entry_tcb,
                                    u32 exit_tcb) {
  if (entry_tcb == 0 || exit_tcb == 0 || entry_tcb == exit_tcb || !sched_hle_enabled() ||
      ctx->read32(exit_tcb & 0x1FFFFFFFu) != 0x4000u)
    return;
  if (native_calls().shadow_note_escape()) return;
  if (cpu_defer_switch_enabled() && (exc_epc & 0x1FFF0000u) != 0 &&
      (ovl_native_call_depth != 0 || bios_dispatch_depth != 0) && exc_epc != 0 && exc_epc != EXC_SENTINEL &&
      (exc_epc & 3u) == 0) {
    restore_registers(ctx, saved);
    ctx->cop0[COP0_SR] = sr_before;
    ctx->pc = exc_epc;
    hle_set_current_tcb(entry_tcb);
    irq_switch_from = entry_tcb;
    irq_switch_to = exit_tcb;
    irq_switch_pending = 1;
    irq_resume_pc = 0;
    return;
  }
  irq_resume_pc = 0;
  dispatch_slow_active = 0;
  sched_hand_thread_switch();
}

void irq_deliver(cpu_state* ctx, u32 p0, u32 pend) {
  irq_context_entry* const e = note_delivery(ctx, p0, pend);

  // Inside an exception from here on.
  const u8 outer_state = exc_in_exception;
  ++exc_nesting;
  exc_in_exception = 1;
  ++exception_entries;
  const u32 entry_istat = irq_status;
  const u32 sr_before = enter_exception(ctx, p0, e);

  // The interrupted registers and thread, for the exit's restore.
  interrupted_regs saved;
  std::memcpy(saved.gpr, ctx->gpr, sizeof(saved.gpr));
  saved.hi = ctx->hi;
  saved.lo = ctx->lo;
  const u32 entry_tcb = read_current_tcb(ctx);

  run_handler(ctx, exception_vector(ctx, sr_before), e);

  // The thread the handler left running.
  const u32 exit_tcb = read_current_tcb(ctx);
  const bool restore = registers_come_back(ctx, entry_tcb, exit_tcb);
  note_exit(ctx, e, restore, saved);
  if (restore) restore_registers(ctx, saved);
  leave_exception(ctx, outer_state, entry_istat);
  lockstep_capture_resume();

  // A nested delivery returns to the outer one.
  if (outer_state) return;
  hand_over_thread_switch(ctx, saved, sr_before, entry_tcb, exit_tcb);
}

void cpu_exception_return_mark() {
  if (exc_in_exception != 1) return;
  exc_return_armed = 1;
  if (exc_epc_state != EXC_EPC_SENTINEL) exc_epc_state = EXC_EPC_RETURNED;
}

void cpu_exception_return_unwind(cpu_state* ctx) {
  if (!exc_return_armed || exc_in_exception != 1 || ctx->pc == EXC_SENTINEL) return;
  if (exc_frame_fiber == nullptr || hle_fiber_current() != exc_frame_fiber) return;
  exc_return_armed = 0;
  if (exc_epc_state == EXC_EPC_SENTINEL) exc_epc_state = EXC_EPC_RETURNED;
  native_calls().shadow_abort_check(exc_entry_count);
  std::longjmp(exc_frame, 1);
}

// Unwinds to the innermost delivery frame with the code, handing it to that
// frame's fiber when another fiber is running. Without a delivery frame there
// is nothing to unwind to and the call returns.
static void unwind_to_delivery(int code) {
  native_calls().shadow_abort_check(exc_entry_count);
  if (exc_frame_fiber == nullptr) return;
  if (exc_frame_fiber != hle_fiber_current()) {
    exc_fiber_unwind = code;
    hle_fiber_switch(exc_frame_fiber);
    return;
  }
  std::longjmp(exc_frame, code);
}

void cpu_exception_abort() { unwind_to_delivery(1); }

void cpu_exception_thread_switch() {
  if (exc_in_exception != 1) return;
  unwind_to_delivery(2);
}
