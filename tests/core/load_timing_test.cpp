// Load delay and read-absorb timing: the counter sequences, region latencies,
// switches and scaled charges.
#include <cstdlib>
#include <cstring>

#include "core/load_timing.h"
#include "memory_fixture.h"

namespace {

// Costs are measured as the distance the clock moves across a call, while the load state in ctx
// shows where the cycles went. The timing switches come from environment variables whose values
// are remembered, so a change takes effect only after cpu_load_timing_forget_switches. SetUp and
// TearDown therefore unset the variables first and forget them second, which keeps one test's
// switches out of the next.
class load_timing_test : public memory_test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    memory_test::SetUp();
    unsetenv("PSX_LOAD_DELAY");
    unsetenv("PSX_MMIO_WAIT");
    unsetenv("PSX_POLL_PROOF");
    cpu_load_timing_forget_switches();
    cpu_state_seed_timing(&ctx, 0);  // read_fudge 32, ld_which 32
  }
  void TearDown() override {
    unsetenv("PSX_LOAD_DELAY");
    unsetenv("PSX_MMIO_WAIT");
    unsetenv("PSX_POLL_PROOF");
    cpu_load_timing_forget_switches();
    memory_test::TearDown();
  }
  // Cycles added by f.
  template <class F>
  u64 cost(F f) {
    const u64 before = clock_now();
    f();
    return clock_now() - before;
  }
  u64 step(u32 mask = 0) {
    return cost([&] { cpu_timing_step(&ctx, mask); });
  }
  u64 load_ram(u32 rt, u32 mask = 0) {
    return cost([&] { cpu_load32_timed(&ctx, 0x80001000, rt, mask); });
  }
};

TEST_F(load_timing_test, ram_load_then_delay_slot_then_absorb) {
  // The latency of 5 is held in ld_absorb and reaches absorb[2] only at the next step. That step
  // still pays its cycle; the ones after it are free and count the slot down, 5 to 4 to 3.
  EXPECT_EQ(load_ram(2), 1u + 7u);  // own step pays 1, latency 5 + 2 (none pending)
  EXPECT_EQ(ctx.ld_which, 2);
  EXPECT_EQ(ctx.ld_absorb, 5u);
  EXPECT_EQ(step(), 1u);  // delay slot pays and commits
  EXPECT_EQ(ctx.absorb[2], 5);
  EXPECT_EQ(ctx.absorb_which, 2);
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(ctx.absorb[2], 4);
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(ctx.absorb[2], 3);
}

TEST_F(load_timing_test, naming_the_loaded_register_ends_the_absorb) {
  load_ram(2);
  step();
  // Bit 2 of the mask names register 2. The slot is emptied by this step, so the next one pays
  // again although cycles were left to absorb.
  EXPECT_EQ(step(1u << 2), 0u);  // still absorbs its own cycle
  EXPECT_EQ(ctx.absorb[2], 0);
  EXPECT_EQ(step(), 1u);
}

TEST_F(load_timing_test, back_to_back_loads) {
  EXPECT_EQ(load_ram(2), 8u);
  // With a load already pending the extra 2 cycles are not charged, so this one costs 6 instead of
  // 8. Register 2 moves from ld_which to read_fudge and loses its absorbed cycles.
  EXPECT_EQ(load_ram(3), 1u + 5u);
  EXPECT_EQ(ctx.absorb[2], 0);  // committed, then cleared by the latency step
  EXPECT_EQ(ctx.read_fudge, 2);
  EXPECT_EQ(ctx.ld_which, 3);
}

TEST_F(load_timing_test, load_into_pending_register_overwrites_into_slot_zero) {
  load_ram(2);
  // The cost is the same as for two different registers, but the earlier load gives up its slot:
  // read_fudge becomes 0 rather than 2, and nothing is left to absorb for register 2.
  EXPECT_EQ(load_ram(2), 1u + 5u);
  EXPECT_EQ(ctx.read_fudge, 0);
  EXPECT_EQ(ctx.absorb[0], 0);
  EXPECT_EQ(ctx.absorb[2], 0);
  EXPECT_EQ(ctx.ld_which, 2);
}

TEST_F(load_timing_test, scratchpad_load_charges_only_the_step) {
  // The scratchpad adds no latency, yet the load is still recorded as pending for register 5.
  EXPECT_EQ(cost([&] { cpu_load32_timed(&ctx, 0x1F800010, 5, 0); }), 1u);
  EXPECT_EQ(ctx.ld_absorb, 0u);
  EXPECT_EQ(ctx.ld_which, 5);
}

// Region latency with base 2 and a load pending (read_fudge != 32).
struct region_case {
  const char* mmio_wait;  // PSX_MMIO_WAIT value, null = unset
  u32 physical;
  u32 width;
  u64 expect;
};

TEST_F(load_timing_test, region_latencies) {
  // Each expected value is the base of 2 plus the wait of the region, so the word read at
  // 0x1F801C00 costs 38. Setting the switch to 0 removes that wait and leaves 2. The pair
  // 0x1F801020 and 0x1F801024 pins the end of a range.
  const region_case cases[] = {
      {nullptr, 0x1F801C00, 4, 2 + 36}, {nullptr, 0x1F801C02, 2, 2 + 16},
      {"0", 0x1F801C00, 4, 2},          {"0", 0x1F801C02, 2, 2},
      {nullptr, 0x1F801801, 1, 2 + 6},  {nullptr, 0x1F801800, 4, 2 + 24},
      {nullptr, 0x1F801814, 4, 2 + 1},  {nullptr, 0x1F801070, 4, 2 + 1},
      {nullptr, 0x1F801020, 4, 2 + 1},  {nullptr, 0x1F801024, 4, 2},
      {nullptr, 0x1F801110, 4, 2 + 1},  {nullptr, 0x1F8010F0, 4, 2 + 1},
      {nullptr, 0x1F802000, 4, 2},      {nullptr, 0x1FC00000, 4, 2},
      {nullptr, 0x00001000, 4, 2 + 3},  {nullptr, 0x1F000000, 4, 2},
  };
  for (const auto& c : cases) {
    if (c.mmio_wait) setenv("PSX_MMIO_WAIT", c.mmio_wait, 1);
    else unsetenv("PSX_MMIO_WAIT");
    cpu_load_timing_forget_switches();
    // Any value but 32 means a load is pending, which keeps the extra 2 cycles out of the sum.
    ctx.read_fudge = 1;
    EXPECT_EQ(cost([&] { cpu_load_region_latency(&ctx, c.physical, c.width, 2, 4); }), c.expect)
        << std::hex << c.physical << " w" << c.width;
    EXPECT_EQ(ctx.ld_absorb, c.expect);
  }
}

TEST_F(load_timing_test, load_delay_off_leaves_counters) {
  setenv("PSX_LOAD_DELAY", "0", 1);
  cpu_load_timing_forget_switches();
  EXPECT_EQ(cpu_load_delay_enabled(), 0);
  EXPECT_EQ(cpu_load_delay_mode, 0);
  bus_write32(0x80001000, 0xABCD);
  const cpu_state before = ctx;
  EXPECT_EQ(cost([&] { EXPECT_EQ(cpu_load32_timed(&ctx, 0x80001000, 2, 0), 0xABCDu); }), 0u);
  // Comparing the whole state shows that the timed load touched no counter at all, although it
  // still returned the word from RAM. The region load below keeps charging its 6 cycles with the
  // switch off.
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(ctx)), 0);
  EXPECT_EQ(cost([&] { EXPECT_EQ(cpu_load32_region_timed(&ctx, 0x80001000), 0xABCDu); }), 4u + 2u);
  EXPECT_EQ(ctx.ld_which, CPU_NO_REG);
}

TEST_F(load_timing_test, half_speed_carries_the_fraction) {
  // A ratio of 0x8000 is one half in 16.16 fixed point. The load costs 2 + 3 + 2 = 7 cycles,
  // scaled to 3.5: the first call charges 3 and keeps 0x8000 as the fraction, the second adds it
  // and charges 4.
  clock_ratio_q16 = 0x8000;
  ctx.read_fudge = CPU_NO_REG;
  EXPECT_EQ(cost([&] { cpu_load_region_latency(&ctx, 0x1000, 4, 2, 2); }), 3u);
  EXPECT_EQ(clock_ratio_fraction, 0x8000u);
  ctx.read_fudge = CPU_NO_REG;
  EXPECT_EQ(cost([&] { cpu_load_region_latency(&ctx, 0x1000, 4, 2, 2); }), 4u);
  EXPECT_EQ(clock_ratio_fraction, 0u);
}

TEST_F(load_timing_test, poll_proof_adds_to_ram_loads) {
  setenv("PSX_POLL_PROOF", "10", 1);
  cpu_load_timing_forget_switches();
  ctx.read_fudge = 1;
  EXPECT_EQ(cost([&] { cpu_load_region_latency(&ctx, 0x1000, 4, 2, 2); }), 5u + 10u);
  // The ROM address stays at its base of 2, so the extra 10 cycles apply to the RAM read only.
  EXPECT_EQ(cost([&] { cpu_load_region_latency(&ctx, 0x1FC00000, 4, 2, 2); }), 2u);
}

TEST_F(load_timing_test, vector_stub_step_clears_registers_one_to_eight) {
  for (auto& a : ctx.absorb) a = 9;
  ctx.absorb_which = 0;
  // The mask names all 32 registers, but this step clears slots 1 to 8 only; 9 and 31 keep their
  // value. Slot 0 drops by one because absorb_which points at it.
  tu_timing_step(&ctx, 0xFFFFFFFFu);
  EXPECT_EQ(ctx.absorb[0], 8);  // absorbed the step's cycle
  for (u32 r = 1; r <= 8; ++r) EXPECT_EQ(ctx.absorb[r], 0) << r;
  EXPECT_EQ(ctx.absorb[9], 9);
  EXPECT_EQ(ctx.absorb[31], 9);
}

TEST_F(load_timing_test, byte_and_region_loads_read_ram) {
  bus_set_expanded_ram(1);
  bus_reset_memory();
  // This is the last word of the 8 MB RAM. Stored little-endian its bytes are 44 33 22 11, so
  // offset 1 reads 0x33 and the halfword at offset 2 reads 0x1122.
  bus_write32(0x807FFFFC, 0x11223344);
  EXPECT_EQ(cpu_load8_timed(&ctx, 0x807FFFFD, 2, 0), 0x33u);
  EXPECT_EQ(cpu_load32_region_timed(&ctx, 0x807FFFFC), 0x11223344u);
  // Past mask - 3 the read goes through the bus and stays in the buffer.
  EXPECT_EQ(cpu_load32_region_timed(&ctx, 0x807FFFFE), 0x1122u);
  EXPECT_EQ(cpu_load16_timed(&ctx, 0x807FFFFE, 2, 0), 0x1122u);
}

TEST_F(load_timing_test, charges_fold_pending_cycles) {
  // Cycles still pending are added together with the new charge, 3 + 4 = 7, and the pending count
  // returns to 0 so they are not counted twice.
  clock_pending_cycles = 3;
  const u64 c = clock_cycles;
  bus_charge_cycles(4);
  EXPECT_EQ(clock_pending_cycles, 0u);
  EXPECT_EQ(clock_cycles, c + 7);
}

}  // namespace
