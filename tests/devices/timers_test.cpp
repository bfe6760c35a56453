// Root counters: sources, target/wrap, pulse/toggle, one-shot, registers and
// the 48-byte state.
#include <gtest/gtest.h>

#include "core/bus_io.h"
#include "core/clock.h"
#include "core/irq_state.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "devices/irq.h"
#include "devices/timers.h"

namespace {

constexpr u32 T0 = 0x1F801100u;
u32 reg(u32 n, u32 off) { return T0 + 16 * n + off; }

struct Timers : ::testing::Test {
  void SetUp() override {
    bus_io_test_reset();
    irq_vblank_test_reset();
    cpu_set_video_standard(0);
    timers_reset();
  }
  // Mode write, then counter and target set directly.
  void setup(u32 n, u32 mode, u32 counter, u32 target) {
    timer_write_reg(reg(n, 4), mode);
    timer_write_reg(reg(n, 8), target);
    timer_write_reg(reg(n, 0), counter);
  }
  u64 irq_count(u32 n) {
    u64 c = 0;
    timer_query(n, nullptr, nullptr, nullptr, &c);
    return c;
  }
};

TEST_F(Timers, ModeWriteKeepsTenBitsAndSetsTheLine) {
  timer_write_reg(reg(0, 0), 0x1234);
  timers_advance(3);
  timer_write_reg(reg(0, 4), 0xFFFF);
  EXPECT_EQ(timer_read_reg(reg(0, 4)), 0x07FFu);
  EXPECT_EQ(timer_read_reg(reg(0, 0)), 0u);
  timer_write_reg(reg(2, 8), 0x12345);
  EXPECT_EQ(timer_read_reg(reg(2, 8)), 0x2345u);
  EXPECT_EQ(timer_read_reg(reg(2, 0xC)), 0u);
  EXPECT_EQ(timer_read_reg(0x1F801130u), 0u);
}

TEST_F(Timers, TargetZeroFromFfffReachesTargetAndWrapsInOneTick) {
  setup(0, 0x0038 | 0x40, 0xFFFF, 0);  // reset on target, irq on target and wrap, repeat
  timers_advance(1);
  const u32 m = timer_read_reg(reg(0, 4));
  EXPECT_NE(m & (1u << 11), 0u);
  EXPECT_NE(m & (1u << 12), 0u);
  EXPECT_EQ(irq_count(0), 2u);
  EXPECT_EQ(timer_read_reg(reg(0, 0)), 0u);
  EXPECT_EQ(irq_status, 1u << 4);
}

TEST_F(Timers, CounterAboveTargetWrapsFirst) {
  setup(1, 0x0010 | 0x40, 5, 3);
  timers_advance(0xFFFA);  // to 0xFFFF
  EXPECT_EQ(timer_read_reg(reg(1, 0)), 0xFFFFu);
  timers_advance(1);
  EXPECT_NE(timer_read_reg(reg(1, 4)) & (1u << 12), 0u);
  EXPECT_EQ(irq_count(1), 0u);
  timers_advance(2);  // 0x10000 - 2 ticks from the start
  EXPECT_EQ(irq_count(1), 0u);
  timers_advance(1);
  EXPECT_EQ(irq_count(1), 1u);
  EXPECT_EQ(timer_read_reg(reg(1, 0)), 3u);
}

// Reset on target: the counter shows the target for one tick and 0 at the
// next, so target T gives a period of T + 1 in which every value 0..T is
// held for the same time; the match is reported when the target is reached.
TEST_F(Timers, ResetOnTargetHoldsTheTargetForOneTick) {
  setup(0, 0x0018 | 0x40, 0, 3);  // reset and irq on target, repeat
  u32 seen[4] = {};
  for (int i = 0; i < 40; ++i) {
    const u32 c = timer_read_reg(reg(0, 0));
    ASSERT_LE(c, 3u);
    ++seen[c];
    timers_advance(1);
  }
  for (u32 v = 0; v < 4; ++v) EXPECT_EQ(seen[v], 10u) << v;
  EXPECT_EQ(irq_count(0), 10u);
  // The next match is target + 1 ticks away while the target is held.
  setup(0, 0x0018 | 0x40, 3, 3);
  EXPECT_EQ(timers_cycles_to_next_irq(0xFF), 4u);
  timers_advance(1);
  EXPECT_EQ(timer_read_reg(reg(0, 0)), 0u);
  EXPECT_EQ(timer_read_reg(reg(0, 4)) & (1u << 11), 0u);  // no match going to 0
  timers_advance(3);
  EXPECT_EQ(timer_read_reg(reg(0, 0)), 3u);
  EXPECT_NE(timer_read_reg(reg(0, 4)) & (1u << 11), 0u);
}

// Target 0xFFFF with reset: the match at 0xFFFF, the wrap on the next tick.
TEST_F(Timers, ResetOnTargetFfffWrapsAfterTheMatch) {
  setup(2, 0x0038 | 0x40, 0xFFFE, 0xFFFF);
  timers_advance(1);
  EXPECT_EQ(timer_read_reg(reg(2, 0)), 0xFFFFu);
  EXPECT_EQ(irq_count(2), 1u);
  EXPECT_EQ(timer_read_reg(reg(2, 4)) & (1u << 12), 0u);
  timers_advance(1);
  EXPECT_EQ(timer_read_reg(reg(2, 0)), 0u);
  EXPECT_EQ(irq_count(2), 2u);
  EXPECT_NE(timer_read_reg(reg(2, 4)) & (1u << 12), 0u);
}

// Timer 2 with synchronisation on stops in sync modes 0 and 3 and runs in
// modes 1 and 2; timers 0 and 1 count whatever their sync bits say.
TEST_F(Timers, TimerTwoStopsInSyncModesZeroAndThree) {
  struct row {
    u32 timer;
    u32 sync_bits;  // mode bits 0-2
    u32 expect;     // counter after 100 cycles
  };
  const row rows[] = {
      {2, 0x1, 0}, {2, 0x7, 0}, {2, 0x3, 100}, {2, 0x5, 100}, {2, 0x0, 100}, {2, 0x6, 100},
      {0, 0x1, 100}, {0, 0x7, 100}, {1, 0x1, 100},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.timer * 16 + r.sync_bits);
    timers_reset();
    setup(r.timer, 0x0010 | 0x40 | r.sync_bits, 0, 50);
    timers_advance(100);
    EXPECT_EQ(timer_read_reg(reg(r.timer, 0)), r.expect);
    // A stopped counter names no interrupt deadline.
    EXPECT_EQ(timers_cycles_to_next_irq(0xFF) == 0xFFFFFFFFu, r.expect == 0);
  }
}

TEST_F(Timers, ToggleRaisesOnEverySecondEvent) {
  setup(2, 0x0010 | 0x0040 | 0x0080 | 0x8, 0, 10);
  const u32 line = 1u << 10;
  timers_advance(10);
  EXPECT_EQ(irq_status, 1u << 6);
  EXPECT_EQ(timer_read_reg(reg(2, 4)) & line, 0u);
  irq_status = 0;
  timers_advance(11);  // the target is held a tick: a period of target + 1
  EXPECT_EQ(irq_status, 0u);
  EXPECT_EQ(timer_read_reg(reg(2, 4)) & line, line);
  timers_advance(11);
  EXPECT_EQ(irq_status, 1u << 6);
  EXPECT_EQ(irq_count(2), 3u);
}

// A one-shot counter raises once and keeps its mode bits (as the console's
// do); the query stops naming it, and a mode write arms it again.
TEST_F(Timers, OneShotPulseRaisesOnceKeepsItsModeAndLeavesTheQuery) {
  setup(0, 0x0010 | 0x8, 0, 100);
  EXPECT_EQ(timers_cycles_to_next_irq(0xFF), 100u);
  timers_advance(100);
  EXPECT_EQ(irq_count(0), 1u);
  EXPECT_EQ(irq_status, 1u << 4);
  EXPECT_EQ(timer_read_reg(reg(0, 4)) & 0x7Fu, 0x18u);
  EXPECT_NE(timer_read_reg(reg(0, 4)) & (1u << 10), 0u);  // pulse ends high
  EXPECT_EQ(timers_cycles_to_next_irq(0xFF), 0xFFFFFFFFu);
  irq_status = 0;
  timers_advance(300);
  EXPECT_EQ(irq_count(0), 1u);
  EXPECT_EQ(irq_status, 0u);
  EXPECT_NE(timer_read_reg(reg(0, 4)) & (1u << 11), 0u) << "the target is still reached";
  timer_write_reg(reg(0, 4), 0x0010 | 0x8);
  EXPECT_EQ(timers_cycles_to_next_irq(0xFF), 100u);
  timers_advance(100);
  EXPECT_EQ(irq_count(0), 2u);
}

// Toggle in one-shot: the first event lowers the line and raises, nothing after.
TEST_F(Timers, OneShotToggleRaisesOnce) {
  setup(1, 0x0010 | 0x0080 | 0x8, 0, 10);
  timers_advance(10);
  EXPECT_EQ(irq_status, 1u << 5);
  irq_status = 0;
  timers_advance(200);
  EXPECT_EQ(irq_status, 0u);
  EXPECT_EQ(irq_count(1), 1u);
  EXPECT_EQ(timer_read_reg(reg(1, 4)) & 0xFFu, 0x98u);
}

TEST_F(Timers, DotClockKeepsItsRemainder) {
  setup(0, 0x0100, 0, 0xFFFF);
  timers_advance(7);
  u16 c[3], t[3];
  u32 m[3], l[3], f[3];
  timers_state_get(c, m, t, l, f);
  EXPECT_EQ(c[0], 1u);
  EXPECT_EQ(f[0], 2u);
  timers_advance(8);
  timers_state_get(c, m, t, l, f);
  EXPECT_EQ(c[0], 3u);
  EXPECT_EQ(f[0], 0u);
}

TEST_F(Timers, SourcesAndQueryScaleByThePrescaler) {
  struct row {
    u32 n, mode, cycles, ticks;
  };
  const row rows[] = {
      {0, 0x0000, 100, 100}, {0, 0x0100, 100, 20}, {0, 0x0300, 100, 20},
      {0, 0x0200, 100, 100}, {1, 0x0100, 2146 * 3, 3}, {1, 0x0200, 50, 50},
      {2, 0x0200, 80, 10},   {2, 0x0100, 80, 80},  {2, 0x0300, 81, 10},
  };
  for (const row& r : rows) {
    timers_reset();
    timer_write_reg(reg(r.n, 4), r.mode);
    timers_advance(r.cycles);
    EXPECT_EQ(timer_read_reg(reg(r.n, 0)), r.ticks) << r.n << " " << std::hex << r.mode;
  }
  // Counter 1 on the line clock follows the video standard.
  timers_reset();
  cpu_set_video_standard(1);
  timer_write_reg(reg(1, 4), 0x0110);
  timer_write_reg(reg(1, 8), 2);
  EXPECT_EQ(timers_cycles_to_next_irq(1u << 5), 2u * 2157);
  timers_advance(2157 + 100);
  EXPECT_EQ(timers_cycles_to_next_irq(1u << 5), 2157u - 100);
  EXPECT_EQ(timers_cycles_to_next_irq(1u << 4), 0xFFFFFFFFu);  // its line masked
}

TEST_F(Timers, ModeReadClearsReachedBitsOnce) {
  setup(0, 0x0000, 0, 4);
  timers_advance(4);
  EXPECT_NE(timer_read_reg(reg(0, 4)) & (1u << 11), 0u);
  EXPECT_EQ(timer_read_reg(reg(0, 4)) & (1u << 11), 0u);
}

TEST_F(Timers, QueryTakesTheNearerOfTargetAndWrap) {
  setup(0, 0x0030 | 0x40, 0xFFF0, 0xFFFE);
  EXPECT_EQ(timers_cycles_to_next_irq(0xFF), 0xEu);
  setup(0, 0x0020 | 0x40, 0xFFF0, 0xFFFE);
  EXPECT_EQ(timers_cycles_to_next_irq(0xFF), 0x10u);
  setup(0, 0x0010 | 0x40, 0x10, 0x10);  // at the target: a whole turn
  EXPECT_EQ(timers_cycles_to_next_irq(0xFF), 0x10000u);
}

TEST_F(Timers, StateRoundTripsThroughTheFiveArrays) {
  setup(0, 0x0150, 7, 9);
  setup(2, 0x02B8, 1, 3);
  timers_advance(13);
  u16 c[3], t[3];
  u32 m[3], l[3], f[3];
  timers_state_get(c, m, t, l, f);
  static_assert(sizeof c + sizeof m + sizeof t + sizeof l + sizeof f == TIMER_STATE_BYTES);
  timers_reset();
  timers_state_set(c, m, t, l, f);
  u16 c2[3], t2[3];
  u32 m2[3], l2[3], f2[3];
  timers_state_get(c2, m2, t2, l2, f2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c[i], c2[i]);
    EXPECT_EQ(m[i], m2[i]);
    EXPECT_EQ(t[i], t2[i]);
    EXPECT_EQ(l[i], l2[i]);
    EXPECT_EQ(f[i], f2[i]);
  }
}

// Through the bus and the clock's table: a 32-bit mode write and a stepped
// target interrupt.
TEST_F(Timers, InstalledDevicesServeTheBusAndTheScheduler) {
  clock_reset();
  devices_install();
  cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
  bus_io_write32(reg(2, 8), 1000);
  bus_io_write32(reg(2, 4), 0x0058);
  EXPECT_EQ(bus_io_read32(reg(2, 4)), 0x0458u);
  clock_add(999);
  clock_flush_pending();
  sched_run_due_events();
  EXPECT_EQ(irq_status & (1u << 6), 0u);
  clock_add(1);
  sched_run_due_events();
  EXPECT_EQ(irq_status & (1u << 6), 1u << 6);
  EXPECT_EQ(bus_io_read32(reg(2, 0)), 1000u);  // held for a tick, then reset
  clock_add(1);
  EXPECT_EQ(bus_io_read32(reg(2, 0)), 0u);
  sched_reset_devices();
}

// Between two VBlanks of the stepped machine, timers 0 and 1 on the system
// clock count exactly the frame's cycles (564,480 NTSC, 677,376 PAL): the
// counter moves by that many ticks modulo 0x10000 and wraps as often.
TEST_F(Timers, SystemClockCountsPerFrameMatchTheFrameLength) {
  struct row { int pal; u32 frame; } rows[] = {{0, 564480u}, {1, 677376u}};
  for (const row& r : rows) {
    clock_reset();
    irq_vblank_test_reset();
    cpu_set_video_standard(r.pal);
    devices_install();
    cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
    ASSERT_EQ(video_timing.vblank_cycles, r.frame);
    for (u32 n : {0u, 1u}) bus_io_write32(reg(n, 4), 0x0060);  // wrap IRQ, repeat
    const u64 wraps0[2] = {irq_count(0), irq_count(1)};
    u64 cycles = 0, vblanks = 0;
    u32 seed = 12345u + (u32)r.pal, at_first[2] = {0, 0};
    u64 wraps_first[2] = {0, 0}, first_cycle = 0;
    while (vblanks < 2) {
      seed = seed * 1103515245u + 12345u;
      const u32 step = 1 + (seed >> 16) % 3000;
      const u32 left = vblank_cycles_left();
      const u32 n = left && left < step ? left : step;
      clock_add(n);
      clock_flush_pending();
      sched_run_due_events();
      cycles += n;
      if (irq_status & 1u) {
        irq_status &= ~1u;
        if (++vblanks == 1) {
          first_cycle = cycles;
          for (u32 t : {0u, 1u}) {
            at_first[t] = bus_io_read32(reg(t, 0));
            wraps_first[t] = irq_count(t) - wraps0[t];
          }
        }
      }
    }
    EXPECT_EQ(cycles - first_cycle, r.frame) << r.pal;
    for (u32 t : {0u, 1u}) {
      const u32 now = bus_io_read32(reg(t, 0));
      EXPECT_EQ((now - at_first[t]) & 0xFFFFu, r.frame & 0xFFFFu) << t << " pal " << r.pal;
      const u64 wraps = irq_count(t) - wraps0[t] - wraps_first[t];
      EXPECT_EQ(wraps, (at_first[t] + r.frame) / 0x10000u) << t << " pal " << r.pal;
    }
    sched_reset_devices();
  }
  cpu_set_video_standard(0);
}

}  // namespace
