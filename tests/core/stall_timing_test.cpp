// Multiply/divide and GTE stall timing: the latency tables, the ready cycles
// and the stall charges, with and without the speed factor.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/clock_tu.h"
#include "core/cpu_state.h"
#include "core/nested_clock.h"
#include "core/stall_timing.h"
#include "core/turbo.h"

namespace {

class stall_test : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    clock_reset();
    sched_reset_devices();
    turbo_reset();
    cpu_state_seed_timing(&ctx, 0);
  }
  void TearDown() override {
    clock_nested_restore(nullptr);
    turbo_reset();
    clock_reset();
  }
  // Puts the committed clock at cycle c with the devices current and the
  // deadline far enough ahead that no test commit reaches it.
  static void at(u64 c) {
    clock_pending_cycles = 0;
    clock_pending_limit = 0;
    clock_cycles = c;
    sched_last_cycle = c;
    clock_next_event = c + CLOCK_MAX_DEADLINE;
  }
  template <class F>
  static u64 cost(F f) {
    const u64 before = clock_now();
    f();
    return clock_now() - before;
  }
};

TEST_F(stall_test, multiply_latency_by_operand_magnitude) {
  struct row {
    u32 rs;
    bool is_signed;
    u32 latency;
  };
  const row rows[] = {
      {0xFFFFFFFFu, true, 7},   // -1: magnitude 0
      {0x7FFu, true, 7},        {0x800u, true, 10},
      {0xFFFFFu, true, 10},     {0x100000u, true, 14},
      {0x80000000u, true, 14},  // magnitude 0x7FFFFFFF
      {0x80000000u, false, 14}, {0xFFFFF800u, true, 7},  // -0x800: one's complement 0x7FF
      {0xFFFFF7FFu, true, 10},  // -0x801
      {0u, false, 7},           {0x7FFu, false, 7},
      {0x800u, false, 10},      {0xFFFFFFFFu, false, 14},
  };
  for (const row& r : rows) {
    const u32 got = r.is_signed ? cpu_mult_latency_signed(r.rs) : cpu_mult_latency_unsigned(r.rs);
    EXPECT_EQ(got, r.latency) << std::hex << r.rs << (r.is_signed ? " MULT" : " MULTU");
  }
}

TEST_F(stall_test, divide_then_move_from_hi) {
  struct row {
    u64 read_at;     // cycle of the MFHI
    u64 charged;     // stall charged
    u64 ready_after; // hilo_ready_cycle afterwards
  };
  const row rows[] = {{1010, 27, 1037}, {1036, 0, 1036}, {1040, 0, 1037}, {1037, 0, 1037}};
  for (const row& r : rows) {
    at(1000);
    cpu_muldiv_begin(&ctx, CPU_DIV_LATENCY);
    EXPECT_EQ(ctx.hilo_ready_cycle, 1037u);
    at(r.read_at);
    EXPECT_EQ(cost([&] { cpu_muldiv_wait(&ctx); }), r.charged) << "MFHI at " << r.read_at;
    EXPECT_EQ(ctx.hilo_ready_cycle, r.ready_after) << "MFHI at " << r.read_at;
  }
}

TEST_F(stall_test, muldiv_stall_uses_up_the_absorb_counter) {
  struct row {
    u8 absorb;
    u8 left;
  };
  for (const row r : {row{30, 3}, row{5, 0}, row{27, 0}}) {
    at(1000);
    cpu_muldiv_begin(&ctx, CPU_DIV_LATENCY);
    ctx.absorb_which = 4;
    ctx.absorb[4] = r.absorb;
    at(1010);
    EXPECT_EQ(cost([&] { cpu_muldiv_wait(&ctx); }), 27u);
    EXPECT_EQ(ctx.absorb[4], r.left) << "absorb " << int(r.absorb);
  }
}

TEST_F(stall_test, begin_measures_from_the_flushed_clock) {
  at(1000);
  exec_nesting_depth = 1;
  tu_add_cycles(5);  // pending inside translated code
  ASSERT_EQ(clock_pending_cycles, 5u);
  cpu_muldiv_begin(&ctx, 7);
  EXPECT_EQ(clock_pending_cycles, 0u);
  EXPECT_EQ(clock_cycles, 1005u);
  EXPECT_EQ(ctx.hilo_ready_cycle, 1012u);
  exec_nesting_depth = 0;
}

TEST_F(stall_test, factor_two_scales_latencies_not_stalls) {
  turbo_set_factor(2);
  at(1000);
  cpu_muldiv_begin(&ctx, 7);  // 7 x 0x8000: 3, fraction 0x8000
  EXPECT_EQ(ctx.hilo_ready_cycle, 1003u);
  EXPECT_EQ(clock_ratio_fraction, 0x8000u);
  cpu_muldiv_begin(&ctx, 7);  // 7 x 0x8000 + 0x8000: 4, fraction 0
  EXPECT_EQ(ctx.hilo_ready_cycle, 1004u);
  EXPECT_EQ(clock_ratio_fraction, 0u);

  cpu_gte_wait_begin(&ctx, 43);  // 21, fraction 0x8000
  EXPECT_EQ(ctx.gte_ready_cycle, 1021u);
  at(1005);
  EXPECT_EQ(cost([&] { cpu_gte_wait(&ctx); }), 16u) << "the stall itself is not scaled";
}

TEST_F(stall_test, gte_command_latency_table) {
  struct row {
    u32 index;
    u32 latency;
  };
  const row listed[] = {{0x00, 14}, {0x01, 14}, {0x06, 7},  {0x0C, 5},  {0x10, 7},  {0x11, 7},
                        {0x12, 7},  {0x13, 18}, {0x14, 12}, {0x16, 43}, {0x1A, 7},  {0x1B, 16},
                        {0x1C, 10}, {0x1E, 13}, {0x20, 29}, {0x28, 4},  {0x29, 7},  {0x2A, 16},
                        {0x2D, 4},  {0x2E, 4},  {0x30, 22}, {0x3D, 4},  {0x3E, 4},  {0x3F, 38}};
  u32 expected[64] = {};
  for (const row& r : listed) expected[r.index] = r.latency;
  for (u32 i = 0; i < 64; ++i) {
    EXPECT_EQ(cpu_gte_command_latency(i), expected[i]) << "index 0x" << std::hex << i;
    // Only the low 6 bits of the command word select the entry.
    EXPECT_EQ(cpu_gte_command_latency(0x4A000000u | (0x1Fu << 6) | i), expected[i]);
  }
}

TEST_F(stall_test, rtpt_waits_for_the_previous_ncdt) {
  at(1000);
  EXPECT_EQ(cpu_gte_wait_begin(&ctx, cpu_gte_command_latency(0x16)), 1043u);  // NCDT
  at(1033);  // 10 cycles from done
  u64 ready = 0;
  EXPECT_EQ(cost([&] { ready = cpu_gte_wait_begin(&ctx, cpu_gte_command_latency(0x30)); }), 10u);
  EXPECT_EQ(clock_cycles, 1043u);
  EXPECT_EQ(ready, 1043u + 22u);
  EXPECT_EQ(ctx.gte_ready_cycle, 1065u);
}

TEST_F(stall_test, unlisted_gte_command_is_ready_at_once) {
  at(2000);
  EXPECT_EQ(cpu_gte_wait_begin(&ctx, cpu_gte_command_latency(0x02)), 2000u);
  EXPECT_EQ(cost([&] { cpu_gte_wait(&ctx); }), 0u);
}

TEST_F(stall_test, gte_transfers_wait) {
  at(100);
  cpu_gte_wait_begin(&ctx, 14);  // ready 114
  at(104);
  EXPECT_EQ(cost([&] { cpu_gte_wait(&ctx); }), 10u);
  EXPECT_EQ(cost([&] { cpu_gte_wait(&ctx); }), 0u);
}

TEST_F(stall_test, gte_read_registers_a_pending_load) {
  struct row {
    u32 outstanding;
    u32 ld_absorb;
  };
  for (const row r : {row{6, 6}, row{0, 0}}) {
    at(500);
    ctx.gte_ready_cycle = 500 + r.outstanding;
    ctx.ld_absorb = 99;
    ctx.ld_which = CPU_NO_REG;
    EXPECT_EQ(cost([&] { cpu_gte_wait_load(&ctx, 5); }), r.outstanding);
    EXPECT_EQ(ctx.ld_absorb, r.ld_absorb);
    EXPECT_EQ(ctx.ld_which, 5);
  }
}

// A nested run re-runs guest code on a clock that is put back afterwards;
// ready cycles set during the run must not turn into stalls for time that
// never passed on the restored clock.
TEST_F(stall_test, ready_cycles_from_a_restored_nested_run_do_not_stall) {
  at(10000);
  clock_nested_saved rec{};
  ASSERT_EQ(clock_nested_save(&rec, 0, nullptr), 1);
  clock_add(50000);
  cpu_gte_wait_begin(&ctx, 43);
  cpu_muldiv_begin(&ctx, CPU_DIV_LATENCY);
  clock_nested_restore(&rec);
  ASSERT_EQ(clock_cycles, 10000u);
  EXPECT_EQ(cost([&] { cpu_gte_wait(&ctx); }), 0u);
  EXPECT_EQ(cost([&] { cpu_gte_wait_load(&ctx, 3); }), 0u);
  EXPECT_EQ(ctx.ld_absorb, 0u);
  EXPECT_EQ(cost([&] { cpu_muldiv_wait(&ctx); }), 0u);
  EXPECT_EQ(ctx.hilo_ready_cycle, 10000u);
  EXPECT_EQ(ctx.gte_ready_cycle, 10000u);
  // Ordinary stalls work again from there.
  cpu_gte_wait_begin(&ctx, 43);
  EXPECT_EQ(cost([&] { cpu_gte_wait(&ctx); }), 43u);
}

}  // namespace
