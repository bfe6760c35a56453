// Quiet register reads (interrupt status and mask, the drive register the
// drive names) between device events: the devices stay where they are until
// an event, a deadline or any change is due, and the later steps reach every
// event at its own cycle.
#include <gtest/gtest.h>

#include <vector>

#include "core/bus_io.h"
#include "core/clock.h"
#include "core/device_deadlines.h"
#include "devices/irq.h"
#include "scripted_devices.h"

namespace {

constexpr u32 k_istat = 0x1F801070u;
constexpr u32 k_imask = 0x1F801074u;
constexpr u32 k_timer0_counter = 0x1F801100u;

class DeviceDeadlines : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_reset();
    sched_reset_devices();
    bus_io_devices_clear();
    bus_io_reset_registers();
    clock_event_step_conservative = 0;
    sched_sampler_period = 0;
    scripted_devices_install();
  }
  void TearDown() override {
    sched_reset_devices();
    bus_io_reset_registers();
  }

  // The devices are current at 0 and the next device event is at cycle 1000.
  static void start_with_event_at_1000(int slot) {
    g_event_at[slot] = 1000;
    sched_run_due_events();
    g_steps.clear();
    ASSERT_EQ(clock_next_event, 1000u);
  }
  static u64 steps_total(int slot) {
    u64 n = 0;
    for (const auto& s : g_steps)
      if (s.slot == slot) n += s.n;
    return n;
  }
};

TEST_F(DeviceDeadlines, StatusAndMaskReadsBeforeTheEventStepNothing) {
  start_with_event_at_1000(SCHED_DEV_DMA);
  clock_charge(100);
  bus_io_read32(k_istat);
  clock_charge(10);
  bus_io_read16(k_imask);
  clock_charge(10);
  bus_io_read8(k_istat + 1);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(sched_last_cycle, 0u);
  EXPECT_EQ(clock_cycles, 120u);
  // Any other register read brings every device up to now.
  bus_io_read32(k_timer0_counter);
  EXPECT_EQ(sched_last_cycle, 120u);
  EXPECT_EQ(steps_total(SCHED_DEV_DMA), 120u);
}

// A drive register read is quiet only when the drive says so and only as a
// byte read; any other read brings the devices up to now.
TEST_F(DeviceDeadlines, DriveReadsStepNothingOnlyWhereTheDriveCallsThemQuiet) {
  struct read_case {
    const char* name;
    bool drive_names_register_3;
    u32 address;
    u32 width;
    bool steps;
  };
  const read_case cases[] = {
      {"register 3, byte", true, 0x1F801803u, 1, false},
      {"register 1, byte", true, 0x1F801801u, 1, true},
      {"registers 2 and 3, halfword", true, 0x1F801802u, 2, true},
      {"register 3 without the drive's word", false, 0x1F801803u, 1, true},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.drive_names_register_3) bus_io_devices.cdrom_read_quiet = [](u32 a) { return (a & 3u) == 3u; };
    start_with_event_at_1000(SCHED_DEV_DMA);
    clock_charge(100);
    if (c.width == 1) bus_io_read8(c.address);
    else bus_io_read16(c.address);
    EXPECT_EQ(sched_last_cycle, c.steps ? 100u : 0u);
    EXPECT_EQ(steps_total(SCHED_DEV_DMA), c.steps ? 100u : 0u);
  }
}

// GPUSTAT and a DMA register read are quiet only when their device says so,
// GPUSTAT only as a word read; any other read brings the devices up to now.
TEST_F(DeviceDeadlines, GpuStatusAndDmaReadsStepNothingOnlyWhereTheirDeviceSays) {
  struct read_case {
    const char* name;
    bool devices_say_quiet;
    u32 address;
    u32 width;
    bool steps;
  };
  const read_case cases[] = {
      {"GPUSTAT, word", true, 0x1F801814u, 4, false},
      {"GPUSTAT, halfword", true, 0x1F801814u, 2, true},
      {"GPUSTAT without the GPU's word", false, 0x1F801814u, 4, true},
      {"GPUREAD", true, 0x1F801810u, 4, true},
      {"channel 2 control, word", true, 0x1F8010A8u, 4, false},
      {"channel 6 control, upper halfword", true, 0x1F8010EAu, 2, false},
      {"channel 2 base address", true, 0x1F8010A0u, 4, true},
      {"channel 2 control without the DMA's word", false, 0x1F8010A8u, 4, true},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    if (c.devices_say_quiet) {
      bus_io_devices.gpu_status_quiet = [] { return true; };
      bus_io_devices.dma_read_quiet = [](u32 a) { return (a & 0xFu) == 8u; };
    }
    start_with_event_at_1000(SCHED_DEV_TIMERS);
    clock_charge(100);
    if (c.width == 4) bus_io_read32(c.address);
    else bus_io_read16(c.address);
    EXPECT_EQ(sched_last_cycle, c.steps ? 100u : 0u);
    EXPECT_EQ(steps_total(SCHED_DEV_TIMERS), c.steps ? 100u : 0u);
  }
}

// The serial port's status reads quietly only when the port says so, and
// with a serial-port answer the port decides for every quiet read whether
// its own pending event still lies beyond now.
TEST_F(DeviceDeadlines, SerialStatusReadsStepNothingOnlyWhereThePortSays) {
  static bool s_port_quiet;
  struct read_case {
    const char* name;
    bool port_says_read_quiet;  // the port names its status register
    bool port_quiet;            // stepping the port up to now changes nothing
    u32 address;
    u32 width;
    bool steps;
  };
  const read_case cases[] = {
      {"status, halfword", true, true, 0x1F801044u, 2, false},
      {"status, word", true, true, 0x1F801044u, 4, false},
      {"status, upper byte", true, true, 0x1F801045u, 1, false},
      {"status while a port event is due", true, false, 0x1F801044u, 2, true},
      {"status without the port's word", false, true, 0x1F801044u, 2, true},
      {"data", true, true, 0x1F801040u, 1, true},
      {"control", true, true, 0x1F80104Au, 2, true},
      {"second port's status", true, true, 0x1F801054u, 2, true},
      {"interrupt status with a port event beyond now", true, true, k_istat, 4, false},
      {"interrupt status with a port event due", true, false, k_istat, 4, true},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    bus_io_devices.sio_read_quiet = [](u32 a) { return a == 0x1F801044u; };
    if (!c.port_says_read_quiet) bus_io_devices.sio_read_quiet = nullptr;
    s_port_quiet = c.port_quiet;
    // The port has an event of its own: without its answer no read is quiet.
    sched_set_device(SCHED_DEV_SIO, {fake_step<0>, fake_query<0>, [] { return s_port_quiet; }});
    g_event_at[SCHED_DEV_SIO] = 700;
    g_event_at[SCHED_DEV_TIMERS] = 1000;
    sched_run_due_events();
    g_steps.clear();
    ASSERT_EQ(clock_next_event, 700u);
    clock_charge(100);
    if (c.width == 4) bus_io_read32(c.address);
    else if (c.width == 2) bus_io_read16(c.address);
    else bus_io_read8(c.address);
    EXPECT_EQ(sched_last_cycle, c.steps ? 100u : 0u);
    EXPECT_EQ(steps_total(SCHED_DEV_TIMERS), c.steps ? 100u : 0u);
  }
}

// Each case changes something between two status reads; the second read
// then steps the devices up to now.
TEST_F(DeviceDeadlines, AnyChangeMakesTheNextStatusReadStepTheDevices) {
  struct change_case {
    const char* name;
    void (*change)();
  };
  const change_case cases[] = {
      {"register write", [] { bus_io_write32(k_timer0_counter, 5); }},
      {"interrupt raise", [] { irq_raise(IRQ_TMR0, 0); }},
      {"serial port event pending", [] { g_event_at[SCHED_DEV_SIO] = 900; }},
      {"device installed", [] { sched_set_device(SCHED_DEV_SPU, {fake_step<5>, fake_query<5>}); }},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    start_with_event_at_1000(SCHED_DEV_TIMERS);
    clock_charge(50);
    bus_io_read32(k_istat);
    ASSERT_EQ(sched_last_cycle, 0u);
    c.change();
    const u64 synced = sched_last_cycle;
    clock_charge(7);
    bus_io_read32(k_istat);
    EXPECT_EQ(sched_last_cycle, clock_cycles);
    EXPECT_GT(sched_last_cycle, synced);
  }
}

TEST_F(DeviceDeadlines, LaterStepsReachTheEventAtItsOwnCycle) {
  start_with_event_at_1000(SCHED_DEV_CDROM);
  // A polling loop: a status read every 9 cycles, past the event.
  while (clock_cycles < 1400) {
    clock_charge(9);
    bus_io_read32(k_istat);
  }
  bus_io_read32(k_timer0_counter);
  bool reached = false;
  for (const auto& s : g_steps)
    if (s.slot == SCHED_DEV_CDROM && s.at == 1000) reached = true;
  EXPECT_TRUE(reached) << "a step of the drive ends exactly at its event";
  for (int slot = 0; slot < static_cast<int>(SCHED_DEV_COUNT); ++slot)
    EXPECT_EQ(steps_total(slot), clock_cycles) << "slot " << slot;
  EXPECT_EQ(g_event_at[SCHED_DEV_CDROM], 0u);
}

}  // namespace
