// Interrupt state: save points, host-call depth, resets, the ring dump, the
// next-event query and the video timing.
#include "core/irq_state.h"

#include <gtest/gtest.h>

#include <string>

#include "bios_fixture.h"
#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "devices/timers.h"
#include "core/mod_hook_port.h"
#include "modrt/mod_hooks.h"

namespace {

// The tests write the interrupt globals directly, then call the queries and resets and check what
// comes back or stays behind. SetUp starts from a reset guest and installs the mod hook port,
// through which the core can learn that a hook is running. That hook state lives outside the
// fixture object, so TearDown has to clear it by hand.
class IrqState : public ::testing::Test {
 protected:
  void SetUp() override {
    guest_fixture_reset(&ctx);
    core_set_mod_port(mod_hooks_core_port());  // as app_install_ports() does
  }
  void TearDown() override {
    // One test leaves a context marked as running that points at its own ctx. Restoring an
    // all-zero context keeps later tests from seeing a hook in progress or a pointer to a
    // destroyed fixture.
    mod_hook_context none{};
    mod_hook_context_restore(&none);
  }
  cpu_state ctx;
};

TEST_F(IrqState, SavePointRules) {
  struct save_case {
    u32 site;
    u32 latch;
    u32 pc;
    i32 depth;
    i32 expected;
  };
  // Only pc is passed to the query; site, latch and depth reach it through globals. In the third
  // row 0x80010000 & 0x1FFFFFFF is 0x00010000, which equals the latch, so the segment bits do not
  // matter.
  const save_case cases[] = {
      {0, 0, 0x80010002u, 0, 1},            // block exit: whatever pc is
      {2, 0x80010000u, 0x80010000u, 0, 1},  // slow-path site with matching latch
      {2, 0x00010000u, 0x80010000u, 0, 1},  // low 29 bits compared
      {2, 0, 0x80010000u, 0, 0},            // no latch
      {2, 0x80010004u, 0x80010000u, 0, 0},  // other pc
      {5, 0x80010000u, 0x80010000u, 0, 0},  // the interpreter's site
      {6, 0x80010000u, 0x80010000u, 0, 1},
      {7, 0x80010000u, 0x80010000u, 0, 0},  // precise slice
      {2, 0x80010000u, 0x80010000u, 2, 0},  // nested dispatch
      {2, 0x80010002u, 0x80010002u, 0, 0},  // misaligned
  };
  for (const auto& c : cases) {
    cpu_irq_check_site = c.site;
    cpu_irq_check_pc = c.latch;
    bios_dispatch_depth = c.depth;
    EXPECT_EQ(cpu_save_point_ok(c.pc), c.expected) << c.site << " " << std::hex << c.pc;
  }
  // The last row left a misaligned latch behind, so a passing state is set up again before the
  // variant that takes no pc is tried.
  cpu_irq_check_site = 2;
  cpu_irq_check_pc = 0x80010000u;
  bios_dispatch_depth = 0;
  EXPECT_EQ(cpu_save_point_ok_latched(), 1);
  // The latch, site and depth still match here, so the refusal comes from the exception flag
  // alone.
  exc_in_exception = 1;
  EXPECT_EQ(cpu_save_point_ok(0x80010000u), 0);
}

TEST_F(IrqState, NoSavePointDuringHostCallsOrModHooks) {
  // Site 0 accepts any pc without a latch, so each 0 below can come only from the open host call
  // or the running hook.
  cpu_irq_check_site = 0;
  cpu_host_call_enter();
  EXPECT_EQ(cpu_save_point_ok(0x80010000u), 0);
  EXPECT_EQ(cpu_host_call_leave(), 0u);
  EXPECT_EQ(cpu_save_point_ok(0x80010000u), 1);
  mod_hook_context running{1, 0, &ctx, 0, 0};
  mod_hook_context_restore(&running);
  EXPECT_EQ(cpu_save_point_ok(0x80010000u), 0);
}

TEST_F(IrqState, HostCallDepth) {
  // Leaving with no call open stays at 0 instead of wrapping to 0xFFFFFFFF. Otherwise leave
  // returns the depth that remains: two enters and one leave give 1.
  EXPECT_EQ(cpu_host_call_leave(), 0u);
  EXPECT_EQ(cpu_host_call_depth(), 0u);
  cpu_host_call_enter();
  cpu_host_call_enter();
  EXPECT_EQ(cpu_host_call_leave(), 1u);
  cpu_set_host_call_depth(5);
  EXPECT_EQ(cpu_host_call_depth(), 5u);
  cpu_host_call_reset();
  EXPECT_EQ(cpu_host_call_depth(), 0u);
}

TEST_F(IrqState, HintPc) {
  // A misaligned pc followed by 0 leaves no resume pc, while an aligned one sets both the resume
  // pc and the check pc. The reset also puts the check cycle at all ones, a count the clock does
  // not reach in practice.
  cpu_set_hint_pc(0x80010002u);
  cpu_set_hint_pc(0);
  EXPECT_EQ(irq_resume_pc_get(), 0u);
  cpu_set_hint_pc(0x80010000u);
  EXPECT_EQ(irq_resume_pc_get(), 0x80010000u);
  EXPECT_EQ(irq_chk_pc_get(), 0x80010000u);
  cpu_hint_reset();
  EXPECT_EQ(irq_resume_pc_get(), 0u);
  EXPECT_EQ(irq_chk_cycle_get(), ~0ull);
}

TEST_F(IrqState, VideoStandardSwitchesOncePerChange) {
  EXPECT_EQ(video_timing.vblank_cycles, 564480u);
  // The setter returns 1 only when the standard really changes, and the change counter follows the
  // same rule.
  EXPECT_EQ(cpu_set_video_standard(0), 0);
  EXPECT_EQ(cpu_set_video_standard(1), 1);
  // The frame length divided by its lines, rounded down, gives the line length: 677376 / 314 is
  // 2157, and 564480 / 263 is 2146 for the other standard.
  EXPECT_EQ(video_timing.vblank_cycles, 677376u);
  EXPECT_EQ(video_timing.hblank_cycles, 2157u);
  EXPECT_EQ(video_timing.lines_per_frame, 314u);
  EXPECT_EQ(cpu_is_pal(), 1);
  // With PAL already on, 7 counts as no change: the counter stays at 1 and PAL stays on, as the
  // successful switch back to 0 shows.
  EXPECT_EQ(cpu_set_video_standard(7), 0);
  EXPECT_EQ(cpu_video_standard_changes(), 1u);
  EXPECT_EQ(cpu_set_video_standard(0), 1);
  EXPECT_EQ(video_timing.vblank_cycles, 564480u);
  EXPECT_EQ(video_timing.hblank_cycles, 2146u);
  EXPECT_EQ(video_timing.lines_per_frame, 263u);
  EXPECT_EQ(cpu_video_standard_changes(), 2u);
}

TEST_F(IrqState, NextEventQuery) {
  irq_mask = 0;
  EXPECT_EQ(sched_cycles_to_next_event(), 0xFFFFFFFFu);
  irq_mask = 1;
  vblank_cycle_accum = 1000;
  EXPECT_EQ(sched_cycles_to_next_event(), 564480u - 1000u);
  cpu_set_video_standard(1);
  EXPECT_EQ(sched_cycles_to_next_event(), 677376u - 1000u);
  // 700000 is already past the 677376-cycle frame, so the answer is clamped to 0; a plain unsigned
  // subtraction would wrap to a huge wait.
  vblank_cycle_accum = 700000;
  EXPECT_EQ(sched_cycles_to_next_event(), 0u);
  vblank_cycle_accum = 0;
}

TEST_F(IrqState, RingDumpPrintsTheNewestVblankEntry) {
  testing::internal::CaptureStderr();
  cpu_irqctx_ring_dump("empty");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  irq_context_ring[0] = {};
  irq_context_ring[0].seq = 0;
  irq_context_ring[0].vblank = 1;
  irq_context_ring[0].real_epc = 0x80010000u;
  irq_context_ring[1] = {};
  irq_context_ring[1].seq = 1;
  irq_context_ring[1].vblank = 0;
  // The sequence word counts the entries written, so 2 makes entry 1 the newest. That entry is not
  // a VBlank, and the dump has to step back to entry 0.
  irq_context_ring_seq = 2;
  testing::internal::CaptureStderr();
  cpu_irqctx_ring_dump(nullptr);
  const std::string out = testing::internal::GetCapturedStderr();
  // rfind with position 0 is a prefix test, so whatever follows the epc field may vary. The null
  // label is printed as a question mark.
  EXPECT_EQ(out.rfind("tarnwick: rb irqctx ? vb seq=0 cyc=0 restored=0 same_thr=0 reason=0 "
                      "exit_pc=00000000 epc=80010000 ",
                      0),
            0u)
      << out;
}

TEST_F(IrqState, BootResetAndAfterLoadReset) {
  // Nonzero start values make both outcomes visible: a word that reads 0 afterwards was cleared,
  // and one that keeps its number was left alone.
  irq_status = 5;
  irq_mask = 7;
  irq_defer_until = 99;
  exc_in_exception = 1;
  exc_nesting = 1;
  bios_dispatch_depth = 3;
  irq_switch_pending = 1;
  cpu_irq_check_pc = 0x80010000u;
  lockstep_capture_suspended = 2;
  cpu_irq_state_reset_after_load();
  EXPECT_EQ(irq_status, 5u);  // the loaded state supplies these
  EXPECT_EQ(irq_mask, 7u);
  EXPECT_EQ(bios_dispatch_depth, 3);
  EXPECT_EQ(irq_defer_until, 0u);
  EXPECT_EQ(exc_in_exception, 0);
  EXPECT_EQ(irq_switch_pending, 0);
  EXPECT_EQ(cpu_resume_latch(), 0u);
  EXPECT_EQ(lockstep_capture_suspended, 0);
  EXPECT_EQ(irq_chk_cycle_get(), ~0ull);

  // The second half covers the boot reset, which also clears the exception counter. The exception
  // flag and the deferral are set again because the first reset already cleared them.
  vblank_cycle_accum = 10;
  vblank_last_sio_cycle = 1234;
  exc_in_exception = 1;
  irq_defer_until = 99;
  exception_entries = 4;
  cpu_irq_state_reset();
  EXPECT_EQ(exc_in_exception, 0);
  EXPECT_EQ(irq_defer_until, 0u);
  EXPECT_EQ(exception_entries, 0u);
  // The interrupt words are the bus's, the depth the BIOS dispatcher's and
  // the pacing the VBlank module's: each of those resets its own.
  EXPECT_EQ(irq_status, 5u);
  EXPECT_EQ(irq_mask, 7u);
  EXPECT_EQ(bios_dispatch_depth, 3);
  EXPECT_EQ(vblank_cycle_accum, 10u);
  EXPECT_EQ(vblank_last_sio_cycle, 1234u);
}

TEST_F(IrqState, StatisticsSkipNullOutputs) {
  irq_total_checks = 4;
  // The cooldown is reported as the distance from now to the deferral end, here 100 cycles, not as
  // an absolute time.
  irq_defer_until = clock_now() + 100;
  exception_entries = 2;
  u64 checks = 0, entries = 0;
  i32 cooldown = 0;
  cpu_irq_stats(&checks, nullptr, nullptr, &cooldown, &entries, nullptr);
  EXPECT_EQ(checks, 4u);
  EXPECT_EQ(cooldown, 100);
  EXPECT_EQ(entries, 2u);
  // Starting from 9 proves that the 0 was written by the call and is not just the initial value.
  u64 taken = 9;
  cpu_irq_gate_stats(nullptr, &taken, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(taken, 0u);
  u64 calls = 9;
  cpu_irq_delivery_counters(&calls, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(calls, 0u);
  EXPECT_EQ(cpu_in_exception(), 0);
}

TEST_F(IrqState, PacingDigestFoldsItsBytes) {
  const u64 basis = 0xCBF29CE484222325ull;
  vblank_cycle_accum = 0;
  vblank_last_sio_cycle = 0;
  exc_in_exception = 0;
  u64 h = basis;
  // This is the FNV-1a step, xor then multiply by the 64-bit prime, over thirteen zero bytes. Xor
  // with 0 changes nothing, but each multiply still does, so the number of bytes folded matters.
  for (int i = 0; i < 13; ++i) h = (h ^ 0) * 0x100000001B3ull;
  EXPECT_EQ(cpu_irq_pacing_digest(basis), h);
  // One differing byte must change the result, since multiplying by an odd prime modulo 2^64 maps
  // different values to different values.
  exc_in_exception = 1;
  EXPECT_NE(cpu_irq_pacing_digest(basis), h);
  u32 acc = 1;
  u8 in = 0;
  cpu_irq_pacing_state(&acc, &in);
  EXPECT_EQ(acc, 0u);
  EXPECT_EQ(in, 1);
  exc_in_exception = 0;
}

}  // namespace
