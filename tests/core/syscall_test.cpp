// Kernel calls through SYSCALL: critical sections, the exception path with
// and without a vector, and the change-thread call in scheduler and fiber
// mode, including the reload paths and a parked unwind.
#include "core/syscall.h"

#include <csetjmp>

#include "core/aot_abi.h"
#include "sched_fixture.h"
#include "tests/support/env_switch_set.h"

namespace {

constexpr u32 kSyscallPc = 0x80012340u;
constexpr u32 kA = tcb_at(1);  // thread A (runs first)
constexpr u32 kB = tcb_at(2);  // thread B
constexpr u32 kAResume = 0x80010000u;
constexpr u32 kAReturn = 0x80010100u;  // A's r31 at its change-thread call
constexpr u32 kBResume = 0x80020000u;

// What the fake guest functions saw.
struct seen_log {
  int handler_runs;
  u32 epc, cause, sr;         // at the exception handler
  int a_runs, a_return_runs, b_runs;
  u32 b_r8;                   // r8 when B ran
  u32 b_current;              // current TCB when B ran
  int b_mode;                 // 0 stop, 1 switch back to A, 2 parked unwind
  i32 b_result;               // hle_syscall result seen by B
};
seen_log g;

void fn_handler(cpu_state* c) {
  ++g.handler_runs;
  g.epc = c->cop0[COP0_EPC];
  g.cause = c->cop0[COP0_CAUSE];
  g.sr = c->cop0[COP0_SR];
  c->pc = c->cop0[COP0_EPC] + 4u;  // resumes after the SYSCALL, as a kernel's handler does
}

void fn_a(cpu_state* c) {  // thread A: switches to B
  ++g.a_runs;
  c->gpr[4] = 3;
  c->gpr[5] = kB;
  c->gpr[31] = kAReturn;
  hle_syscall(c);
  ADD_FAILURE() << "scheduler switch returned";
  c->pc = 0;
}

void fn_a_return(cpu_state* c) {
  ++g.a_return_runs;
  c->pc = 0;
}

void fn_b(cpu_state* c) {
  ++g.b_runs;
  g.b_r8 = c->gpr[8];
  g.b_current = hle_current_tcb(c);
  if (g.b_mode == 1) {
    c->gpr[4] = 3;
    c->gpr[5] = kA;
    c->gpr[31] = 0x80020100u;
    g.b_result = hle_syscall(c);
  } else if (g.b_mode == 2) {
    exc_in_exception = 1;
    cpu_exception_thread_switch();  // the frame is on another fiber: parked
  }
  c->pc = 0;
}

class Syscall : public SchedFixture {
 protected:
  void SetUp() override {
    SchedFixture::SetUp();
    g = {};
    static const bios_dispatch_entry rows[] = {
        {0x80u, 0, fn_handler},         {0x10000u, 0, fn_a},
        {0x10100u, 0, fn_a_return},     {0x20000u, 0, fn_b},
        {0x1FC00180u, 0, fn_handler}};
    bios_dispatch_set_table(rows, 5);
    bios_backend_select(&bios_builtin_backend);
    ctx.pc = kSyscallPc;
  }
  // Threads A (current) and B in use.
  void two_threads() {
    install_kernel();
    make_tcb(1, TCB_STATUS_IN_USE, kAResume, 0xA00u);
    make_tcb(2, TCB_STATUS_IN_USE, kBResume, 0xB00u);
    ctx.write32(kHolder, kA);
  }
  void fiber_mode() {
    switch_setenv("PSX_HLE_SCHEDULER", "0", 1);
    sched_hle_cached = -1;
  }
  void TearDown() override {
    switch_unsetenv("PSX_HLE_SCHEDULER");
    SchedFixture::TearDown();
  }
};

TEST_F(Syscall, CriticalSections) {
  struct row {
    u32 code, sr_in, sr_out, v0;
  } rows[] = {
      {1, 0x401u, 0x400u, 1},  // IEc cleared, IM2 unchanged
      {1, 0x400u, 0x400u, 0},
      {1, 0x0u, 0x0u, 0},
      {2, 0x0u, 0x401u, 0x99u},  // v0 untouched
      {2, 0x40000004u, 0x40000405u, 0x99u},
  };
  for (const row& r : rows) {
    ctx.gpr[4] = r.code;
    ctx.gpr[2] = 0x99u;
    ctx.cop0[COP0_SR] = r.sr_in;
    ctx.pc = kSyscallPc;
    EXPECT_EQ(hle_syscall(&ctx), 0);
    EXPECT_EQ(ctx.cop0[COP0_SR], r.sr_out) << r.code << " " << r.sr_in;
    EXPECT_EQ(ctx.gpr[2], r.v0) << r.code << " " << r.sr_in;
    EXPECT_EQ(ctx.pc, 0u);
  }
}

TEST_F(Syscall, OtherCodeWithoutVectorIsFatal) {
  ctx.gpr[4] = 7;
  EXPECT_EXIT(hle_syscall(&ctx), ::testing::ExitedWithCode(1), "SYSCALL 7 with no handler");
  EXPECT_EQ(read_file("psx_crash.txt"), "SYSCALL 7 with no handler @ PC=0x80012340\n");
}

// The handler's return after the SYSCALL completes the call: result 0 and
// pc 0, so the caller goes on after the SYSCALL itself (once).
TEST_F(Syscall, OtherCodeRunsTheVectorWithCauseEight) {
  guest_poke32(0x80u, 0x3C1A8001u);  // an installed vector
  ctx.gpr[4] = 7;
  ctx.cop0[COP0_CAUSE] = 0x7Cu;
  ctx.cop0[COP0_SR] = 0x401u;
  EXPECT_EQ(hle_syscall(&ctx), 0);
  EXPECT_EQ(ctx.pc, 0u);
  ASSERT_EQ(g.handler_runs, 1);
  EXPECT_EQ(g.epc, kSyscallPc);
  EXPECT_EQ(g.cause & 0x7Cu, 0x20u);
  EXPECT_EQ(g.sr & 0x3Fu, 0x04u);  // stack pushed
  EXPECT_EQ(exec_last_dispatch_key, 0x80u);
  EXPECT_EQ(exc_in_exception, 0);  // not an exception delivery
  // With BEV set the boot vector runs.
  ctx.pc = kSyscallPc;
  ctx.cop0[COP0_SR] = 0x00400001u;
  EXPECT_EQ(hle_syscall(&ctx), 0);
  EXPECT_EQ(g.handler_runs, 2);
  EXPECT_EQ(exec_last_dispatch_key, 0x1FC00180u);
}

TEST_F(Syscall, ChangeToTheCurrentThreadDoesNothing) {
  two_threads();
  ctx.gpr[4] = 3;
  ctx.gpr[5] = kA;
  EXPECT_EQ(hle_syscall(&ctx), 0);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(syscall_reloads, 0u);
  EXPECT_EQ(thread_ctx_ring_seq, 0u);
}

TEST_F(Syscall, ChangeToAFreeOrInvalidTcbReloadsTheCaller) {
  for (u32 target : {kB, kB + 4u, 0u}) {
    for (int fibers = 0; fibers < 2; ++fibers) {
      reset_modules();
      if (fibers) fiber_mode();
      two_threads();
      ctx.write32(kB + TCB_STATUS, TCB_STATUS_FREE);
      ctx.gpr[4] = 3;
      ctx.gpr[5] = target;
      ctx.gpr[26] = 0;
      ctx.gpr[8] = 0x1234u;
      ctx.gpr[31] = kAReturn;
      ctx.cop0[COP0_SR] = 0x405u;
      EXPECT_EQ(hle_syscall(&ctx), 1) << std::hex << target << " " << fibers;
      EXPECT_EQ(hle_current_tcb(&ctx), kA);
      EXPECT_EQ(ctx.gpr[26], 0xA00u + 26);  // r26 comes from its TCB word here
      if (fibers && target == kB) {
        // Fiber mode saved the caller (resume pc = ra) before it looked at
        // the target, so the reload gives back the running context.
        EXPECT_EQ(ctx.pc, kAReturn);
        EXPECT_EQ(ctx.gpr[8], 0x1234u);
        EXPECT_EQ(ctx.cop0[COP0_SR], 0x405u);
      } else {
        EXPECT_EQ(ctx.pc, kAResume);
        EXPECT_EQ(ctx.gpr[8], 0xA00u + 8);
        EXPECT_EQ(ctx.cop0[COP0_SR], 0x401u);
      }
      switch_unsetenv("PSX_HLE_SCHEDULER");
    }
  }
}

TEST_F(Syscall, ReloadWithoutAThreadReturnsToEpc) {
  ctx.gpr[4] = 3;
  ctx.gpr[5] = kB;
  ctx.cop0[COP0_EPC] = 0x80015550u;
  ctx.cop0[COP0_SR] = 0x0000003Cu;  // bits 4-5 keep their value
  EXPECT_EQ(hle_syscall(&ctx), 1);
  EXPECT_EQ(ctx.pc, 0x80015550u);
  EXPECT_EQ(ctx.cop0[COP0_SR], 0x0000003Fu);
}

// An interrupt handler that makes a change-thread call.
void fn_irq_change_thread(cpu_state* c) {
  ++g.handler_runs;
  irq_status = 0;
  c->gpr[4] = 3;
  c->gpr[5] = kB;
  hle_syscall(c);
  ADD_FAILURE() << "the delivery did not end";
  c->pc = 0;
}

TEST_F(Syscall, ChangeThreadDuringADeliveryEndsItWithReasonTwo) {
  two_threads();
  static const bios_dispatch_entry rows[] = {{0x10000u, 0, fn_irq_change_thread}};
  bios_dispatch_set_table(rows, 1);
  guest_poke32(0x80u, 0x3C1A8001u);  // lui k0, 0x8001
  guest_poke32(0x84u, 0x275A0000u);  // addiu k0, k0, 0
  irq_mask = 1;
  irq_status = 1;
  ctx.cop0[COP0_SR] = 0x401u;
  cpu_block_exit_hook(&ctx, 0x80012340u);
  EXPECT_EQ(g.handler_runs, 1);
  ASSERT_EQ(irq_context_ring_seq, 1u);
  EXPECT_EQ(irq_context_ring[0].exit_reason, 2u);
  EXPECT_EQ(exc_in_exception, 0);
  EXPECT_EQ(hle_current_tcb(&ctx), kA);
}

TEST_F(Syscall, SchedulerModeStartsTheNewThreadAtItsResumePc) {
  two_threads();
  sched_run(&ctx);
  EXPECT_EQ(g.a_runs, 1);
  EXPECT_EQ(g.b_runs, 1);
  EXPECT_EQ(g.b_r8, 0xB00u + 8);  // B runs with its own registers
  EXPECT_EQ(g.b_current, kB);
  EXPECT_EQ(ctx.read32(kA + TCB_RESUME_PC), kAReturn);  // A saved with pc = ra
  EXPECT_EQ(g.a_return_runs, 1);  // B's run ended: A resumed where it left
  EXPECT_EQ(hle_current_tcb(&ctx), kA);
  EXPECT_EQ(sched_switched_from, 0u);
  EXPECT_EQ(syscall_sched_switches, 1u);
  EXPECT_EQ(sched_unwinds, 1u);
}

TEST_F(Syscall, FiberModeAtoBtoALeavesACurrentWithItsRegisters) {
  fiber_mode();
  two_threads();
  g.b_mode = 1;
  for (u32 r = 1; r < 32; ++r) ctx.gpr[r] = 0x7000u + r;
  ctx.gpr[4] = 3;
  ctx.gpr[5] = kB;
  ctx.gpr[31] = kAReturn;
  ctx.hi = 0x11u;
  ctx.lo = 0x22u;
  ctx.cop0[COP0_SR] = 0x401u;
  const cpu_state before = ctx;
  EXPECT_EQ(hle_syscall(&ctx), 0);
  EXPECT_EQ(ctx.pc, 0u);
  ASSERT_EQ(g.b_runs, 1);
  EXPECT_EQ(g.b_r8, 0xB00u + 8);
  EXPECT_EQ(g.b_current, kB);
  EXPECT_EQ(hle_current_tcb(&ctx), kA);
  for (u32 r = 1; r < 32; ++r) {
    if (r == 26) continue;
    EXPECT_EQ(ctx.gpr[r], before.gpr[r]) << r;
  }
  EXPECT_EQ(ctx.gpr[26], kAReturn);
  EXPECT_EQ(ctx.hi, 0x11u);
  EXPECT_EQ(ctx.lo, 0x22u);
  EXPECT_EQ(ctx.cop0[COP0_SR], 0x401u);
  // The main thread was converted once; A keeps it, B got its own fiber.
  ASSERT_NE(hle_main_fiber, nullptr);
  const hle_fiber_slot* a = hle_fiber_find(kA);
  const hle_fiber_slot* b = hle_fiber_find(kB);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->fiber, hle_main_fiber);
  EXPECT_EQ(a->owned, 0u);
  EXPECT_EQ(b->owned, 1u);
  EXPECT_EQ(b->stale, 0u);
  EXPECT_GE(plat_fiber_stack_size(b->fiber), 1024u * 1024u);
  EXPECT_EQ(syscall_fiber_switches, 2u);
  // B is suspended in its own call; switching to it again resumes there.
  ctx.gpr[4] = 3;
  ctx.gpr[5] = kB;
  ctx.gpr[31] = kAReturn;
  g.b_mode = 0;
  EXPECT_EQ(hle_syscall(&ctx), 0);
  EXPECT_EQ(g.b_runs, 1);       // not restarted: it returned from its call
  EXPECT_EQ(g.b_result, 0);
  EXPECT_EQ(hle_current_tcb(&ctx), kA);
  EXPECT_EQ(hle_fiber_find(kB)->stale, 1u);  // its run ended and came back
}

TEST_F(Syscall, FiberModeThreadRunEndReturnsToTheSwitcher) {
  fiber_mode();
  two_threads();
  ctx.gpr[4] = 3;
  ctx.gpr[5] = kB;
  ctx.gpr[31] = kAReturn;
  EXPECT_EQ(hle_syscall(&ctx), 0);
  EXPECT_EQ(g.b_runs, 1);
  EXPECT_EQ(hle_current_tcb(&ctx), kA);
  EXPECT_EQ(ctx.gpr[26], kAReturn);
  const hle_fiber_slot* b = hle_fiber_find(kB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->stale, 1u);
  // A stale thread gets a fresh fiber the next time it is switched to.
  plat_fiber* old = b->fiber;
  ctx.gpr[4] = 3;
  ctx.gpr[5] = kB;
  EXPECT_EQ(hle_syscall(&ctx), 0);
  EXPECT_EQ(g.b_runs, 2);
  EXPECT_NE(hle_fiber_find(kB)->fiber, nullptr);
  (void)old;
}

TEST_F(Syscall, UnwindFromAnotherFiberIsParkedAndTakenOnTheFrameFiber) {
  fiber_mode();
  two_threads();
  g.b_mode = 2;
  volatile int code = 0;
  const int c = setjmp(exc_frame);
  if (c == 0) {
    exc_frame_fiber = hle_fiber_current();  // the frame belongs to this stack
    ctx.gpr[4] = 3;
    ctx.gpr[5] = kB;
    ctx.gpr[31] = kAReturn;
    hle_syscall(&ctx);
    ADD_FAILURE() << "the parked unwind was not taken";
  } else {
    code = c;
  }
  EXPECT_EQ(code, 2);
  EXPECT_EQ(exc_fiber_unwind, 0);
  EXPECT_EQ(g.b_runs, 1);
  EXPECT_EQ(hle_current_tcb(&ctx), kA);  // A's context came back first
  EXPECT_EQ(psx_fiber_current(), hle_main_fiber);
  exc_in_exception = 0;
  exc_frame_fiber = nullptr;
}

TEST_F(Syscall, ThirtyThirdThreadFillsTheFiberTable) {
  fiber_mode();
  install_kernel();
  ctx.write32(0x114u, 40 * TCB_BYTES);
  for (u32 k = 0; k < 40; ++k) make_tcb(k, TCB_STATUS_IN_USE, 0, 0);
  ctx.write32(kHolder, tcb_at(0));
  for (u32 i = 0; i < HLE_FIBER_SLOTS; ++i) hle_fiber_alloc()->tcb = 0x10u + i;
  ctx.gpr[4] = 3;
  ctx.gpr[5] = tcb_at(1);
  ctx.gpr[31] = kAReturn;
  EXPECT_EXIT(hle_syscall(&ctx), ::testing::ExitedWithCode(1), "BIOS thread fiber table full");
}

}  // namespace
