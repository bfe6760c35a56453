// The console devices under the bundled BIOS: a kit program booted from the
// reset vector opens call-mode events for VBlank and root counters 0 and 2
// with its own handlers, programs both counters and counts their interrupts
// over a fixed number of frames (irq_count/main.c). The counts are compared
// with the ones the frame period and the counter periods give, under NTSC
// and PAL.
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

#include "bios_boot_support.h"
#include "devices/devices.h"
#include "devices/irq.h"

namespace {

// The program's window and counter set-up (irq_count/main.c).
constexpr u32 FIRST_VBLANK = 2, FRAMES = 5;
constexpr u32 COUNTER0_PERIOD = 56448;      // system clock, target 56448
constexpr u32 COUNTER2_PERIOD = 8 * 35280;  // 1/8 clock, target 35280

u64 g_passes = 0;
bool g_runaway = false;

int pass_limit_hook(cpu_state*, u32) {
  if (++g_passes > 50'000'000u) {
    g_runaway = true;
    sched_request_exit();
  }
  return 0;
}

void watchdog(int) {
  static const char msg[] = "device_irq: the boot did not finish within 120 s\n";
  (void)!write(2, msg, sizeof msg - 1);
  _exit(1);
}

struct DeviceBoot : ::testing::TestWithParam<int> {
  void TearDown() override {
    irq_bind_cause(nullptr);
    sched_reset_devices();
    bus_io_devices_clear();
    cpu_set_video_standard(0);
  }
  // Boots the program under the given standard with the real devices.
  void boot(int pal) {
    bios_guest_reset(&ctx);
    cpu_set_video_standard(pal);
    irq_vblank_test_reset();
    devices_reset();
    devices_install();
    irq_bind_cause(&ctx.cop0[COP0_CAUSE]);
    const std::vector<u8> exe = file_bytes(TW_IRQ_COUNT_EXE);
    ASSERT_GE(exe.size(), 0x800u) << TW_IRQ_COUNT_EXE;
    bios_devboot_place(exe);
    u32 t_addr, t_size;
    std::memcpy(&t_addr, exe.data() + 0x18, 4);
    std::memcpy(&t_size, exe.data() + 0x1C, 4);
    bios_run_modules_reset();
    bus_mark_dirty(t_addr & 0x1FFFFFu, t_size);
    g_passes = 0;
    g_runaway = false;
    bios_call_hook_ptr = pass_limit_hook;
    std::signal(SIGALRM, watchdog);
    alarm(120);
    ctx.pc = 0xBFC00000u;
    sched_run(&ctx);
    alarm(0);
    bios_call_hook_ptr = nullptr;
    ASSERT_FALSE(g_runaway) << "the boot did not end within the pass limit";
  }
  u32 result(u32 i) const { return guest_ram32(0x100000u + 4 * i); }
  cpu_state ctx;
};

TEST_P(DeviceBoot, CountsMatchTheCyclePeriods) {
  const int pal = GetParam();
  boot(pal);
  const u32 frame = pal ? VIDEO_TIMING_PAL.vblank_cycles : VIDEO_TIMING_NTSC.vblank_cycles;
  ASSERT_EQ(result(0), 0x49525143u) << "the program did not start";
  ASSERT_EQ(result(5), 0x444F4E45u) << "the program did not finish";
  EXPECT_EQ(result(4), 1u);  // the three events opened
  EXPECT_EQ(result(1), FIRST_VBLANK + FRAMES);
  // Both periods divide the window, so its phase does not matter.
  static_assert((FRAMES * VIDEO_TIMING_NTSC.vblank_cycles) % COUNTER2_PERIOD == 0);
  static_assert((FRAMES * VIDEO_TIMING_PAL.vblank_cycles) % COUNTER2_PERIOD == 0);
  EXPECT_EQ(result(2), FRAMES * frame / COUNTER0_PERIOD);
  EXPECT_EQ(result(3), FRAMES * frame / COUNTER2_PERIOD);
  EXPECT_GE(vblank_paced_raises, FIRST_VBLANK + FRAMES);
  EXPECT_EQ(sched_reason, SCHED_REASON_RUN_ENDED);
}

INSTANTIATE_TEST_SUITE_P(Standards, DeviceBoot, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(i.param ? "PAL" : "NTSC");
                         });

}  // namespace
