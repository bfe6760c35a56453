// Guest threads: TCB validity, the current-TCB accessors, the context round
// trip, the sentinel reports, the fiber table, the stack size switch and the
// thread fiber's end.
#include "core/guest_threads.h"

#include "sched_fixture.h"

namespace {

using GuestThreads = SchedFixture;

// A TCB address counts as valid when its distance from the table base is a whole multiple of
// TCB_BYTES and lies inside the table. The guest word at 0x110 holds the base and the one at 0x114
// the table's size in bytes. With the base at 0x80001000 and 0xC0 bytes per TCB, tcb_at(3) is
// 0x80001240 and passes, while tcb_at(4) is 0x80001300, the first address past the end.
TEST_F(GuestThreads, ValidityTable) {
  install_kernel();
  struct row {
    u32 tcb;
    bool valid;
  } rows[] = {
      {tcb_at(0), true},       {tcb_at(1), true},         {tcb_at(3), true},
      {tcb_at(4), false},      {tcb_at(1) + 1, false},    {tcb_at(1) - 4, false},
      {kTcbBase - TCB_BYTES, false},  // below the base: the difference is huge
      {0, false},
  };
  for (const row& r : rows) EXPECT_EQ(hle_tcb_valid(&ctx, r.tcb), r.valid) << std::hex << r.tcb;
  // No table: nothing is valid.
  ctx.write32(0x114u, 0);
  EXPECT_FALSE(hle_tcb_valid(&ctx, tcb_at(0)));
  ctx.write32(0x114u, kTcbCount * TCB_BYTES);
  ctx.write32(0x110u, 0);
  EXPECT_FALSE(hle_tcb_valid(&ctx, tcb_at(0)));
}

TEST_F(GuestThreads, CurrentTcbThroughTheHolderWord) {
  EXPECT_EQ(hle_current_tcb(&ctx), 0u);  // word at 0x108 is 0
  // The holder pointer at 0x108 is still 0, so the setter has to drop the write; following the
  // pointer would overwrite RAM word 0, which the next line checks.
  hle_set_current_tcb(&ctx, tcb_at(1));   // nowhere to write: nothing
  EXPECT_EQ(guest_peek_ram32(0), 0u);
  install_kernel();
  hle_set_current_tcb(&ctx, tcb_at(2));
  EXPECT_EQ(guest_peek_ram32(kHolder & 0x7FFFFFu), tcb_at(2));
  EXPECT_EQ(hle_current_tcb(&ctx), tcb_at(2));
  EXPECT_EQ(hle_current_tcb(), tcb_at(2));  // the registered record's view
  make_tcb(2, TCB_STATUS_IN_USE, 0x80010000u, 0);
  EXPECT_EQ(hle_tcb_status(&ctx, tcb_at(2)), TCB_STATUS_IN_USE);
  // Four bytes into a TCB is not the start of one, and the status reported for such an address is
  // 0.
  EXPECT_EQ(hle_tcb_status(&ctx, tcb_at(2) + 4), 0u);
  EXPECT_TRUE(cpu_resume_pc_valid(0x80010000u));
  // Neither 0 nor the exception sentinel, 0x80000048, is a place guest code can resume at.
  EXPECT_FALSE(cpu_resume_pc_valid(0));
  EXPECT_FALSE(cpu_resume_pc_valid(EXC_SENTINEL));
}

// Saves a context, wipes the live registers, restores it, and compares with a copy taken
// beforehand. The save pushes the status register's mode bits and the restore pops them, so SR
// comes back changed while the other compared registers must match.
TEST_F(GuestThreads, SaveRestoreRoundTrip) {
  install_kernel();
  // Each register gets its own value, r1 = 0x1007 and r29 = 0x1D007, so a swapped slot shows up.
  // r0 is left out because it is hard-wired to zero.
  for (u32 r = 1; r < 32; ++r) ctx.gpr[r] = 0x1000u * r + 7;
  ctx.hi = 0x4848u;
  ctx.lo = 0x5050u;
  ctx.cop0[COP0_SR] = 0x40000435u;  // bits 4-5 set, KU/IE bits 0-3 = 0101
  ctx.cop0[COP0_CAUSE] = 0x24u;
  ctx.cop0[COP0_EPC] = 0x80011000u;
  const cpu_state before = ctx;
  save_context_to_tcb(&ctx, tcb_at(1), 0x80023450u);
  EXPECT_EQ(ctx.read32(tcb_at(1) + TCB_RESUME_PC), 0x80023450u);
  // The low six bits of 0x435 are 11 0101. The push shifts them left by two and drops what leaves
  // the field, giving 01 0100, so 0x435 is stored as 0x414.
  EXPECT_EQ(ctx.read32(tcb_at(1) + TCB_SR), 0x40000414u);  // pushed
  EXPECT_EQ(ctx.read32(tcb_at(1) + TCB_GPR + 4 * 26), 0u);  // k0 not stored
  EXPECT_EQ(ctx.read32(tcb_at(1) + TCB_STATUS), 0u);        // kernel words untouched
  // Everything is cleared first, so a register the restore forgot would read 0 and not its old
  // value.
  for (u32 r = 1; r < 32; ++r) ctx.gpr[r] = 0;
  ctx.hi = ctx.lo = 0;
  ctx.cop0[COP0_SR] = 0;
  ctx.cop0[COP0_CAUSE] = 0;
  ctx.pc = 0x777u;
  EXPECT_EQ(restore_context_from_tcb(&ctx, tcb_at(1)), 0x80023450u);
  for (u32 r = 1; r < 32; ++r) {
    if (r == 26) continue;
    EXPECT_EQ(ctx.gpr[r], before.gpr[r]) << r;
  }
  EXPECT_EQ(ctx.gpr[26], 0x80023450u);  // k0 = the resume pc
  EXPECT_EQ(ctx.hi, before.hi);
  EXPECT_EQ(ctx.lo, before.lo);
  // Bit 10 of Cause is the hardware interrupt pending line, which follows the live interrupt
  // state, so it is masked out of the comparison.
  EXPECT_EQ(ctx.cop0[COP0_CAUSE] & ~0x400u, before.cop0[COP0_CAUSE]);
  // The pop shifts 01 0100 right by two to 00 0101. A hardware RFE would leave bits 4-5 as they
  // were and give 0x415; the restore clears them.
  EXPECT_EQ(ctx.cop0[COP0_SR], 0x40000405u);  // bits 0-3 kept, 4-5 cleared
  EXPECT_EQ(ctx.pc, 0x777u);                  // pc is the caller's business
  // The save and the restore each add one ring record, op 0 and then op 1, so the sequence number
  // ends at 2.
  ASSERT_EQ(thread_ctx_ring_seq, 2u);
  EXPECT_EQ(thread_ctx_ring[0].op, 0u);
  EXPECT_EQ(thread_ctx_ring[0].resume_pc, 0x80023450u);
  EXPECT_EQ(thread_ctx_ring[0].sp, before.gpr[29]);
  EXPECT_EQ(thread_ctx_ring[0].epc, 0x80011000u);
  EXPECT_EQ(thread_ctx_ring[1].op, 1u);
  EXPECT_EQ(thread_ctx_ring[1].seq, 1u);
}

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test, and the
// parent can then read the crash file the child wrote. The whole file is compared, so the second
// report has to replace the first, not follow it.
TEST_F(GuestThreads, SentinelResumePcIsFatalAtSaveAndRestore) {
  install_kernel();
  EXPECT_EXIT(save_context_to_tcb(&ctx, tcb_at(1), EXC_SENTINEL), ::testing::ExitedWithCode(1),
              "sentinel");
  EXPECT_EQ(read_file("psx_crash.txt"),
            "fatal: exception sentinel 0x80000048 persisted in TCB 0x800010C0 resume PC "
            "(save_context_to_tcb)\n");
  // The sentinel is planted straight into the TCB, since save_context_to_tcb exits before it would
  // let one through.
  make_tcb(2, TCB_STATUS_IN_USE, EXC_SENTINEL, 0);
  EXPECT_EXIT(restore_context_from_tcb(&ctx, tcb_at(2)), ::testing::ExitedWithCode(1),
              "restore_context_from_tcb");
  EXPECT_EQ(read_file("psx_crash.txt"),
            "fatal: exception sentinel 0x80000048 persisted in TCB 0x80001180 resume PC "
            "(restore_context_from_tcb)\n");
}

TEST_F(GuestThreads, FiberTableFindsAllocatesAndFillsUp) {
  hle_fiber_slot* first = hle_fiber_alloc();
  first->tcb = 0x111u;
  EXPECT_EQ(hle_fiber_find(0x111u), first);
  EXPECT_EQ(hle_fiber_find(0x222u), nullptr);
  // One slot is already taken, so the loop starts at 1 and uses up the rest. Slots are handed out
  // in order: the allocation with i = 31 gets key 0x101F and must sit in hle_fiber_slots[31].
  for (u32 i = 1; i < HLE_FIBER_SLOTS; ++i) hle_fiber_alloc()->tcb = 0x1000u + i;
  EXPECT_EQ(hle_fiber_find(0x1000u + 31), &hle_fiber_slots[31]);
  // A full table ends the process; callers never get a null slot back.
  EXPECT_EXIT(hle_fiber_alloc(), ::testing::ExitedWithCode(1), "BIOS thread fiber table full");
  EXPECT_EQ(read_file("psx_crash.txt"), "BIOS thread fiber table full\n");
}

// An unset or empty variable gives the default of 1024 KiB. Smaller requests are raised to a floor
// of 256, so "100" gives 256, while 257 is kept as it is, without rounding.
TEST_F(GuestThreads, FiberStackSizeSwitch) {
  struct row {
    const char* value;  // null = unset
    size_t kib;
  } rows[] = {{nullptr, 1024}, {"", 1024}, {"100", 256}, {"256", 256}, {"257", 257},
              {"4096", 4096}};
  for (const row& r : rows) {
    if (r.value)
      setenv("PSX_FIBER_STACK_KB", r.value, 1);
    else
      unsetenv("PSX_FIBER_STACK_KB");
    // The reset comes after the environment change and before the query, so that no row is
    // answered from the state of the row before.
    hle_threads_test_reset();
    EXPECT_EQ(hle_fiber_stack_bytes(), r.kib * 1024u) << (r.value ? r.value : "(unset)");
  }
  unsetenv("PSX_FIBER_STACK_KB");
}

TEST_F(GuestThreads, ConvertingTwiceReturnsTheSameFiber) {
  plat_fiber* f = psx_fiber_convert_thread();
  ASSERT_NE(f, nullptr);
  hle_main_fiber = f;  // so the reset undoes the conversion
  EXPECT_EQ(psx_fiber_convert_thread(), f);
  EXPECT_EQ(psx_fiber_current(), f);
  EXPECT_EQ(hle_fiber_current(), static_cast<void*>(f));
}

// A value of hle_fiber_current() taken before the thread becomes a fiber must still compare equal
// afterwards, or code that remembered it would take the same stack for another one.
TEST_F(GuestThreads, UnwindIdentityIsStableAcrossTheConversion) {
  void* before = hle_fiber_current();
  ASSERT_NE(before, nullptr);
  hle_main_fiber = psx_fiber_convert_thread();
  EXPECT_EQ(hle_fiber_current(), before);
}

// A thread fiber whose run ends with nowhere to go back to.
void stop_fn(cpu_state* c) { c->pc = 0; }

// The TCB resumes at 0x80010000, which the dispatch table lists by its physical address 0x10000,
// so the fiber runs stop_fn. That sets pc to 0 and the run ends with no fiber to switch to.
TEST_F(GuestThreads, ThreadFiberReturningWithNoTargetIsFatal) {
  install_kernel();
  make_tcb(1, TCB_STATUS_IN_USE, 0x80010000u, 0);
  static const bios_dispatch_entry rows[] = {{0x10000u, 0, stop_fn}};
  bios_dispatch_set_table(rows, 1);
  bios_backend_select(&bios_builtin_backend);
  hle_fiber_slot* s = hle_fiber_alloc();
  s->tcb = tcb_at(1);
  s->ctx = &ctx;
  EXPECT_EXIT(thread_fiber_entry(s), ::testing::ExitedWithCode(1),
              "BIOS thread fiber returned with no scheduler target");
  EXPECT_EQ(read_file("psx_crash.txt"), "BIOS thread fiber returned with no scheduler target\n");
}

// No dispatch table is installed here: the sentinel has to be caught while the context is
// restored, before any guest code is looked up.
TEST_F(GuestThreads, ThreadFiberEntryWithSentinelPcIsFatal) {
  install_kernel();
  make_tcb(1, TCB_STATUS_IN_USE, EXC_SENTINEL, 0);
  hle_fiber_slot* s = hle_fiber_alloc();
  s->tcb = tcb_at(1);
  s->ctx = &ctx;
  EXPECT_EXIT(thread_fiber_entry(s), ::testing::ExitedWithCode(1), "sentinel");
}

}  // namespace
