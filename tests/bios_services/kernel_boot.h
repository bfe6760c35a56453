// The kernel-services boot shared by the BIOS service tests: a kit program
// booted from the reset vector through the translated BIOS backend and the
// console devices, optionally with the kernel's translated functions
// refused (kernel_interpret_hook.h). Needs tests/bios_boot on the include
// path.
#pragma once

#include <string>
#include <vector>

#include "bios_boot_support.h"
#include "kernel_interpret_hook.h"
#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "devices/irq.h"

struct kernel_run {
  std::vector<u32> results;  // the result block at 0x80100000
  std::string tty;           // everything the program printed
  std::vector<u8> ram;       // RAM at the end
  u64 bless_hits = 0;        // translated kernel functions run
};

// Boots exe_path under the given video standard; params go to 0x80100100,
// result_words words of the result block are returned. set_up runs after
// the devices' reset (cards, VBlank hook). With a disc the BIOS boots it
// (the EXE is still named for its code range); without one the program
// goes in through the development entry and the drive holds no disc.
inline kernel_run kernel_boot(const char* exe_path, int pal, const std::vector<u32>& params,
                              bool interpret, void (*set_up)(), const char* disc,
                              u32 result_words) {
  cpu_state ctx;
  kernel_run out;
  bios_guest_reset(&ctx);
  cpu_set_video_standard(pal);
  irq_vblank_test_reset();
  devices_reset();
  devices_install();
  cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
  if (set_up) set_up();
  irq_bind_cause(&ctx.cop0[COP0_CAUSE]);
  bus_tty_clear();
  const std::vector<u8> exe = file_bytes(exe_path);
  EXPECT_GE(exe.size(), 0x800u) << exe_path;
  if (exe.size() < 0x800u) return out;
  cdrom_close_image(cdrom_disc);
  cdrom_disc = nullptr;
  if (disc) {
    cdrom_init(disc);
    EXPECT_NE(cdrom_disc, nullptr) << disc;
  } else {
    cdrom_init(nullptr);
    bios_devboot_place(exe);
  }
  // An empty parameter list has no storage to copy from.
  if (!params.empty()) std::memcpy(bus_ram + 0x100100u, params.data(), params.size() * 4);
  kernel_interpret_requested = interpret;
  EXPECT_TRUE(bios_boot_run(&ctx, exe, kernel_interpret_pass_hook))
      << "the boot did not end within the pass limit";
  kernel_interpret_requested = false;
  for (u32 i = 0; i < result_words; ++i) out.results.push_back(guest_ram32(0x100000u + 4 * i));
  std::vector<u8> buf(BUS_TTY_RING);
  u64 total = 0;
  const u64 n = bus_tty_read(buf.data(), buf.size(), &total);
  out.tty.assign(reinterpret_cast<const char*>(buf.data()), n);
  out.ram.assign(bus_ram, bus_ram + 0x200000u);
  bus_kernel_bless_stats_record bless;
  bus_kernel_bless_stats(&bless);
  out.bless_hits = bless.hits;
  vblank_set_hook(nullptr);
  cdrom_close_image(cdrom_disc);
  cdrom_disc = nullptr;
  cdrom_init(nullptr);
  irq_bind_cause(nullptr);
  sched_reset_devices();
  bus_io_devices_clear();
  cpu_set_video_standard(0);
  return out;
}

// A variable's address from the BIOS image's manifest (0 when absent).
inline u32 manifest_variable(const char* name) {
  const auto all = manifest_read(TW_BIOS_MANIFEST);
  const manifest_line* m = manifest_named(all, "variable", name);
  return m ? m->num(1) : 0;
}
