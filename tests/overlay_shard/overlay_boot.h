// Booting the overlay program (guest/overlay_call) from its disc under the
// bundled BIOS, for the tests of this folder: the results block and the
// final cycle of one boot, and the devices put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bios_boot_support.h"
#include "cdrom/cdrom.h"
#include "core/clock.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "devices/irq.h"

struct overlay_run_result {
  std::vector<u32> block;  // the twelve words at OVL_RESULTS
  u64 cycle = 0;
};

struct overlay_boot_fixture : ::testing::Test {
  cpu_state ctx;
  // Runs after the console reset, before the BIOS boots (start-up work).
  std::function<void()> after_reset;
  // The main program booted (the overlay comes from the disc either way).
  std::string exe_path = TW_OVERLAY_EXE;
  std::string iso_path = TW_OVERLAY_ISO;  // its disc (the BIOS boots MAIN.EXE from it)
  void TearDown() override {
    irq_bind_cause(nullptr);
    sched_reset_devices();
    bus_io_devices_clear();
    cdrom_close_image(cdrom_disc);
    cdrom_disc = nullptr;
    cdrom_init(nullptr);
  }
  // hook: the dispatcher pass hook of the run (the frame loop of a test).
  overlay_run_result boot(int (*hook)(cpu_state*, u32) = bios_boot_pass_hook) {
    overlay_run_result r;
    bios_guest_reset(&ctx);
    if (after_reset) after_reset();
    irq_vblank_test_reset();
    devices_reset();
    devices_install();
    cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
    cdrom_close_image(cdrom_disc);
    cdrom_disc = nullptr;
    cdrom_init(iso_path.c_str());
    EXPECT_NE(cdrom_disc, nullptr);
    if (!cdrom_disc) return r;
    irq_bind_cause(&ctx.cop0[COP0_CAUSE]);
    const std::vector<u8> exe = file_bytes(exe_path.c_str());
    EXPECT_GE(exe.size(), 0x800u);
    EXPECT_TRUE(bios_boot_run(&ctx, exe, hook)) << "the boot did not end within the pass limit";
    for (u32 i = 0; i < 12; ++i) r.block.push_back(guest_ram32(0x100000u + 4 * i));
    r.cycle = clock_now();
    return r;
  }
};
