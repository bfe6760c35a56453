// Interrupt service and exception delivery.
//
// The guest never sees a real interrupt: translated code, the dispatchers and
// the interpreter call the service at block boundaries, and the service
// decides there whether a pending interrupt may be taken. When it may, it
// does what the R3000A does on an exception (cause code, status push, EPC)
// and runs the guest's handler nested through the current BIOS backend until
// the handler returns from the exception, then continues the interrupted
// code. The handler leaves its nested run non-locally, always back to the
// innermost delivery frame (setjmp/longjmp): code 1 = returned or abandoned,
// code 2 = redirect (re-enter the guest at the new pc).
//
// The service is also the runtime's safe point: it commits deferred cycles,
// runs the VBlank pacing and the idle skip, and gives save-state, self-check,
// rewind and debug requests a chance at a known resume pc.
//
// Status bits used: SR 0 IEc, 8-9 software-interrupt masks, 10 IM2, 22 BEV;
// cause 2-6 exception code, 8-9 software requests, 10 controller line.
// Main thread only; counters and the ring are read by other threads without
// locks.
#pragma once

#include <csetjmp>

#include "core/bus_io.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/idle_skip.h"
#include "core/lockstep.h"
#include "core/net_session.h"
#include "core/types.h"

struct cpu_state;

constexpr u32 EXC_SENTINEL = 0x80000048u;      // EPC when no resume pc is valid
constexpr u32 EXC_BOOT_VECTOR = 0xBFC00180u;   // vector while SR.BEV is set
constexpr u32 EXC_RAM_VECTOR = 0x80000080u;    // lui/addiu pair of the RAM vector
constexpr u32 EXC_D44_WORD = 0x80079D44u;      // game word recorded per delivery
constexpr u64 IRQ_DEFER_UNACKED = 0x2000u;     // handler acknowledged nothing
constexpr u64 IRQ_DEFER_ACKED = 0x80u;         // handler acknowledged its line
constexpr u32 IRQ_HOOK_PERIOD = 16384u;        // quiet passes between hook runs

// Values of exc_epc_state.
enum : u32 {
  EXC_EPC_RESUME = 0,      // EPC is the resume pc
  EXC_EPC_RETURNED = 1,    // the handler returned
  EXC_EPC_RELOADED = 2,    // a kernel call reloaded the thread context
  EXC_EPC_SENTINEL = 3,    // EPC is the sentinel
};

// Last gate outcome sent to the event ring (irq_gate_state).
enum : u16 {
  IRQ_GATE_NONE = 0,
  IRQ_GATE_TAKEN = 0x100,
  IRQ_GATE_NESTED = 0x201,
  IRQ_GATE_DEFERRED = 0x202,
  IRQ_GATE_IEC_CLEAR = 0x203,
  IRQ_GATE_NOT_ENABLED = 0x204,
  IRQ_GATE_UNSET = 0xFFFF,
};

// One delivery in the interrupt-context ring (120 bytes, little-endian).
struct irq_context_entry {
  u64 seq;            // ring sequence number
  u64 cycle;          // clock_now() at entry
  u32 frame;          // low word of host_frame_count
  u32 istat;          // I_STAT at entry
  u32 imask;          // I_MASK at entry
  u32 sr;             // SR before the push
  u32 d44;            // guest word at 0x80079D44
  u32 cdrom_active;   // dma_cdrom_pending()
  u32 vblank;         // I_STAT & I_MASK & 1
  i32 dma_depth;      // dma_access_depth
  u32 take_pc;        // resume pc considered for EPC (0 none)
  u32 real_epc;       // EPC written
  u32 exit_pc;        // pc after the handler
  u32 exit_reason;    // exc_epc_state at the exit
  u32 same_thread;    // 1: the interrupted registers were put back
  u32 restored;       // same_thread, or exit_reason 3
  u32 v0_exit;        // r2 after the handler
  u32 v0_saved;       // r2 at entry
  u32 v1_exit;        // r3 after the handler
  u32 v1_saved;       // r3 at entry
  u32 ra_exit;        // r31 after the handler
  u32 ra_saved;       // r31 at entry
  u32 redirects;      // non-local guest jumps during the delivery
  u32 entry_sp;       // r29 at entry
  u32 pump_site;      // cpu_irq_check_site at entry
  u32 pad_108;        // 0
  u64 exit_cycle;     // clock_now() after the handler
};
static_assert(sizeof(irq_context_entry) == 120);
constexpr u32 IRQ_CONTEXT_RING = 4096;

// Per-source count and cycle sum of deliveries.
struct irq_source_stat {
  u64 n;    // deliveries with this source pending
  u64 cyc;  // cycles spent in their handlers
};
// I_STAT bits 0..10, then a delivery with no controller line (software).
enum : u32 { IRQ_SOURCE_SW = 11, IRQ_SOURCE_COUNT = 12 };

// ---- service state ----
extern u32 irq_resume_pc;          // next pc of the boundary being serviced; 0 none
extern u32 cpu_irq_check_pc;       // resume pc set by a dispatcher site; wins when nonzero
extern u32 cpu_irq_check_site;     // calling site: 0 block exit, 1-4/6 slow path, 5 interp, 7 slice
extern u32 irq_chk_pc;             // pc the last check resolved
extern u64 irq_chk_cyc;            // clock_now() at the last check; all ones = none
extern u8 exc_in_exception;        // a delivered exception is being handled
extern i32 exc_nesting;            // deliveries in progress
extern i32 exc_return_armed;       // the handler executed its return from exception
extern u32 exc_epc_state;          // EXC_EPC_*
extern u32 exc_epc;                // EPC chosen by the current or last delivery
extern std::jmp_buf exc_frame;     // innermost delivery frame
extern void* exc_frame_fiber;      // fiber that runs that frame
extern i32 exc_fiber_unwind;       // unwind code parked for that fiber (1 or 2)
extern u64 exc_entry_count;        // delivery frames entered
extern u64 irq_defer_until;        // no interrupt before this cycle; 0 = none
extern u8 irq_switch_pending;      // a handler's thread switch waits for a block exit
extern u32 irq_switch_from;        // TCB of that switch's leaving thread
extern u32 irq_switch_to;          // TCB of its entering thread
extern u16 irq_gate_state;         // last gate outcome sent to the event ring
extern u32 irq_last_istat;         // I_STAT last sent to the event ring
extern i32 host_call_depth;        // host services running guest code nested

// ---- counters ----
extern u64 irq_total_checks;
extern u32 irq_fast_exit_count;
extern u64 irq_boundary_hook_runs;  // passes that ran the periodic boundary hooks
extern i32 irq_passes_since_vblank;  // reset by the VBlank pacing
extern u64 svc_calls, svc_masked, svc_idle, svc_decisions;
extern u64 gate_skip_switch, gate_taken, gate_none, gate_masked, gate_deferred, gate_nested;
extern u64 nestgate_depth, nestgate_rfepend, nestgate_escreason, nestgate_iec;
extern u64 irq_deliveries, vblank_delivered, cd_irq_delivered;
extern u64 exception_entries, exception_reentry_blocks, exc_exits, exc_cycles;
extern irq_source_stat irq_source_stats[IRQ_SOURCE_COUNT];

// ---- interrupt-context ring ----
extern irq_context_entry irq_context_ring[IRQ_CONTEXT_RING];
extern u64 irq_context_ring_seq;   // deliveries recorded

// ---- operations ----
// The service at a block boundary (resume pc from cpu_irq_check_pc or
// irq_resume_pc). Returns, or does not when it hands a thread switch to the
// scheduler.
void cpu_irq_service(cpu_state* ctx);
// The service with the check pc and site given (the site names the caller's
// kind of boundary in the diagnostics), both put back as they were after it.
void cpu_irq_service_at(cpu_state* ctx, u32 pc, u32 site);
// Block exit of translated code: the service with irq_resume_pc = next_pc.
void cpu_block_exit_hook(cpu_state* ctx, u32 next_pc);
// The check already ran at this cycle for this pc (low 29 bits).
inline bool cpu_irq_checked_here(u32 pc) {
  return irq_chk_cyc == clock_now() && ((pc ^ irq_chk_pc) & 0x1FFFFFFFu) == 0;
}
// cpu_block_exit_hook unless the check already ran here.
void cpu_irq_service_once(cpu_state* ctx, u32 pc);

// Whether the service would take its quiet exit: no exception handled, no
// thread switch waiting, no enabled line pending in I_STAT/I_MASK, idle skip
// off, no enabled cause bit in SR and no netplay session.
inline __attribute__((always_inline)) bool cpu_irq_quiet(const cpu_state* ctx) {
  return (exc_in_exception | irq_switch_pending) == 0 && (irq_status & irq_mask) == 0 &&
         idle_skip_switch == 0 && (ctx->cop0[COP0_CAUSE] & ctx->cop0[COP0_SR] & 0x300u) == 0 &&
         net_session_active() == 0;
}

// Whether the service's quiet pass may be done inline, as a pass like any
// other: outside a nested run, with nothing pending in the clock, the
// service quiet and not the pass that runs the periodic boundary hooks.
inline __attribute__((always_inline)) bool cpu_irq_quiet_pass_ready(const cpu_state* ctx) {
  if ((clock_nested_active | static_cast<i32>(clock_pending_cycles)) != 0) return false;
  return cpu_irq_quiet(ctx) && (irq_fast_exit_count + 1) % IRQ_HOOK_PERIOD != 0;
}
// The quiet pass's counters and suspend count (after cpu_irq_quiet_pass_ready).
inline __attribute__((always_inline)) void cpu_irq_quiet_pass_take() {
  ++svc_calls;
  ++svc_idle;
  ++irq_fast_exit_count;
  if (lockstep_capture_suspended > 0) --lockstep_capture_suspended;
}
// The quiet pass done inline when it may be: true when it was (the same
// counters and suspend count as the service's own quiet exit); false when
// nothing was touched and the full service must run.
inline __attribute__((always_inline)) bool cpu_irq_quiet_pass(const cpu_state* ctx) {
  if (!cpu_irq_quiet_pass_ready(ctx)) return false;
  cpu_irq_quiet_pass_take();
  return true;
}
// The gate alone (counted, delivers nothing).
bool cpu_irq_may_deliver(cpu_state* ctx);
// The guest returns from the exception (rfe).
void cpu_exception_return_mark();
// After a dispatched call returns: unwinds to the delivery frame when the
// handler has marked its return.
void cpu_exception_return_unwind(cpu_state* ctx);
// The same where its first test (nothing armed) is usually false: inline.
inline void cpu_exception_return_unwind_if_armed(cpu_state* ctx) {
  if (exc_return_armed) cpu_exception_return_unwind(ctx);
}
// Abandons the handler's nested run (unwind code 1).
void cpu_exception_abort();
// A non-local guest jump inside the handler (unwind code 2); nothing outside
// an exception.
void cpu_exception_thread_switch();
// The PSX_DEFER_SWITCH switch (default on).
bool cpu_defer_switch_enabled();

// For tests: forgets the cached environment switches.
void cpu_irq_forget_switches();
