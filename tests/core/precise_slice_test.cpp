// Precise event slices: the entry test against the next event (margin,
// always, force), the switches, one interrupt per slice and the end reasons.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bios_fixture.h"
#include "core/aot_abi.h"
#include "core/bus_io.h"
#include "core/code_valid.h"
#include "core/dispatch_slow.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/precise_slice.h"
#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "devices/timers.h"

namespace {

u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
u32 j_to(u32 target) { return (2u << 26) | ((target >> 2) & 0x3FFFFFFu); }
constexpr u32 kNop = 0;
// Inside the game's compiled range, on a clean page, no table row: not
// dispatchable. kOut lies outside the range: dispatchable.
constexpr u32 kSeg = 0x800D0000u;
constexpr u32 kOut = 0x80190000u;

class PreciseSlice : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    unsetenv("PSX_PRECISE_SLICE");
    unsetenv("PSX_PRECISE_ALWAYS");
    unsetenv("PSX_PRECISE_MARGIN");
    guest_fixture_reset(&ctx);
    interp_test_reset();
    dispatch_slow_test_reset();
    precise_slice_test_reset();
    icache_active = 0;
    overlay_region_floor = 0x200000u;  // the segment's pages do not need interpretation
    exec_precise_slice_enabled = 1;
    irq_status = 0;
    irq_mask = 0;
    irq_defer_until = 0;
  }
  void TearDown() override {
    overlay_region_floor = 0x98000u;
    irq_defer_until = 0;
    irq_status = irq_mask = 0;
    unsetenv("PSX_PRECISE_ALWAYS");
    unsetenv("PSX_PRECISE_MARGIN");
    precise_slice_test_reset();
  }
  void put(u32 pc, std::initializer_list<u32> words) {
    u32 a = pc & 0x1FFFFFFFu;
    for (u32 w : words) {
      guest_poke32(a, w);
      a += 4;
    }
  }
  // Only the VBlank is enabled, due in `cycles`.
  void next_event_in(u32 cycles) {
    irq_mask = 1;
    vblank_cycle_accum = video_timing.vblank_cycles - cycles;
  }
  // Three additions to r2, then a jump out of the compiled range.
  void straight_segment() {
    put(kSeg, {i_type(0x09, 2, 2, 1), i_type(0x09, 2, 2, 1), i_type(0x09, 2, 2, 1), j_to(kOut), kNop});
  }
};

struct entry_case {
  const char* name;
  u32 n;               // segment length
  const char* margin;  // PSX_PRECISE_MARGIN, null = unset
  const char* always;  // PSX_PRECISE_ALWAYS, null = unset
  u32 force;
  i32 expect;
};

TEST_F(PreciseSlice, EntryTestAgainstTheNextEvent) {
  const entry_case cases[] = {
      {"12 instructions, event in 10", 12, nullptr, nullptr, 0, 1},
      {"8 instructions, event in 10", 8, nullptr, nullptr, 0, 0},
      {"10 instructions, event in 10", 10, nullptr, nullptr, 0, 1},
      {"8 with margin 2", 8, "2", nullptr, 0, 1},
      {"8 with margin 1", 8, "1", nullptr, 0, 0},
      {"margin -5 counts as 0", 8, "-5", nullptr, 0, 0},
      {"margin not a number counts as 0", 8, "x5", nullptr, 0, 0},
      {"always", 8, nullptr, "1", 0, 1},
      {"always off with 0", 8, nullptr, "0", 0, 0},
      {"force", 8, nullptr, nullptr, 1, 1},
      {"huge margin does not wrap", 0xFFFFFFF0u, "100", nullptr, 0, 1},
  };
  for (const entry_case& c : cases) {
    SetUp();
    if (c.margin) setenv("PSX_PRECISE_MARGIN", c.margin, 1);
    if (c.always) setenv("PSX_PRECISE_ALWAYS", c.always, 1);
    straight_segment();
    next_event_in(10);
    ASSERT_EQ(sched_cycles_to_next_event(), 10u) << c.name;
    ctx.gpr[2] = 0;
    ctx.pc = 0x1234u;
    EXPECT_EQ(precise_slice(&ctx, kSeg, c.n, c.force), c.expect) << c.name;
    if (c.expect) {
      EXPECT_EQ(ctx.gpr[2], 3u) << c.name;
      EXPECT_EQ(ctx.pc, kOut) << c.name;
      EXPECT_EQ(precise_slice_stats.slices, 1u) << c.name;
      EXPECT_EQ(precise_slice_stats.end_reason, SLICE_END_DISPATCHABLE) << c.name;
      EXPECT_EQ(precise_slice_stats.entry_pc, kSeg) << c.name;
      EXPECT_EQ(precise_slice_stats.entry_word, i_type(0x09, 2, 2, 1)) << c.name;
      EXPECT_EQ(precise_slice_stats.exit_pc, kOut) << c.name;
      EXPECT_EQ(precise_slice_stats.exit_in_range, 0u) << c.name;
      EXPECT_EQ(precise_slice_stats.exit_dispatchable, 1u) << c.name;
      EXPECT_EQ(exec_dispatch_count, 5u) << c.name;  // four steps and the delay slot
    } else {
      EXPECT_EQ(ctx.gpr[2], 0u) << c.name;
      EXPECT_EQ(ctx.pc, 0x1234u) << c.name;
      EXPECT_EQ(precise_slice_stats.slices, 0u) << c.name;
    }
    EXPECT_EQ(precise_slice_active, 0) << c.name;
    EXPECT_EQ(dispatch_slow_active, 0) << c.name;
    TearDown();
  }
}

TEST_F(PreciseSlice, OffOrInsideAnExceptionChangesNothing) {
  straight_segment();
  next_event_in(1);
  ctx.pc = 0x1234u;
  exec_precise_slice_enabled = 0;
  EXPECT_EQ(precise_slice(&ctx, kSeg, 12, 1), 0);
  exec_precise_slice_enabled = 1;
  exc_in_exception = 1;
  EXPECT_EQ(precise_slice(&ctx, kSeg, 12, 1), 0);
  exc_in_exception = 0;
  precise_slice_active = 1;  // slices do not nest
  EXPECT_EQ(precise_slice(&ctx, kSeg, 12, 1), 0);
  precise_slice_active = 0;
  EXPECT_EQ(ctx.pc, 0x1234u);
  EXPECT_EQ(ctx.gpr[2], 0u);
  EXPECT_EQ(precise_slice_stats.slices, 0u);
}

TEST_F(PreciseSlice, InitReadsTheSwitch) {
  const struct {
    const char* value;
    i32 on;
  } cases[] = {{nullptr, 0}, {"1", 1}, {"10", 1}, {"0", 0}, {"yes", 0}, {"", 0}};
  for (const auto& c : cases) {
    if (c.value)
      setenv("PSX_PRECISE_SLICE", c.value, 1);
    else
      unsetenv("PSX_PRECISE_SLICE");
    precise_slice_init();
    EXPECT_EQ(exec_precise_slice_enabled, c.on) << (c.value ? c.value : "unset");
  }
  unsetenv("PSX_PRECISE_SLICE");
}

TEST_F(PreciseSlice, OneInterruptPerSliceThenEveryPcIsTestedForDispatch) {
  // A pending, enabled VBlank that the service defers: the interrupt stays
  // deliverable after every instruction.
  irq_status = 1;
  irq_mask = 1;
  ctx.cop0[COP0_SR] = 0x401u;
  irq_defer_until = ~0ull >> 1;
  // Straight-line code running into a dirty page: after the interrupt the
  // first dispatchable pc ends the slice even without a control transfer.
  bus_mark_dirty(0xD1000u, 0x1000u);
  put(0x800D0FF8u, {i_type(0x09, 2, 2, 1), i_type(0x09, 2, 2, 1), i_type(0x09, 2, 2, 1)});
  const u64 services = svc_calls;
  EXPECT_EQ(precise_slice(&ctx, 0x800D0FF8u, 2, 0), 1);
  EXPECT_EQ(svc_calls - services, 1u);  // taken once, never checked again
  EXPECT_EQ(precise_slice_stats.interrupts, 1u);
  EXPECT_EQ(precise_slice_stats.irq_pc, 0x800D0FF8u);
  EXPECT_EQ(precise_slice_stats.irq_istat, 1u);
  EXPECT_EQ(precise_slice_stats.irq_sr, 0x401u);
  EXPECT_EQ(precise_slice_stats.entry_deliverable, 1u);
  EXPECT_EQ(ctx.gpr[2], 2u);
  EXPECT_EQ(ctx.pc, 0x800D1000u);
  EXPECT_EQ(precise_slice_stats.end_reason, SLICE_END_DISPATCHABLE);
  EXPECT_EQ(precise_slice_stats.exit_needs_interp, 1u);
  EXPECT_EQ(precise_slice_stats.exit_flag, 1u);
  EXPECT_EQ(cpu_irq_check_pc, 0u);
  EXPECT_EQ(cpu_irq_check_site, 0u);
  EXPECT_EQ(exec_irq_check_stamp, 0u);  // stamped when the service ran, before any step
}

TEST_F(PreciseSlice, WithoutAnInterruptStraightLineFlowIsNotTested) {
  bus_mark_dirty(0xD1000u, 0x1000u);
  put(0x800D0FF8u, {i_type(0x09, 2, 2, 1), i_type(0x09, 2, 2, 1), i_type(0x09, 2, 2, 1),
                    j_to(kOut), kNop});
  EXPECT_EQ(precise_slice(&ctx, 0x800D0FF8u, 2, 1), 1);
  EXPECT_EQ(ctx.gpr[2], 3u);  // ran on into the dirty page up to the jump
  EXPECT_EQ(ctx.pc, kOut);
  EXPECT_EQ(precise_slice_stats.interrupts, 0u);
  EXPECT_EQ(precise_slice_stats.iterations, 3u);
}

TEST_F(PreciseSlice, EndReasons) {
  // An endless loop inside the compiled range hits the iteration limit.
  put(kSeg, {0x1000FFFFu, kNop});  // b . ; nop
  EXPECT_EQ(precise_slice(&ctx, kSeg, 2, 1), 1);
  EXPECT_EQ(precise_slice_stats.end_reason, SLICE_END_LIMIT);
  EXPECT_EQ(precise_slice_stats.iterations, PRECISE_SLICE_MAX_ITERATIONS);
  EXPECT_EQ(ctx.pc, kSeg);
  // A refused word ends the slice at the pc reached, the flag cleared.
  put(kSeg + 0x100u, {i_type(0x09, 2, 2, 1), 0xFFFFFFFFu});
  EXPECT_EQ(precise_slice(&ctx, kSeg + 0x100u, 2, 1), 1);
  EXPECT_EQ(precise_slice_stats.end_reason, SLICE_END_REFUSAL);
  EXPECT_EQ(interp_refusal.flag, 0);
  EXPECT_EQ(interp_refusal.pc, kSeg + 0x104u);
  EXPECT_EQ(ctx.pc, kSeg + 0x104u);
  EXPECT_EQ(precise_slice_stats.slices, 2u);
  EXPECT_EQ(precise_slice_active, 0);
}

}  // namespace
