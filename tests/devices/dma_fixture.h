// Shared set-up of the DMA tests: memory, clock, interrupt controller and
// DMA back to their start state, the devices installed in the clock's and
// the bus's tables, and fake MDEC and CD-ROM ends.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/nested_clock.h"
#include "core/mod_arena.h"
#include "core/bios_dispatch.h"
#include "core/fn_entry_hook.h"
#include "core/irq_state.h"
#include "core/lockstep.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/dispatch_slow.h"
#include "core/bios_backend.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "devices/dma.h"
#include "devices/dma_diag.h"
#include "devices/irq.h"
#include "state/sandbox.h"

// The fake CD-ROM sector buffer and MDEC output queue.
struct fake_ends {
  std::vector<u32> cd_words;  // words the CD-ROM still has buffered
  size_t cd_pos = 0;
  u32 cd_sector_words = 512;
  i32 cd_lba = -1;
  std::vector<u32> mdec_out;  // output words waiting
  size_t mdec_out_pos = 0;
  std::vector<u32> mdec_in;   // input words taken
  u32 mdec_in_total = 0;
};
inline fake_ends g_ends;

inline void install_fake_ends() {
  dma_device_ends e = {};
  e.mdec_in_ready = [] { return g_ends.mdec_out_pos >= g_ends.mdec_out.size(); };
  e.mdec_out_ready = [] { return g_ends.mdec_out_pos < g_ends.mdec_out.size(); };
  e.mdec_in_block = [](const u32* w, u32 n) {
    g_ends.mdec_in.insert(g_ends.mdec_in.end(), w, w + n);
    return n;
  };
  e.mdec_in_word = [](u32 w) { g_ends.mdec_in.push_back(w); };
  // Empty reads answer 0, as the devices' own ends do.
  e.mdec_out_word = [] {
    return g_ends.mdec_out_pos < g_ends.mdec_out.size() ? g_ends.mdec_out[g_ends.mdec_out_pos++] : 0u;
  };
  e.mdec_in_words_add = [](u32 n) { g_ends.mdec_in_total += n; };
  e.cd_data_ready = [] { return g_ends.cd_pos < g_ends.cd_words.size(); };
  e.cd_read_word = [] {
    return g_ends.cd_pos < g_ends.cd_words.size() ? g_ends.cd_words[g_ends.cd_pos++] : 0u;
  };
  e.cd_sector_words = [] { return g_ends.cd_sector_words; };
  e.cd_setloc_lba = [] { return g_ends.cd_lba; };
  dma_set_device_ends(e);
}

constexpr u32 DMA_REG = 0x1F801080u;
constexpr u32 DPCR = 0x1F8010F0u;
constexpr u32 DICR = 0x1F8010F4u;
// DPCR with every channel enabled (the reset value enables none).
constexpr u32 ALL_CHANNELS_ON = 0x0FEDCBA9u;
inline u32 madr(u32 n) { return DMA_REG + 16 * n; }
inline u32 bcr(u32 n) { return DMA_REG + 16 * n + 4; }
inline u32 chcr(u32 n) { return DMA_REG + 16 * n + 8; }

struct DmaTest : ::testing::Test {
  void SetUp() override { reset_all(); }
  void TearDown() override {
    reset_all();
    dma_set_device_ends({});
    sched_reset_devices();
  }
  void reset_all() {
    clock_reset();
    bus_test_reset();
    bus_io_test_reset();
    bus_code_test_reset();
    bus_arena_test_reset();
    exec_store_pc = 0;
    exec_sandbox_active = 0;
    dma_access_depth = 0;
    core_set_render_pass_port(render_pass_bus_port());
    gl_set_sandbox_port(sandbox_port());
    irq_vblank_test_reset();
    dma_reset();
    dma_walker_stats_reset();
    g_ends = {};
    install_fake_ends();
    devices_install();
    cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
    bus_io_write32(DPCR, ALL_CHANNELS_ON);
  }
  static u32 ram32(u32 off) {
    u32 v;
    std::memcpy(&v, bus_ram + off, 4);
    return v;
  }
  static void set_ram32(u32 off, u32 v) { std::memcpy(bus_ram + off, &v, 4); }
  // Guest time through the clock, with every device step.
  static void run(u32 cycles) {
    clock_add(cycles);
    clock_flush_pending();
    sched_run_due_events();
  }
  static void w32(u32 a, u32 v) { bus_io_write32(a, v); }
  static u32 r32(u32 a) { return bus_io_read32(a); }
};
