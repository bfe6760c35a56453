// Lockstep verification: the capture engine and the function check against
// hand-made compiled functions, replayed by the interpreter.
#include "core/lockstep.h"

#include <gtest/gtest.h>

#include <string>

#include "bios_fixture.h"
#include "core/clock.h"
#include "core/load_timing.h"
#include "diag/recorders.h"

namespace {

constexpr u32 ENTRY = 0x80020000u;
constexpr u32 SW_T0_T1 = 0xAD280000u;  // sw t0, 0(t1)
constexpr u32 LW_T2_T1 = 0x8D2A0000u;  // lw t2, 0(t1)
constexpr u32 JR_RA = 0x03E00008u;
constexpr u32 NOP = 0;

// Compiled stand-ins: each leaves by storing the return address in pc.
void compiled_store_elsewhere(cpu_state* c) {
  c->write32(c->gpr[9] + 4, c->gpr[8]);
  c->pc = c->gpr[31];
}
void compiled_store_same(cpu_state* c) {
  c->write32(c->gpr[9], c->gpr[8]);
  c->pc = c->gpr[31];
}
void compiled_store_other_value(cpu_state* c) {
  c->write32(c->gpr[9], c->gpr[8] + 1);
  c->pc = c->gpr[31];
}
void compiled_nothing(cpu_state* c) { c->pc = c->gpr[31]; }

// A device that, on every scheduler step, reads a byte of guest RAM and
// writes it back incremented one byte further on, through the CPU's bus
// (as a device's own bookkeeping may).
constexpr u32 DEVICE_BYTE = 0x80007000u;
u32 g_device_steps = 0;
u8 g_device_seen = 0;
void device_touching_ram(u32) {
  ++g_device_steps;
  g_device_seen = bus_read8(DEVICE_BYTE);
  bus_write8(DEVICE_BYTE + 1, g_device_seen + 1u);
}
u32 device_due_next_cycle(u32) { return 1; }

// A compiled block whose load first pays its cycles (the scheduler runs the
// device inside that charge) and then reads the word.
void compiled_charge_then_load(cpu_state* c) {
  clock_add(8);
  c->gpr[10] = c->read32(c->gpr[9]);
  c->pc = c->gpr[31];
}

class Lockstep : public ::testing::Test {
 protected:
  cpu_state ctx{};
  void SetUp() override {
    guest_fixture_reset(&ctx);
    lockstep_test_reset();
    host_frame_count = 5;
    lockstep_func_window_set(1, 10);
    ctx.gpr[8] = 0x1234;
    ctx.gpr[9] = 0x80030000u;
    ctx.gpr[31] = 0x80040000u;
  }
  void TearDown() override { lockstep_test_reset(); }
  void code(std::initializer_list<u32> words) {
    u32 a = ENTRY & 0x1FFFFFFFu;
    for (u32 w : words) {
      guest_poke32(a, w);
      a += 4;
    }
  }
  // One checked call as the slow path makes it.
  void checked_call(void (*fn)(cpu_state*)) {
    lockstep_func_gate(&ctx, ENTRY);
    lockstep_block_boundary(ENTRY & 0x1FFFFFFFu, &ctx);
    fn(&ctx);
    lockstep_func_finish(&ctx, ENTRY);
  }
};

TEST_F(Lockstep, FunctionCheckKinds) {
  struct row {
    std::initializer_list<u32> words;
    void (*fn)(cpu_state*);
    u32 found;
    const char* kind;
    u32 expected, actual;
  } rows[] = {
      {{SW_T0_T1, JR_RA, NOP}, compiled_store_same, 0, "none", 0, 0},
      {{SW_T0_T1, JR_RA, NOP}, compiled_store_elsewhere, 1, "write-addr", 0x80030000u, 0x80030004u},
      {{SW_T0_T1, JR_RA, NOP}, compiled_store_other_value, 1, "write-val", 0x1234u, 0x1235u},
      {{LW_T2_T1, JR_RA, NOP}, compiled_nothing, 1, "trace-exhausted", 0, 0},
      {{JR_RA, NOP}, compiled_store_same, 1, "trace-leftover", 1, 0},
  };
  for (const row& r : rows) {
    lockstep_test_reset();
    lockstep_func_window_set(1, 10);
    code(r.words);
    checked_call(r.fn);
    const lockstep_divergence& d = lockstep_func_divergence;
    EXPECT_EQ(lockstep_func_stats.segments_checked, 1u) << r.kind;
    EXPECT_EQ(d.found, r.found) << r.kind;
    EXPECT_STREQ(lockstep_func_kind_name(d.kind), r.kind);
    EXPECT_EQ(d.interp_expected, r.expected) << r.kind;
    EXPECT_EQ(d.compiled_actual, r.actual) << r.kind;
    EXPECT_EQ(lockstep_mode, 0);
    EXPECT_EQ(lockstep_replaying, 0);
  }
}

TEST_F(Lockstep, FirstDivergenceIsKeptAndReported) {
  code({SW_T0_T1, JR_RA, NOP});
  checked_call(compiled_store_elsewhere);
  const lockstep_divergence first = lockstep_func_divergence;
  ctx.gpr[31] = 0x80040000u;
  checked_call(compiled_store_other_value);  // gate refuses once a divergence exists
  EXPECT_EQ(lockstep_func_divergence.kind, first.kind);
  EXPECT_EQ(lockstep_func_divergence.compiled_actual, first.compiled_actual);
  char buf[8192];
  const int n = lockstep_func_report_json(buf, sizeof buf);
  const std::string s(buf, n);
  EXPECT_NE(s.find("\"kind\":\"write-addr\""), std::string::npos) << s;
  EXPECT_NE(s.find("\"trace\":[\"W4:80030004=00001234\"]"), std::string::npos) << s;
  EXPECT_EQ(s.back(), '}');
  // A small buffer stays terminated and bounded.
  char small[64];
  EXPECT_LT(lockstep_func_report_json(small, sizeof small), 64);
}

TEST_F(Lockstep, GateSkips) {
  code({SW_T0_T1, JR_RA, NOP});
  lockstep_func_skip_set(1);
  checked_call(compiled_store_elsewhere);
  EXPECT_EQ(lockstep_func_stats.segments_checked, 1u);  // record-only: no replay
  EXPECT_EQ(lockstep_func_divergence.found, 0u);
  lockstep_func_skip_set(0);
  host_frame_count = 11;
  checked_call(compiled_store_elsewhere);
  EXPECT_EQ(lockstep_func_stats.skipped_disabled, 1u);
  lockstep_func_window_set(0, 0);
  checked_call(compiled_store_elsewhere);
  EXPECT_EQ(lockstep_func_stats.skipped_disabled, 1u);
  // Armed but no boundary started the capture.
  lockstep_func_window_set(0, 100);
  lockstep_func_gate(&ctx, ENTRY);
  lockstep_func_finish(&ctx, ENTRY);
  EXPECT_EQ(lockstep_func_stats.skipped_unhandled, 1u);
  // Interrupt while armed.
  lockstep_func_gate(&ctx, ENTRY);
  lockstep_block_boundary(ENTRY & 0x1FFFFFFFu, &ctx);
  lockstep_note_irq();
  lockstep_func_finish(&ctx, ENTRY);
  EXPECT_EQ(lockstep_func_stats.skipped_irq, 1u);
  EXPECT_EQ(lockstep_func_divergence.found, 0u);
}

TEST_F(Lockstep, OverflowAtTheNextOperation) {
  ASSERT_EQ(lockstep_record_begin(), 1);
  EXPECT_EQ(lockstep_record_begin(), 0);
  for (u32 i = 0; i < LOCKSTEP_TRACE_OPS + 1; ++i) lockstep_write_op(0x80000000u + i * 4, 4, i);
  i32 count = 0, irq = 1;
  EXPECT_EQ(lockstep_record_end(&count, &irq), 0);
  EXPECT_EQ(count, 65536);
  EXPECT_EQ(irq, 0);
  EXPECT_EQ(lockstep_replay_begin(), 0);
}

TEST_F(Lockstep, RecordAndReplayThroughTheBus) {
  guest_poke32(0x30000, 0xCAFE);
  ASSERT_EQ(lockstep_record_begin(), 1);
  EXPECT_EQ(bus_read32(0x80030000u), 0xCAFEu);
  bus_write32(0x80030010u, 7);
  i32 count = 0;
  ASSERT_EQ(lockstep_record_end(&count, nullptr), 1);
  EXPECT_EQ(count, 2);
  guest_poke32(0x30000, 0);
  ASSERT_EQ(lockstep_replay_begin(), 1);
  EXPECT_EQ(bus_read32(0x80030000u), 0xCAFEu);  // served from the trace
  bus_write32(0x80030010u, 8);                  // compared, not written
  i32 replayed = 0, kind = 0;
  u32 pc = 0, addr = 0, expected = 0, actual = 0;
  EXPECT_EQ(lockstep_replay_end(&replayed, &kind, &pc, &addr, &expected, &actual), 0);
  EXPECT_EQ(replayed, 2);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(expected, 8u);
  EXPECT_EQ(actual, 7u);
  EXPECT_EQ(guest_peek_ram32(0x30010), 7u);
}

TEST_F(Lockstep, BlockCheckFindsAWriteAddressDivergence) {
  code({SW_T0_T1, JR_RA, NOP});
  lockstep_window_set(1, 10);
  lockstep_block_boundary(ENTRY & 0x1FFFFFFFu, &ctx);
  EXPECT_EQ(lockstep_mode, 1);
  compiled_store_elsewhere(&ctx);
  lockstep_block_boundary(0x40000u, &ctx);
  EXPECT_EQ(lockstep_blocks_checked, 1u);
  EXPECT_EQ(lockstep_block_divergence.found, 1u);
  EXPECT_STREQ(lockstep_block_kind_name(lockstep_block_divergence.kind), "write-addr");
  EXPECT_STREQ(lockstep_block_kind_name(99), "none");
  char buf[4096];
  const std::string s(buf, lockstep_report_json(buf, sizeof buf));
  EXPECT_NE(s.find("\"blocks_checked\":1,\"window\":[1,10]"), std::string::npos) << s;
}

// What devices do while the scheduler runs inside a captured block is the
// console's work, not the block's: the interpreter's replay runs no devices,
// so those accesses stay out of the trace (and still happen).
TEST_F(Lockstep, DeviceAccessesInsideACapturedBlockAreNotTheBlocks) {
  code({LW_T2_T1, JR_RA, NOP});
  guest_poke32(0x30000, 0xBEEF);
  for (const i32 conservative : {0, 1}) {
    lockstep_test_reset();
    clock_reset();
    sched_reset_devices();
    clock_event_step_conservative = conservative;
    sched_set_device(SCHED_DEV_SIO, {device_touching_ram, device_due_next_cycle});
    g_device_steps = 0;
    guest_poke32(0x7000, 0x41);
    lockstep_window_set(1, 10);
    lockstep_block_boundary(ENTRY & 0x1FFFFFFFu, &ctx);
    ASSERT_EQ(lockstep_mode, 1);
    compiled_charge_then_load(&ctx);
    lockstep_block_boundary(0x40000u, &ctx);
    clock_event_step_conservative = 0;
    sched_reset_devices();
    EXPECT_GT(g_device_steps, 0u) << conservative;
    EXPECT_EQ(g_device_seen, 0x41u) << conservative;
    EXPECT_EQ(guest_peek_ram32(0x7000) >> 8 & 0xFFu, 0x42u) << conservative;
    EXPECT_EQ(ctx.gpr[10], 0xBEEFu) << conservative;
    EXPECT_EQ(lockstep_blocks_checked, 1u) << conservative;
    const lockstep_divergence& d = lockstep_block_divergence;
    EXPECT_EQ(d.found, 0u) << conservative << ": " << lockstep_block_kind_name(d.kind) << " addr 0x"
                           << std::hex << d.addr << " compiled 0x" << d.compiled_actual;
  }
}

// The replay of a captured block or function is the interpreter's rerun, not
// time of the console: the cycles the real run has charged but not yet
// committed when the check replays must still be there afterwards, even
// though the replayed loads pay their latency through the pending-first
// commit.
TEST_F(Lockstep, ReplayKeepsTheRealRunsPendingCycles) {
  code({LW_T2_T1, JR_RA, NOP});
  guest_poke32(0x30000, 0xBEEF);
  const i32 load_delay_was = cpu_load_delay_mode;
  cpu_load_delay_mode = 1;
  for (const bool function_check : {false, true}) {
    lockstep_test_reset();
    clock_reset();
    sched_reset_devices();
    host_frame_count = 5;
    ctx.pc = 0;
    if (function_check) lockstep_func_window_set(1, 10);
    else lockstep_window_set(1, 10);
    clock_pending_cycles = 5;
    clock_pending_limit = 9;
    if (function_check) lockstep_func_gate(&ctx, ENTRY);
    lockstep_block_boundary(ENTRY & 0x1FFFFFFFu, &ctx);
    ASSERT_EQ(lockstep_mode, 1) << function_check;
    ctx.gpr[10] = ctx.read32(ctx.gpr[9]);
    ctx.pc = ctx.gpr[31];
    clock_pending_cycles += 2;  // the compiled block's own charge
    const u64 committed = clock_cycles;
    if (function_check) lockstep_func_finish(&ctx, ENTRY);
    else lockstep_block_boundary(0x40000u, &ctx);
    EXPECT_EQ(ctx.gpr[10], 0xBEEFu) << function_check;
    if (function_check) {
      EXPECT_EQ(lockstep_func_stats.segments_checked, 1u);
      EXPECT_EQ(lockstep_func_divergence.found, 0u)
          << lockstep_func_kind_name(lockstep_func_divergence.kind);
    } else {
      EXPECT_EQ(lockstep_blocks_checked, 1u);
      EXPECT_EQ(lockstep_block_divergence.found, 0u)
          << lockstep_block_kind_name(lockstep_block_divergence.kind);
    }
    EXPECT_EQ(clock_cycles, committed) << function_check;
    EXPECT_EQ(clock_pending_cycles, 7u) << function_check;
    EXPECT_EQ(clock_pending_limit, 9u) << function_check;
  }
  clock_pending_cycles = 0;
  clock_pending_limit = 0;
  cpu_load_delay_mode = load_delay_was;
}

}  // namespace
