// Interrupt service: delivery through a RAM or boot vector, the sentinel EPC,
// the deferral windows, nesting, software interrupts and the unwinds.
#include "core/irq_service.h"

#include <gtest/gtest.h>

#include "bios_fixture.h"
#include "core/unwind_depths.h"
#include "diag/event_ring.h"

namespace {

constexpr u32 kHandler = 0x80010000u;  // lui k0, 0x8001 / addiu k0, k0, 0
constexpr u32 kResume = 0x80012340u;

// What the fake handler does and what it saw.
struct handler_script {
  u32 ack;           // I_STAT bits it acknowledges
  bool mark_return;  // rfe + return mark + jump to EPC
  bool nest;         // re-enable IEc, raise line 0 and run a block exit inside
  u32 clear_cause;   // cause bits it clears
};
struct handler_seen {
  int runs;
  u32 cause, epc, sr, k0, nesting;
};
handler_script g_script;
handler_seen g_seen[4];

void fake_handler(cpu_state* c) {
  handler_seen& s = g_seen[g_seen[0].runs < 4 ? g_seen[0].runs : 3];
  const int depth = exc_nesting;
  ++g_seen[0].runs;
  s.cause = c->cop0[COP0_CAUSE];
  s.epc = c->cop0[COP0_EPC];
  s.sr = c->cop0[COP0_SR];
  s.k0 = c->gpr[26];
  s.nesting = static_cast<u32>(depth);
  const u32 epc = c->cop0[COP0_EPC];  // saved before interrupts are re-enabled
  if (g_script.nest && depth < 3) {
    c->cop0[COP0_SR] |= 1u;
    irq_status |= 1u;
    cpu_block_exit_hook(c, 0x80010040u);
  }
  irq_status &= ~g_script.ack;
  c->cop0[COP0_CAUSE] &= ~g_script.clear_cause;
  if (g_script.mark_return) {
    u32& sr = c->cop0[COP0_SR];
    sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);  // rfe
    cpu_exception_return_mark();
    c->pc = epc;
  } else {
    c->pc = 0;
  }
}

class IrqService : public ::testing::Test {
 protected:
  void SetUp() override {
    guest_fixture_reset(&ctx);
    bios_backend_select(&bios_builtin_backend);
    static const bios_dispatch_entry rows[] = {{0x10000u, 0, fake_handler},
                                               {0x1FC00180u, 0, fake_handler}};
    bios_dispatch_set_table(rows, 2);
    guest_poke32(0x80u, 0x3C1A8001u);  // lui k0, 0x8001
    guest_poke32(0x84u, 0x275A0000u);  // addiu k0, k0, 0
    g_script = {1u, true, false, 0};
    std::memset(g_seen, 0, sizeof(g_seen));
    irq_mask = 1u;
    ctx.cop0[COP0_SR] = 0x401u;  // IEc, IM2
  }
  void raise_vblank() { irq_status |= 1u; }
  cpu_state ctx;
};

TEST_F(IrqService, DeliversThroughTheRamVector) {
  raise_vblank();
  ctx.cop0[COP0_CAUSE] = 0x7Cu;  // a stale exception code
  ctx.gpr[26] = 0x5555u;
  ctx.gpr[2] = 0x22u;
  cpu_block_exit_hook(&ctx, kResume);
  ASSERT_EQ(g_seen[0].runs, 1);
  EXPECT_EQ(g_seen[0].cause & 0x7Cu, 0u);
  EXPECT_EQ(g_seen[0].epc, kResume);
  EXPECT_EQ(g_seen[0].sr & 0x3Fu, 0x04u);
  EXPECT_EQ(g_seen[0].k0, kHandler);
  EXPECT_EQ(ctx.cop0[COP0_SR] & 0x3Fu, 0x01u);
  EXPECT_EQ(ctx.pc, kResume);
  EXPECT_EQ(ctx.gpr[26], 0x5555u);  // returned to EPC: registers put back
  EXPECT_EQ(exc_in_exception, 0);
  EXPECT_EQ(exc_nesting, 0);
  EXPECT_EQ(irq_deliveries, 1u);
  EXPECT_EQ(vblank_delivered, 1u);
  EXPECT_EQ(irq_resume_pc, 0u);
  ASSERT_EQ(irq_context_ring_seq, 1u);
  const irq_context_entry& e = irq_context_ring[0];
  EXPECT_EQ(e.vblank, 1u);
  EXPECT_EQ(e.take_pc, kResume);
  EXPECT_EQ(e.real_epc, kResume);
  EXPECT_EQ(e.exit_pc, kResume);
  EXPECT_EQ(e.exit_reason, 1u);
  EXPECT_EQ(e.same_thread, 1u);
  EXPECT_EQ(e.v0_saved, 0x22u);
  EXPECT_EQ(e.entry_sp, 0x801FFF00u);
  EXPECT_EQ(irq_source_stats[0].n, 1u);
  EXPECT_EQ(bios_dispatch_depth, 0);
}

TEST_F(IrqService, BevSendsItToTheBootVector) {
  raise_vblank();
  ctx.cop0[COP0_SR] = 0x00400401u;
  ctx.gpr[26] = 0x5555u;
  cpu_block_exit_hook(&ctx, kResume);
  ASSERT_EQ(g_seen[0].runs, 1);
  EXPECT_EQ(g_seen[0].k0, 0x5555u);  // no register written
  EXPECT_EQ(exec_last_dispatch_key, 0x1FC00180u);
}

TEST_F(IrqService, NoResumePcGivesTheSentinel) {
  raise_vblank();
  guest_poke32(0x48u, 0xFFFFFFFFu);
  g_script.mark_return = false;
  cpu_irq_service(&ctx);
  ASSERT_EQ(g_seen[0].runs, 1);
  EXPECT_EQ(g_seen[0].epc, EXC_SENTINEL);
  EXPECT_EQ(guest_peek_ram32(0x48u), 0u);
  EXPECT_EQ(irq_context_ring[0].take_pc, 0u);
  EXPECT_EQ(irq_context_ring[0].exit_reason, 3u);
  EXPECT_EQ(irq_context_ring[0].restored, 1u);
}

TEST_F(IrqService, InvalidResumePcsGiveTheSentinel) {
  for (u32 bad : {0x80012342u, 0x00900000u, EXC_SENTINEL}) {
    SetUp();
    raise_vblank();
    cpu_block_exit_hook(&ctx, bad);
    ASSERT_EQ(g_seen[0].runs, 1) << std::hex << bad;
    EXPECT_EQ(g_seen[0].epc, EXC_SENTINEL) << std::hex << bad;
  }
  // A ROM resume pc is taken.
  SetUp();
  raise_vblank();
  cpu_block_exit_hook(&ctx, 0xBFC01230u);
  EXPECT_EQ(g_seen[0].epc, 0xBFC01230u);
}

TEST_F(IrqService, UnacknowledgedLineWaits8192Cycles) {
  raise_vblank();
  g_script.ack = 0;
  cpu_block_exit_hook(&ctx, kResume);
  ASSERT_EQ(g_seen[0].runs, 1);
  const u64 t = clock_now();
  EXPECT_EQ(irq_defer_until, t + 0x2000u);
  const u64 events = event_ring_total();
  clock_cycles += 0x1FFF;
  cpu_block_exit_hook(&ctx, kResume);
  EXPECT_EQ(g_seen[0].runs, 1);
  EXPECT_EQ(irq_gate_state, IRQ_GATE_DEFERRED);
  cpu_block_exit_hook(&ctx, kResume);  // same outcome: no second event
  EXPECT_EQ(event_ring_total(), events + 1);
  clock_cycles += 1;
  cpu_block_exit_hook(&ctx, kResume);
  EXPECT_EQ(g_seen[0].runs, 2);
}

TEST_F(IrqService, AcknowledgedLineWaits128Cycles) {
  raise_vblank();
  cpu_block_exit_hook(&ctx, kResume);
  ASSERT_EQ(g_seen[0].runs, 1);
  EXPECT_EQ(irq_defer_until, clock_now() + 0x80u);
  raise_vblank();
  clock_cycles += 0x7F;
  cpu_block_exit_hook(&ctx, kResume);
  EXPECT_EQ(g_seen[0].runs, 1);
  clock_cycles += 1;
  cpu_block_exit_hook(&ctx, kResume);
  EXPECT_EQ(g_seen[0].runs, 2);
}

TEST_F(IrqService, AcknowledgedSioLineAllowsTheNextAtOnce) {
  irq_mask = 0x81u;
  irq_status = 0x80u;
  g_script.ack = 0x80u;
  cpu_block_exit_hook(&ctx, kResume);
  ASSERT_EQ(g_seen[0].runs, 1);
  EXPECT_EQ(irq_defer_until, 0u);
  raise_vblank();
  g_script.ack = 1u;
  cpu_block_exit_hook(&ctx, kResume);
  EXPECT_EQ(g_seen[0].runs, 2);
  EXPECT_EQ(irq_source_stats[7].n, 1u);
  EXPECT_EQ(irq_source_stats[0].n, 1u);
}

TEST_F(IrqService, MaskedLineIsAQuietPass) {
  raise_vblank();
  ctx.cop0[COP0_SR] = 0x400u;  // IEc clear
  const u64 events = event_ring_total();
  cpu_block_exit_hook(&ctx, kResume);
  EXPECT_EQ(g_seen[0].runs, 0);
  EXPECT_EQ(svc_masked, 1u);
  EXPECT_EQ(irq_fast_exit_count, 1u);
  EXPECT_EQ(event_ring_total(), events);
  EXPECT_FALSE(cpu_irq_may_deliver(&ctx));
  EXPECT_EQ(gate_masked, 1u);
}

TEST_F(IrqService, SoftwareInterruptIsDeliveredAndCountedAsSw) {
  ctx.cop0[COP0_SR] = 0x101u;    // IEc, software mask 0
  ctx.cop0[COP0_CAUSE] = 0x100u; // software request 0
  g_script.clear_cause = 0x100u;
  cpu_block_exit_hook(&ctx, kResume);
  ASSERT_EQ(g_seen[0].runs, 1);
  EXPECT_EQ(irq_source_stats[IRQ_SOURCE_SW].n, 1u);
  EXPECT_EQ(irq_context_ring[0].vblank, 0u);
}

TEST_F(IrqService, NestedDeliveryIsTakenOnceAndBlockedAtDepthTwo) {
  raise_vblank();
  g_script.nest = true;
  cpu_block_exit_hook(&ctx, kResume);
  ASSERT_EQ(g_seen[0].runs, 2);       // outer and one nested delivery
  EXPECT_EQ(g_seen[0].nesting, 1u);
  EXPECT_EQ(g_seen[1].nesting, 2u);
  EXPECT_EQ(g_seen[1].epc, 0x80010040u);
  EXPECT_EQ(nestgate_depth, 1u);      // the third was blocked
  EXPECT_EQ(exception_reentry_blocks, 1u);
  EXPECT_EQ(exc_nesting, 0);
  EXPECT_EQ(exc_in_exception, 0);
  EXPECT_EQ(exc_frame_fiber, nullptr);
  EXPECT_EQ(ctx.pc, kResume);
}

TEST_F(IrqService, ServiceOnceRunsOncePerCycleAndPc) {
  raise_vblank();
  irq_defer_until = clock_now() + 1000;
  cpu_irq_service_once(&ctx, kResume);
  EXPECT_TRUE(cpu_irq_checked_here(kResume & 0x1FFFFFFFu));
  cpu_irq_service_once(&ctx, kResume);
  EXPECT_EQ(svc_calls, 1u);
  clock_cycles += 1;
  cpu_irq_service_once(&ctx, kResume);
  EXPECT_EQ(svc_calls, 2u);
}

TEST_F(IrqService, UnwindsOutsideAnExceptionReturn) {
  const u32 epc_state = exc_epc_state;
  ctx.pc = kResume;
  cpu_exception_thread_switch();
  cpu_exception_abort();  // no delivery frame: nothing to unwind to
  cpu_exception_return_mark();
  EXPECT_EQ(exc_return_armed, 0);
  EXPECT_EQ(exc_epc_state, epc_state);
  // Even armed, a return outside an exception leaves the run where it is:
  // the call comes back (no jump to a frame nobody set) and changes nothing.
  exc_return_armed = 1;
  cpu_exception_return_unwind(&ctx);
  EXPECT_EQ(exc_return_armed, 1);
  EXPECT_EQ(exc_epc_state, epc_state);
  EXPECT_EQ(exc_fiber_unwind, 0);
  EXPECT_EQ(ctx.pc, kResume);
  exc_return_armed = 0;
}

// A handler that abandons its run from inside a nested translated call.
void abort_handler(cpu_state* c) {
  ++g_seen[0].runs;
  irq_status = 0;
  ++exec_nesting_depth;   // a translated function on the host stack
  ++host_call_depth;      // a host service running guest code
  cpu_exception_abort();
  ADD_FAILURE() << "abort returned";
  c->pc = 0;
}

TEST_F(IrqService, AbortRestoresTheNestingState) {
  static const bios_dispatch_entry rows[] = {{0x10000u, 0, abort_handler}};
  bios_dispatch_set_table(rows, 1);
  raise_vblank();
  bios_dispatch_depth = 1;
  cpu_block_exit_hook(&ctx, kResume);
  EXPECT_EQ(g_seen[0].runs, 1);
  EXPECT_EQ(exec_nesting_depth, 0);
  EXPECT_EQ(host_call_depth, 0);
  EXPECT_EQ(bios_dispatch_depth, 1);
  EXPECT_EQ(exc_in_exception, 0);
  EXPECT_EQ(exc_frame_fiber, nullptr);
}

// A handler that abandons its run with every depth of the unwind record
// raised on the way.
void abort_deep_handler(cpu_state* c) {
  ++g_seen[0].runs;
  irq_status = 0;
  unwind_depths open{};
  unwind_depths_save(&open);
  open.host_call += 1;
  open.nesting += 2;
  open.device_access += 1;
  open.dma += 1;
  open.host_write += 1;
  open.bios_dispatch += 3;
  open.reentry += 1;
  open.scheduler_busy = 1;
  open.native_call += 1;
  open.mod_hook.depth += 1;
  open.mod_hook.package = 7;
  open.mod_hook.ctx = c;
  unwind_depths_restore(&open);
  cpu_exception_abort();
  ADD_FAILURE() << "abort returned";
  c->pc = 0;
}

// The delivery's frame puts back every depth the handler was entered with;
// the dispatch depth of the interrupted loop comes back after the frame.
TEST_F(IrqService, AbortRestoresEveryDepthOfTheUnwindRecord) {
  static const bios_dispatch_entry rows[] = {{0x10000u, 0, abort_deep_handler}};
  bios_dispatch_set_table(rows, 1);
  raise_vblank();
  bios_dispatch_depth = 1;
  unwind_depths before{};
  unwind_depths_save(&before);
  cpu_block_exit_hook(&ctx, kResume);
  EXPECT_EQ(g_seen[0].runs, 1);
  unwind_depths after{};
  unwind_depths_save(&after);
  EXPECT_EQ(after.host_call, before.host_call);
  EXPECT_EQ(after.nesting, before.nesting);
  EXPECT_EQ(after.device_access, before.device_access);
  EXPECT_EQ(after.dma, before.dma);
  EXPECT_EQ(after.host_write, before.host_write);
  EXPECT_EQ(after.bios_dispatch, 1);
  EXPECT_EQ(after.reentry, before.reentry);
  EXPECT_EQ(after.scheduler_busy, before.scheduler_busy);
  EXPECT_EQ(after.native_call, before.native_call);
  EXPECT_EQ(after.mod_hook.depth, before.mod_hook.depth);
  EXPECT_EQ(after.mod_hook.package, before.mod_hook.package);
  EXPECT_EQ(after.mod_hook.ctx, before.mod_hook.ctx);
  EXPECT_EQ(exc_in_exception, 0);
  bios_dispatch_depth = 0;
}

// A handler that redirects once (non-local guest jump), then returns.
void redirect_handler(cpu_state* c) {
  ++g_seen[0].runs;
  if (g_seen[0].runs == 1) {
    c->pc = 0x80010000u;
    cpu_exception_thread_switch();
    ADD_FAILURE() << "redirect returned";
  }
  irq_status = 0;
  cpu_exception_return_mark();
  c->cop0[COP0_SR] |= 1u;
  c->pc = c->cop0[COP0_EPC];
}

TEST_F(IrqService, RedirectReentersTheGuestAtTheNewPc) {
  static const bios_dispatch_entry rows[] = {{0x10000u, 0, redirect_handler}};
  bios_dispatch_set_table(rows, 1);
  raise_vblank();
  cpu_block_exit_hook(&ctx, kResume);
  EXPECT_EQ(g_seen[0].runs, 2);
  EXPECT_EQ(irq_context_ring[0].redirects, 1u);
  EXPECT_EQ(irq_context_ring[0].exit_reason, 1u);
  EXPECT_EQ(ctx.pc, kResume);
}

}  // namespace
