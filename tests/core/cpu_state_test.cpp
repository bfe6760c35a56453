/*
 * Pins down the CPU record: its byte layout, its contents after preparation, the reseeding of its
 * timing fields and the block key that the profiler samples. Each test but the layout one prepares
 * a record on its own stack, which also makes it the current context. The timing test then runs
 * the clock's context reset on it twice, because a restored record is spared only once.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "core/aot_abi.h"
#include "core/bus.h"
#include "core/clock.h"
#include "core/cpu_state.h"
#include "diag/cycle_profile.h"
#include "diag/diag.h"

namespace {

TEST(CpuState, LayoutIsTheBinaryInterface) {
  EXPECT_EQ(sizeof(cpu_state), 632u);
  EXPECT_EQ(offsetof(cpu_state, pc), 128u);
  EXPECT_EQ(offsetof(cpu_state, cop0), 140u);
  EXPECT_EQ(offsetof(cpu_state, read32), 528u);
  EXPECT_EQ(offsetof(cpu_state, absorb), 592u);
  EXPECT_EQ(offsetof(cpu_state, ld_which), 627u);
  EXPECT_EQ(offsetof(cpu_state, ld_absorb), 628u);
  EXPECT_EQ(CPU_SAVED_BYTES, 524u);
}

TEST(CpuState, PrepareGivesTheResetState) {
  cpu_state ctx;
  // Filling with a nonzero pattern first exposes any field that the preparation fails to set.
  std::memset(&ctx, 0x5A, sizeof(ctx));
  cpu_state_prepare(&ctx);

  EXPECT_EQ(ctx.pc, 0xBFC00000u);
  EXPECT_EQ(ctx.cop0[COP0_SR], 0x00400000u);
  EXPECT_EQ(ctx.ld_which, 32u);
  EXPECT_EQ(ctx.read_fudge, 0u);
  EXPECT_EQ(ctx.read32, &bus_read32);
  EXPECT_EQ(ctx.write32, &bus_write32);
  EXPECT_EQ(ctx.read16, &bus_read16);
  EXPECT_EQ(ctx.write16, &bus_write16);
  EXPECT_EQ(ctx.read8, &bus_read8);
  EXPECT_EQ(ctx.write8, &bus_write8);
  EXPECT_EQ(cpu_context_ptr, &ctx);

  // Every other byte is zero.
  cpu_state expect;
  // The comparison below covers padding too, so both records must be zeroed as a whole, not field
  // by field.
  std::memset(&expect, 0, sizeof(expect));
  expect.pc = ctx.pc;
  expect.cop0[COP0_SR] = ctx.cop0[COP0_SR];
  expect.ld_which = 32;
  expect.read32 = ctx.read32;
  expect.write32 = ctx.write32;
  expect.read16 = ctx.read16;
  expect.write16 = ctx.write16;
  expect.read8 = ctx.read8;
  expect.write8 = ctx.write8;
  EXPECT_EQ(std::memcmp(&ctx, &expect, sizeof(ctx)), 0);
}

TEST(CpuState, ContextResetSeedsTimingFieldsUnlessRestored) {
  cpu_state ctx;
  cpu_state_prepare(&ctx);
  ctx.gpr[4] = 0x1234;
  ctx.absorb[7] = 3;
  ctx.read_fudge = 5;
  ctx.ld_which = 9;
  ctx.ld_absorb = 4;
  clock_reset();
  // Set after clock_reset, so that the ready cycles below are seeded from 5000.
  clock_cycles = 5000;

  // One-shot flag: the first reset consumes it and keeps the fields, the second reseeds them.
  cpu_timing_restored = 1;
  clock_reset_for_context(&ctx);
  EXPECT_EQ(ctx.ld_which, 9u) << "restored timing fields are kept once";
  EXPECT_EQ(cpu_timing_restored, 0);

  clock_reset_for_context(&ctx);
  EXPECT_EQ(ctx.hilo_ready_cycle, 5000u);
  EXPECT_EQ(ctx.gte_ready_cycle, 5000u);
  EXPECT_EQ(ctx.absorb[7], 0u);
  EXPECT_EQ(ctx.absorb_which, 0u);
  // Differs from the 0 that cpu_state_prepare leaves.
  EXPECT_EQ(ctx.read_fudge, 32u);
  EXPECT_EQ(ctx.ld_which, 32u);
  EXPECT_EQ(ctx.ld_absorb, 0u);
  EXPECT_EQ(ctx.gpr[4], 0x1234u) << "registers are not timing fields";
  EXPECT_EQ(sched_last_cycle, 5000u);
  EXPECT_EQ(clock_next_event, 0u);
}

// The block key set through its setter is what the samplers see once the
// CPU record is registered.
TEST(CpuState, BlockKeySetterFeedsTheCycleProfile) {
  cpu_state ctx;
  cpu_state_prepare(&ctx);
  gcp_clear();
  for (const u32 key : {0x80041000u, 0x1FC00084u, 0u}) {
    exec_set_current_block_key(key);
    EXPECT_EQ(exec_current_block_key, key);
    gcp_sample(100, 1);
    gcp_record r{};
    // The newest sample sits at total - 1; a key of 0 must be recorded like any other.
    ASSERT_EQ(gcp_read(gcp_total() - 1, &r), 1);
    EXPECT_EQ(r.fn, key);
  }
  gcp_clear();
}

}  // namespace
