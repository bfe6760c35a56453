// Idle-loop skip: spin and countdown loops, the interrupt horizon and the cap.
#include "core/idle_skip.h"

#include <gtest/gtest.h>

#include "bios_fixture.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "devices/irq.h"
#include "tests/support/env_switch_set.h"

namespace {

// The horizon sources are the real devices: the next VBlank is placed
// through the accumulator (with a longer frame period for horizons beyond
// one frame), the SPU sample event through the clock's place on its grid
// with SPUCNT bit 6 set and a hook installed.
void place_vblank(u32 left) {
  video_timing.vblank_cycles = left > VIDEO_TIMING_NTSC.vblank_cycles ? left : VIDEO_TIMING_NTSC.vblank_cycles;
  vblank_accum_set(video_timing.vblank_cycles - left);
}
void no_hook() {}
u32 spucnt_irq_on() { return 0x40; }
void place_spu_sample(u32 left) {
  vblank_set_hook(no_hook);
  vblank_set_device_view({nullptr, nullptr, spucnt_irq_on});
  clock_cycles = 768 * 100 + (768 - left);
}

constexpr u32 LOOP = 0x80050000u;

class IdleSkip : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    idle_skip_test_reset();
    idle_skip_switch = 1;
    irq_mask = 1;
    irq_vblank_test_reset();
    irq_mask = 1;
    place_vblank(50000);
  }
  void TearDown() override {
    idle_skip_test_reset();
    irq_vblank_test_reset();
    video_timing = VIDEO_TIMING_NTSC;
  }
  // n arrivals of a 12-cycle loop; change(i) alters the registers before
  // arrival i (1-based).
  template <typename F>
  void arrive(int n, F change) {
    for (int i = 1; i <= n; ++i) {
      clock_cycles += 12;
      change(i);
      idle_skip_check(&ctx, LOOP);
    }
  }
};

TEST_F(IdleSkip, PureSpinSkipsToTheHorizonOnTheSixthArrival) {
  arrive(5, [](int) {});
  EXPECT_EQ(idle_skip_count, 0u);
  const u64 before = clock_cycles;
  arrive(1, [](int) {});
  EXPECT_EQ(idle_skip_count, 1u);
  EXPECT_EQ(idle_skipped_cycles, 50004u);
  EXPECT_EQ(clock_cycles - before, 12u + 50004u);
  EXPECT_EQ(idle_last_skip_pc, LOOP);
  EXPECT_EQ(idle_last_skip_period, 12u);
  EXPECT_EQ(idle_repeat, 0u);
  // The count restarts: the fourth repetition after a skip skips again.
  arrive(3, [](int) {});
  EXPECT_EQ(idle_skip_count, 1u);
  arrive(1, [](int) {});
  EXPECT_EQ(idle_skip_count, 2u);
}

TEST_F(IdleSkip, CountdownLoops) {
  struct row {
    u32 counter_at_skip;  // r5 at the sixth arrival
    u64 skipped;
    u32 after;
  } rows[] = {{100, 1188, 1}, {1, 0, 1}, {5000, 50004, 5000 - 4167}};
  for (const row& r : rows) {
    idle_skip_test_reset();
    idle_skip_switch = 1;
    ctx.gpr[5] = r.counter_at_skip + 6;
    arrive(6, [&](int) { ctx.gpr[5] -= 1; });
    EXPECT_EQ(idle_skipped_cycles, r.skipped) << r.counter_at_skip;
    EXPECT_EQ(ctx.gpr[5], r.after) << r.counter_at_skip;
  }
}

TEST_F(IdleSkip, NoSkip) {
  struct row {
    const char* name;
    void (*change)(cpu_state*, int);
    u32 horizon;
    i32 sw;
  } rows[] = {
      {"horizon beyond the cap", [](cpu_state*, int) {}, 3000000, 1},
      {"horizon within one iteration", [](cpu_state*, int) {}, 12, 1},
      {"I/O access", [](cpu_state*, int) { ++bus_io_access_count; }, 50000, 1},
      {"memory write", [](cpu_state*, int) { ++bus_raw_write_count; }, 50000, 1},
      {"two registers", [](cpu_state* c, int) { c->gpr[5] -= 1; c->gpr[6] -= 1; }, 50000, 1},
      {"hi changes", [](cpu_state* c, int) { c->hi += 3; }, 50000, 1},
      {"counts up", [](cpu_state* c, int) { c->gpr[5] += 1; }, 50000, 1},
      {"switch off", [](cpu_state*, int) {}, 50000, 0},
  };
  for (const row& r : rows) {
    idle_skip_test_reset();
    idle_skip_switch = r.sw;
    place_vblank(r.horizon);
    ctx.gpr[5] = ctx.gpr[6] = 1000;
    arrive(12, [&](int i) { r.change(&ctx, i); });
    EXPECT_EQ(idle_skip_count, 0u) << r.name;
  }
}

// A loop of two blocks (head and one more block exit each iteration) stops
// short of the horizon: the event then comes at the block exit of the loop
// it would have come at.
TEST_F(IdleSkip, LoopOfSeveralBlocksStopsShortOfTheHorizon) {
  for (int i = 0; i < 5; ++i) {
    clock_cycles += 7;
    idle_skip_check(&ctx, LOOP);
    clock_cycles += 5;
    idle_skip_check(&ctx, LOOP + 0x10);
  }
  EXPECT_EQ(idle_skip_count, 0u);
  const u64 before = clock_cycles;
  clock_cycles += 7;
  idle_skip_check(&ctx, LOOP);  // the sixth arrival at the head
  EXPECT_EQ(idle_skip_count, 1u);
  EXPECT_EQ(idle_skipped_cycles, 4166u * 12u);  // floor(49,999 / 12) iterations
  EXPECT_EQ(clock_cycles - before, 7u + 4166u * 12u);
  EXPECT_EQ(idle_last_skip_pc, LOOP);
  ASSERT_NE(idle_loop_stats[0].pc, 0u);
  EXPECT_EQ(idle_loop_stats[0].multi_block, 1);
  // A write between two arrivals at the head renews the candidate.
  for (int i = 0; i < 8; ++i) {
    clock_cycles += 5;
    ++bus_raw_write_count;
    idle_skip_check(&ctx, LOOP + 0x10);
    clock_cycles += 7;
    idle_skip_check(&ctx, LOOP);
  }
  EXPECT_EQ(idle_skip_count, 1u);
}

// The skipped block exits count as the quiet passes they would have been,
// and a skip stops short of the exit that runs the boundary services (save
// states, rewind: every IRQ_HOOK_PERIOD-th quiet pass), so that they run at
// the same iteration and cycle as without the skip.
TEST_F(IdleSkip, SkipsCountTheirPassesAndStopBeforeTheBoundaryServices) {
  struct row {
    const char* name;
    u32 blocks;        // block exits per iteration (12 cycles in all)
    u32 passes_left;   // quiet passes before the one that runs the services
    u64 iterations;    // skipped
    idle_refusal why;  // when none are skipped
  } rows[] = {
      {"far from the services", 1, IRQ_HOOK_PERIOD - 1, 4167, IDLE_REFUSE_COUNT},
      {"100 passes left", 1, 100, 100, IDLE_REFUSE_COUNT},
      {"100 passes left, two blocks", 2, 100, 50, IDLE_REFUSE_COUNT},
      {"the next exit runs them", 1, 0, 0, IDLE_REFUSE_BOUNDARY},
      {"one pass left, two blocks", 2, 1, 0, IDLE_REFUSE_BOUNDARY},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    idle_skip_test_reset();
    idle_skip_switch = 1;
    clock_cycles = 0;
    place_vblank(50000);
    // The services ran at pass 3 * period; the exits before the sixth
    // arrival at the head, the one that skips, are passes too.
    const u32 arrivals = 6 * r.blocks;
    const u32 start = 3 * IRQ_HOOK_PERIOD + (IRQ_HOOK_PERIOD - 1 - r.passes_left) - 5 * r.blocks;
    irq_fast_exit_count = start;
    const u64 calls = svc_calls, idle = svc_idle;
    for (int i = 0; i < 6; ++i) {
      for (u32 b = 0; b < r.blocks; ++b) {
        clock_cycles += 12 / r.blocks;
        idle_skip_check(&ctx, LOOP + 0x10 * b);
        ++irq_fast_exit_count;  // as the service's quiet exit does after the check
      }
    }
    EXPECT_EQ(idle_skipped_cycles, r.iterations * 12);
    EXPECT_EQ(svc_calls - calls, r.iterations * r.blocks);
    EXPECT_EQ(svc_idle - idle, r.iterations * r.blocks);
    EXPECT_EQ(irq_fast_exit_count, start + arrivals + r.iterations * r.blocks);
    if (r.why != IDLE_REFUSE_COUNT) {
      ASSERT_NE(idle_loop_stats[0].pc, 0u);
      EXPECT_GT(idle_loop_stats[0].refusals[r.why], 0u);
    }
  }
}

// A counter counting up is skipped only with the proof of its loop: the
// loop at LOOP counts r3 up to r5 while the word at r9 stays 0.
TEST_F(IdleSkip, CountingUpNeedsTheProofOfTheLoopsEnd) {
  const u32 code[] = {
      0x8D220000u,  // lw v0, 0(t1)
      0x00000000u,
      0x24630001u,  // addiu v1, v1, 1
      0x1465FFFCu,  // bne v1, a1, LOOP
      0x00000000u,
  };
  for (u32 i = 0; i < 5; ++i) guest_poke32(LOOP + 4 * i, code[i]);
  ctx.gpr[9] = 0x80060000u;
  guest_poke32(0x80060000u, 0);
  struct row {
    u32 end;  // r5
    u64 skipped;
    u32 counter_after;
  } rows[] = {
      {1000000, 50004, 6 + 4167},  // to the horizon: ceil(50,000 / 12) iterations
      {1000, 993 * 12, 999},       // short of its end: the loop's own test ends it
      {7, 0, 6},                   // the end is one iteration away
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.end);
    idle_skip_test_reset();
    idle_skip_switch = 1;
    place_vblank(50000);
    ctx.gpr[3] = 0;
    ctx.gpr[5] = r.end;
    arrive(6, [&](int) { ctx.gpr[3] += 1; });
    EXPECT_EQ(idle_skipped_cycles, r.skipped);
    EXPECT_EQ(ctx.gpr[3], r.counter_after);
  }
  // The same pattern in code that uses the counter otherwise is refused.
  guest_poke32(LOOP, 0x8C620000u);  // lw v0, 0(v1)
  idle_skip_test_reset();
  idle_skip_switch = 1;
  place_vblank(50000);
  ctx.gpr[3] = 0x80060000u;
  ctx.gpr[5] = 0x80070000u;
  arrive(12, [&](int) { ctx.gpr[3] += 1; });
  EXPECT_EQ(idle_skip_count, 0u);
  ASSERT_NE(idle_loop_stats[0].pc, 0u);
  EXPECT_GT(idle_loop_stats[0].refusals[IDLE_REFUSE_UNPROVEN], 0u);
  EXPECT_EQ(idle_loop_stats[0].last_proof, IDLE_PROOF_COUNTER_USE);
}

TEST_F(IdleSkip, HorizonCountsTheSpuOnlyWhenUnmasked) {
  place_spu_sample(700);
  EXPECT_EQ(sched_next_deadline(), 50000u);
  irq_mask = 1u | (1u << 9);
  EXPECT_EQ(sched_next_deadline(), 700u);
  place_spu_sample(1);
  EXPECT_EQ(sched_next_deadline(), 1u);
  place_vblank(0);  // a due VBlank
  EXPECT_EQ(sched_next_deadline(), 1u);  // raised to at least 1
}

TEST_F(IdleSkip, GatesForgetTheCandidate) {
  arrive(2, [](int) {});
  EXPECT_EQ(idle_have_snapshot, 1);
  exec_dispatch_reentry = 1;
  arrive(1, [](int) {});
  exec_dispatch_reentry = 0;
  EXPECT_EQ(idle_pc, 0u);
  EXPECT_EQ(idle_have_snapshot, 0);
  idle_skip_suppress = 1;
  arrive(1, [](int) {});
  EXPECT_EQ(idle_pc, 0u);  // suppressed: nothing at all
}

TEST_F(IdleSkip, SwitchFromTheEnvironment) {
  struct row {
    const char* value;
    i32 expect;
  } rows[] = {{"1", 1}, {"10", 1}, {"0", 0}, {"yes", 0}, {nullptr, 0}};
  for (const row& r : rows) {
    if (r.value) switch_setenv("PSX_IDLE_SKIP", r.value, 1);
    else switch_unsetenv("PSX_IDLE_SKIP");
    idle_skip_switch = -1;
    EXPECT_EQ(idle_skip_enabled(), r.expect) << (r.value ? r.value : "unset");
  }
  switch_unsetenv("PSX_IDLE_SKIP");
}

}  // namespace
