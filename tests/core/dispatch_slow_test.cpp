// The dispatch slow path and span runs: recursion guard, interpretable test,
// the instruction guard, refusals, the exception sentinel, low entries, the
// exit to a valid game row, and span outcomes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bios_fixture.h"
#include "core/code_valid.h"
#include "core/dispatch_slow.h"
#include "core/game_dispatch.h"
#include "platform/hash.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/irq_service.h"

namespace {

u32 i_type(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFFu); }
constexpr u32 kNop = 0;
constexpr u32 kHigh = 0x80100000u;  // above overlay_region_floor: interpreted

class DispatchSlow : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    interp_test_reset();
    dispatch_slow_test_reset();
    unsetenv("PSX_RECURSION_LIMIT");
  }
  void TearDown() override {
    game_dispatch_set_table(nullptr);
    bios_dispatch_depth = 0;
  }
  void put(u32 pc, std::initializer_list<u32> words) {
    u32 a = pc & 0x1FFFFFFFu;
    for (u32 w : words) {
      guest_poke32(a, w);
      a += 4;
    }
  }
};

struct guard_case {
  const char* value;  // null = unset
  i32 depth_ok;
  i32 depth_trips;
};

TEST_F(DispatchSlow, RecursionGuardTripsAboveTheLimit) {
  const guard_case cases[] = {{nullptr, 256, 257}, {"", 256, 257}, {"8", 32, 33}, {"1000", 1000, 1001}};
  for (const guard_case& c : cases) {
    SetUp();
    if (c.value) setenv("PSX_RECURSION_LIMIT", c.value, 1);
    dispatch_slow_test_reset();
    bios_dispatch_depth = c.depth_ok;
    EXPECT_EQ(dispatch_slow_path(&ctx, 0x80050000u, 0), 0) << (c.value ? c.value : "unset");
    EXPECT_EXIT(
        {
          bios_dispatch_depth = c.depth_trips;
          dispatch_slow_path(&ctx, 0x80050000u, 0);
        },
        ::testing::ExitedWithCode(1), "")
        << (c.value ? c.value : "unset");
    unsetenv("PSX_RECURSION_LIMIT");
  }
}

TEST_F(DispatchSlow, EndlessLoopYieldsAtTheInstructionGuard) {
  put(kHigh, {0x1000FFFFu, kNop});  // b . ; nop
  EXPECT_EQ(dispatch_slow_path(&ctx, kHigh, 0), 1);
  EXPECT_EQ(ctx.pc, kHigh);
  EXPECT_STREQ(dispatch_slow_refusal.message, "instruction guard");
  EXPECT_EQ(dispatch_slow_refusal.pc, kHigh);
  EXPECT_EQ(dispatch_slow_refusal.word, 0x1000FFFFu);
  EXPECT_EQ(dispatch_slow_refusal.instructions, DISPATCH_INSN_GUARD);
  EXPECT_EQ(dispatch_guard_yields, 1u);
  EXPECT_EQ(exec_dispatch_count, 2u * DISPATCH_INSN_GUARD);  // steps and their delay slots
  EXPECT_EQ(exec_slow_dispatch_count, 1u);
  EXPECT_EQ(dispatch_last_exit_pc, kHigh);
}

TEST_F(DispatchSlow, WhatIsNotCodeIsDeclined) {
  // 0xFFFFFFFF at a clean page above the floor: refused at the first word.
  put(kHigh, {0xFFFFFFFFu});
  EXPECT_EQ(dispatch_slow_path(&ctx, kHigh, 0), 0);
  EXPECT_EQ(bus_dirty_bitmap[(kHigh & 0x1FFFFFFFu) >> 17] & (1u << (((kHigh & 0x1FFFFFFFu) >> 12) & 31)),
            0u);
  // Clean RAM between text_image_lo and the floor, outside the game range.
  put(0x80050000u, {kNop});
  EXPECT_EQ(dispatch_slow_path(&ctx, 0x80050000u, 0), 0);
  // Past the active RAM size.
  EXPECT_EQ(dispatch_slow_path(&ctx, 0x80300000u, 0), 0);
  EXPECT_EQ(exec_dispatch_count, 0u);
  EXPECT_EQ(dispatch_slow_active, 0);
  EXPECT_EQ(exec_phase_code, 0);
}

TEST_F(DispatchSlow, DecodableWordAboveTheFloorIsInterpreted) {
  // A clean page at or above the floor holding code: interpreted.
  put(kHigh, {i_type(0x09, 0, 2, 5), 0x03E00008u /* jr ra */, kNop});
  ctx.gpr[31] = 0;
  EXPECT_EQ(dispatch_slow_path(&ctx, kHigh, 0), 1);
  EXPECT_EQ(ctx.gpr[2], 5u);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(dispatch_pc0_exits, 1u);
  EXPECT_EQ(dispatch_pc0_first.entry_pc, kHigh);
}

TEST_F(DispatchSlow, RefusalAfterTheFirstInstructionStopsWithPcZero) {
  put(kHigh, {kNop, 0xFC000000u});  // primary opcode 0x3F
  EXPECT_EQ(dispatch_slow_path(&ctx, kHigh, 0), 1);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(dispatch_slow_refusal.count, 1u);
  EXPECT_EQ(dispatch_slow_refusal.entry_pc, kHigh);
  EXPECT_EQ(dispatch_slow_refusal.pc, kHigh + 4);
  EXPECT_EQ(dispatch_slow_refusal.instructions, 1u);
  EXPECT_STREQ(dispatch_slow_refusal.message, "primary opcode");
  // At the first instruction: declined.
  EXPECT_EQ(dispatch_slow_path(&ctx, kHigh + 4, 0), 0);
}

TEST_F(DispatchSlow, SentinelOutsideAnExceptionEndsWithPcZero) {
  ctx.pc = 0x1234u;
  EXPECT_EQ(dispatch_slow_path(&ctx, 0x80000048u, 0), 1);
  EXPECT_EQ(ctx.pc, 0u);
  EXPECT_EQ(dispatch_sentinel_hits, 1u);
  EXPECT_EQ(dispatch_sentinel_outside, 1u);
}

TEST_F(DispatchSlow, LowEntryEndsAtTheFirstControlTransfer) {
  bus_mark_dirty(0x1000u, 4);
  put(0x1000u, {i_type(0x09, 0, 2, 1), (0x02u << 26) | (0x2000u >> 2), kNop});
  put(0x2000u, {i_type(0x09, 0, 3, 1)});
  EXPECT_EQ(dispatch_slow_path(&ctx, 0x1000u, 0), 1);
  EXPECT_EQ(ctx.pc, 0x2000u);
  EXPECT_EQ(ctx.gpr[2], 1u);
  EXPECT_EQ(ctx.gpr[3], 0u);
}

TEST_F(DispatchSlow, ReturnPcStopsStraightLineCode) {
  put(kHigh, {i_type(0x09, 0, 2, 1), i_type(0x09, 0, 2, 2), i_type(0x09, 0, 2, 3)});
  EXPECT_EQ(dispatch_slow_path(&ctx, kHigh, kHigh + 8), 1);
  EXPECT_EQ(ctx.pc, kHigh + 8);
  EXPECT_EQ(ctx.gpr[2], 2u);
}

// What a run of the loop below leaves in the counters that the slow path
// and the interrupt service keep.
struct loop_outcome {
  u32 gpr[32];
  u64 now, executed, svc_calls, svc_idle, svc_masked, largest_gap, check_stamp, slow_calls;
  u32 fast_exits;
};

// Branches and jumps that a sequential run follows in place leave every
// count as the loop's own steps do: a 3,000-pass loop (past the 4,096-
// instruction debug-poll boundary), a taken branch over an instruction, a
// jump into another page and the return to pc 0, with the interrupt check
// quiet and with a masked line pending (every check a full service pass).
TEST_F(DispatchSlow, TransfersFollowedInPlaceKeepEveryCount) {
  const u32 far = kHigh + 0x2000u;
  auto run = [&](bool follow, bool line_pending) {
    SetUp();
    icache_reset();  // every run starts with the same cold cache
    put(kHigh, {i_type(0x09, 0, 9, 10), i_type(0x09, 9, 9, 0xFFFF), i_type(0x05, 9, 0, 0xFFFE),
                i_type(0x09, 10, 10, 1), i_type(0x04, 0, 0, 2), kNop, i_type(0x09, 11, 11, 5),
                (0x02u << 26) | ((far >> 2) & 0x3FFFFFFu), kNop});
    put(far, {i_type(0x09, 12, 12, 7), 0x03E00008u, kNop});
    if (line_pending) {
      irq_mask = 1;
      irq_status = 1;  // SR has IEc off: the line stays masked
    }
    dispatch_follow_off = follow ? 0 : 1;
    const u64 exec0 = exec_dispatch_count, calls0 = svc_calls, idle0 = svc_idle, masked0 = svc_masked;
    ctx.gpr[31] = 0;
    u32 pc = kHigh;
    for (int i = 0; i < 100000 && pc != 0; ++i) {
      EXPECT_EQ(dispatch_slow_path(&ctx, pc, 0), 1);
      pc = ctx.pc;
    }
    dispatch_follow_off = 0;
    loop_outcome o{};
    std::memcpy(o.gpr, ctx.gpr, sizeof o.gpr);
    o.now = clock_now();
    o.executed = exec_dispatch_count - exec0;
    o.svc_calls = svc_calls - calls0;
    o.svc_idle = svc_idle - idle0;
    o.svc_masked = svc_masked - masked0;
    o.largest_gap = dispatch_largest_gap;
    o.check_stamp = exec_irq_check_stamp - exec0;
    o.slow_calls = dispatch_slow_calls;
    o.fast_exits = irq_fast_exit_count;
    EXPECT_EQ(pc, 0u);
    return o;
  };
  for (bool pending : {false, true}) {
    const loop_outcome slow = run(false, pending);
    const loop_outcome fast = run(true, pending);
    EXPECT_EQ(slow.gpr[10], 10u);
    EXPECT_EQ(slow.gpr[11], 0u);
    EXPECT_EQ(slow.gpr[12], 7u);
    EXPECT_EQ(std::memcmp(slow.gpr, fast.gpr, sizeof slow.gpr), 0) << "pending " << pending;
    EXPECT_EQ(slow.now, fast.now) << "pending " << pending;
    EXPECT_EQ(slow.executed, fast.executed) << "pending " << pending;
    EXPECT_EQ(slow.svc_calls, fast.svc_calls) << "pending " << pending;
    EXPECT_EQ(slow.svc_idle, fast.svc_idle) << "pending " << pending;
    EXPECT_EQ(slow.svc_masked, fast.svc_masked) << "pending " << pending;
    EXPECT_EQ(slow.largest_gap, fast.largest_gap) << "pending " << pending;
    EXPECT_EQ(slow.check_stamp, fast.check_stamp) << "pending " << pending;
    EXPECT_EQ(slow.slow_calls, fast.slow_calls) << "pending " << pending;
    EXPECT_EQ(slow.fast_exits, fast.fast_exits) << "pending " << pending;
  }
}

// Where the slow path interprets: a store the loop makes is seen by its
// bus write at the store's own pc; a translated function the run would have
// called (one more on the host stack) hides it; once the run is over no pc
// is named. The loop is a nop, a store, a branch back and its delay slot; it runs
// through the threaded run (followed in place) and, with following off,
// one step at a time.
struct position_seen {
  std::vector<u32> pcs;         // interp_current_pc() at each store
  std::vector<u32> pcs_deeper;  // the same with one more translated function
  void (*write32)(u32, u32);
};
position_seen g_seen;
void note_position_write32(u32 address, u32 value) {
  g_seen.pcs.push_back(interp_current_pc());
  ++exec_nesting_depth;
  g_seen.pcs_deeper.push_back(interp_current_pc());
  --exec_nesting_depth;
  g_seen.write32(address, value);
}

TEST_F(DispatchSlow, TheRunNamesThePcItInterpretsWhileItRuns) {
  for (int follow_off : {0, 1}) {
    SCOPED_TRACE(follow_off ? "one step at a time" : "followed in place");
    SetUp();
    // nop; sw r0, 0x100(r0); b kHigh; nop
    put(kHigh, {kNop, i_type(0x2B, 0, 0, 0x100), i_type(0x04, 0, 0, 0xFFFD), kNop});
    bus_mark_dirty(kHigh & 0x1FFFFFFFu, 16);
    g_seen = {{}, {}, ctx.write32};
    ctx.write32 = note_position_write32;
    dispatch_follow_off = follow_off;
    EXPECT_EQ(interp_current_pc(), 0u);
    EXPECT_EQ(dispatch_slow_path(&ctx, kHigh, 0), 1);
    dispatch_follow_off = 0;
    ctx.write32 = g_seen.write32;
    EXPECT_EQ(interp_current_pc(), 0u);
    ASSERT_FALSE(g_seen.pcs.empty());
    for (u32 pc : g_seen.pcs) ASSERT_EQ(pc, kHigh + 4);
    for (u32 pc : g_seen.pcs_deeper) ASSERT_EQ(pc, 0u);
  }
}

int g_row_calls = 0;
void fn_row(cpu_state* ctx) {
  ++g_row_calls;
  ctx->pc = 0;
}

TEST_F(DispatchSlow, StraightLineIntoAValidGameRowLeavesAtThatRow) {
  // A game range starting on a page boundary, one function of 64 bytes.
  static std::vector<u16> index(16, 0);
  index[0] = 1;
  static game_dispatch_entry rows[] = {{0x800A0000u, 0, 0, 1, fn_row}};
  static game_code_extent extents[] = {{0x800A0000u, 64}};
  static u8 image[64];
  std::memset(image, 0, sizeof image);
  static game_text_source source{0x800A0000u, sizeof image, {}};
  util_sha256(image, sizeof image, source.sha256);
  static game_dispatch_table table = {0xA0000u, 64, index.data(), 16, rows, 1, extents, 1, &source};
  ASSERT_EQ(game_dispatch_set_table(&table), 1);
  bus_set_pristine_image(0xA0000u, image, sizeof image);
  overlay_region_floor = 0x200000u;
  bus_mark_dirty(0x9F000u, 0x1000u);
  put(0x8009FFF8u, {i_type(0x09, 0, 2, 1), kNop});
  EXPECT_EQ(dispatch_slow_path(&ctx, 0x8009FFF8u, 0), 1);
  EXPECT_EQ(ctx.pc, 0x800A0000u);
  EXPECT_EQ(ctx.gpr[2], 1u);
  EXPECT_EQ(g_row_calls, 0);  // left for the dispatcher
  // Dispatched at the row itself, the game executor runs it.
  EXPECT_EQ(dispatch_slow_path(&ctx, 0x800A0000u, 0), 1);
  EXPECT_EQ(g_row_calls, 1);
  overlay_region_floor = 0x98000u;
}

TEST_F(DispatchSlow, SpanRuns) {
  put(kHigh, {i_type(0x09, 2, 2, 1), i_type(0x09, 2, 2, 1), kNop});
  EXPECT_EQ(dispatch_run_span(&ctx, kHigh, kHigh + 8, 1000), 1);
  EXPECT_EQ(ctx.gpr[2], 2u);
  u32 s = 1, e = 1;
  dispatch_span_bounds(&s, &e);
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(e, 0u);

  // A jump out of the span that is not a returning call: outcome 2.
  put(kHigh + 0x100, {(0x02u << 26) | ((0x00200000u) >> 2), kNop});
  EXPECT_EQ(dispatch_run_span(&ctx, kHigh + 0x100, kHigh + 0x110, 1000), 0);
  dispatch_span_record rec{};
  dispatch_span_stats(&rec);
  EXPECT_EQ(rec.outcome, 2u);
  EXPECT_EQ(rec.pc, 0x80200000u);

  // Refusals: a span already running, misaligned, reversed, mixed segments.
  dispatch_span_bounds_set(0x100000u, 0x100010u);
  EXPECT_EQ(dispatch_run_span(&ctx, kHigh, kHigh + 8, 1000), 0);
  dispatch_span_stats(&rec);
  EXPECT_EQ(rec.outcome, 6u);
  dispatch_span_bounds_set(0, 0);
  EXPECT_EQ(dispatch_run_span(&ctx, kHigh + 2, kHigh + 8, 1000), 0);
  EXPECT_EQ(dispatch_run_span(&ctx, kHigh + 8, kHigh, 1000), 0);
  EXPECT_EQ(dispatch_run_span(&ctx, 0x00100000u, kHigh + 8, 1000), 0);
  EXPECT_EQ(dispatch_run_span(nullptr, kHigh, kHigh + 8, 1000), 0);
  dispatch_span_stats(&rec);
  EXPECT_EQ(rec.outcome, 6u);

  // Budget: an endless loop inside the span.
  put(kHigh + 0x200, {0x1000FFFFu, kNop});
  EXPECT_EQ(dispatch_run_span(&ctx, kHigh + 0x200, kHigh + 0x210, 10), 0);
  dispatch_span_stats(&rec);
  EXPECT_EQ(rec.outcome, 4u);
}

}  // namespace
