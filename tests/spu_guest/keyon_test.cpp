// The SPU from guest code: the BIOS boots from its reset vector and its
// development entry starts keyon.c, which uploads a sample, keys a voice on
// right after an SPU frame boundary and waits for the sound-RAM address
// interrupt at the sample's last block. The host predicts when it arrives:
// the voice fetches its third block in its 57th frame (pitch 0x1000: one
// sample per frame, 28 per block), so the flag shows at the first SPUSTAT
// read after 57 x 768 cycles, give or take one poll of the waiting loop.
#include <gtest/gtest.h>

#include <unistd.h>

#include "bios_boot_support.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "devices/spu.h"
#include "frontend/audio_output.h"

namespace {

constexpr u32 k_done = 0x53505521u;

u32 result(u32 i) { return guest_ram32(0x100000u + 4 * i); }

TEST(spu_guest, key_on_and_address_interrupt) {
  cpu_state ctx;
  bios_guest_reset(&ctx);
  devices_install();
  cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
  devices_reset();
  const std::vector<u8> exe = file_bytes(TW_SPU_GUEST_EXE);
  ASSERT_GE(exe.size(), 0x800u) << TW_SPU_GUEST_EXE;
  bios_devboot_place(exe);
  u32 t_addr, t_size;
  std::memcpy(&t_addr, exe.data() + 0x18, 4);
  std::memcpy(&t_size, exe.data() + 0x1C, 4);

  bios_run_modules_reset();
  bus_mark_dirty(t_addr & 0x1FFFFFu, t_size);
  audio_output_clear();
  bios_boot_watchdog_arm();
  ctx.pc = 0xBFC00000u;
  sched_run(&ctx);
  bios_boot_watchdog_disarm();

  ASSERT_EQ(result(4), k_done) << "the program did not finish";
  EXPECT_EQ(result(2) & 0x200u, 0x200u) << "I_STAT bit 9";
  EXPECT_EQ(result(3) & 1u, 1u) << "ENDX bit of voice 0";
  const u32 measured = (result(1) - result(0)) & 0xFFFFu;
  const u32 predicted = 57u * SPU_CYCLES_PER_FRAME;
  const u32 polls = result(5);
  ASSERT_GT(polls, 0u);
  // One poll of the waiting loop, in cycles: the measured time spread over
  // the polls made.
  const u32 poll_cycles = measured / polls + 1;
  EXPECT_LE(measured, predicted + 2 * poll_cycles) << "polls " << polls;
  EXPECT_GE(measured + 2 * poll_cycles, predicted) << "polls " << polls;

  // The frames the host receives carry the voice.
  audio_pump();
  u32 audible = 0;
  for (const spu_frame& f : audio_output_frames()) audible += f.left > 8000 || f.left < -8000;
  EXPECT_GE(audible, 50u);
  const auto ev = [] {
    std::vector<spu_event> e(16);
    e.resize(spu_events_copy(e.data(), 16));
    return e;
  }();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().kind, SPU_EV_IRQ);
  EXPECT_EQ(ev.back().addr, 0x1020u);
  spu_reset();
  bus_io_devices_clear();
}

}  // namespace
