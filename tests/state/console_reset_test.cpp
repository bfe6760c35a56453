// The console reset: each module's run state back to its start, what was
// put into the console kept, and the reset after a state load touching only
// what a state does not carry.
#include "state/console_reset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_state.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/fatal_cpu.h"
#include "core/fn_entry_hook.h"
#include "core/icache.h"
#include "core/idle_skip.h"
#include "core/interp.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/precise_slice.h"
#include "core/sched.h"
#include "core/segment_miss.h"
#include "core/syscall.h"
#include "core/vsync_hle.h"
#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "devices/timers.h"
#include "gte/pgxp.h"
#include "gpu/gpu.h"
#include "gpu/gpu_frame_latch.h"
#include "tests/state/state_console.h"

namespace {

// One module's piece of run state: how a run leaves it and whether it is
// back at its start.
struct reset_case {
  // Printed when a check fails, since the cases share the same assertion lines.
  const char* name;
  // Must leave something that at_start rejects. The cases are dirtied one after another on the
  // same console with no reset between them, so a new case must not undo the mark of an earlier
  // one.
  std::function<void()> dirty;
  // Looks only at the fields its own dirty step changed, as a sample of the module rather than
  // proof that all of it was reset.
  std::function<bool()> at_start;
};

// Packs the counter and the mode of timer 0 into one word, so a single comparison with 0 covers
// both. Counter 0x77 with mode 0x48 would give 0x00480077. The values of timers 1 and 2 are read
// but not used.
u32 timer0_counter() {
  u16 counter[3], target[3];
  u32 mode[3], line[3], frac[3];
  timers_state_get(counter, mode, target, line, frac);
  return counter[0] | mode[0] << 16;
}

// A start value is not always zero: the pad buttons rest at 0xFFFF, the serial status at 5, the
// shadow generation at 1, and the display begins disabled. Such rows dirty the field with some
// other value, often 0, and compare with the real start. In the timers row the mode is written
// before the counter, because a mode write sets the counter back to 0 on this hardware.
const reset_case k_cases[] = {
    {"clock", [] { clock_cycles = 123456; }, [] { return clock_now() == 0; }},
    {"ram", [] { bus_ram_base()[0x1234] = 7; }, [] { return bus_ram_base()[0x1234] == 0; }},
    {"scratchpad", [] { bus_scratchpad_base()[5] = 9; }, [] { return bus_scratchpad_base()[5] == 0; }},
    {"store pc", [] { exec_store_pc = 0x80012340u; }, [] { return exec_store_pc == 0; }},
    {"cache control", [] { bus_cache_control = 0x804u; }, [] { return bus_cache_control == 0; }},
    {"bus counters", [] { bus_raw_write_count = 3; }, [] { return bus_raw_write_count == 0; }},
    {"interrupt words", [] { irq_status = 5, irq_mask = 7; },
     [] { return irq_status == 0 && irq_mask == 0; }},
    {"bus I/O counters", [] { bus_io_access_count = 11; }, [] { return bus_io_access_count == 0; }},
    {"dispatch depth and key", [] { bios_dispatch_depth = 2, exec_last_dispatch_key = 0x80; },
     [] { return bios_dispatch_depth == 0 && exec_last_dispatch_key == 0; }},
    {"exception state", [] { exc_in_exception = 1; }, [] { return cpu_in_exception() == 0; }},
    {"interrupt counters", [] { svc_calls = 4; },
     [] {
       // Begins at 1 so that a call which wrote nothing could not pass for a cleared counter. The
       // other five outputs are not needed and are passed as null.
       u64 calls = 1;
       cpu_irq_delivery_counters(&calls, nullptr, nullptr, nullptr, nullptr, nullptr);
       return calls == 0;
     }},
    {"scheduler", [] { sched_unwinds = 2, sched_exit_flag = 1; },
     [] { return sched_unwinds == 0 && sched_exit_flag == 0; }},
    {"system calls", [] { syscall_counts[1] = 6; }, [] { return syscall_counts[1] == 0; }},
    {"interpreter", [] { exec_dispatch_count = 8; }, [] { return exec_dispatch_count == 0; }},
    {"slow dispatch", [] { dispatch_slow_calls = 9; }, [] { return dispatch_slow_calls == 0; }},
    {"fatal sampler", [] { fatal_address_error_hits = 1; }, [] { return fatal_address_error_hits == 0; }},
    {"game started", [] { exec_set_game_started(1); }, [] { return exec_game_started() == 0; }},
    {"idle skip", [] { idle_skip_count = 12; }, [] { return idle_skip_count == 0; }},
    {"VSync fast path", [] { vsync_hle_stats.horizon_hits = 3; }, [] { return vsync_hle_stats.horizon_hits == 0; }},
    {"segment misses", [] { segmiss_record(0x80010000u, 0x80020000u, 0, 0, 0, 1); },
     [] { return segmiss_total() == 0 && segmiss_site_count() == 0; }},
    {"precise slices", [] { precise_slice_stats.slices = 2; }, [] { return precise_slice_stats.slices == 0; }},
    {"precision shadows", [] { pgxp_generation = 40, pgxp_counters[0] = 1; },
     [] { return pgxp_generation == 1 && pgxp_counters[0] == 0; }},
    {"instruction cache", [] { icache_tags[3] = 0x80u; }, [] { return icache_tags[3] == ICACHE_RESET_TAG; }},
    {"timers", [] { timer_write_reg(0x1F801104u, 0x0048u); timer_write_reg(0x1F801100u, 0x77u); },
     [] { return timer0_counter() == 0; }},
    {"DMA", [] { dma_ctl.dpcr = 0; }, [] { return dma_ctl.dpcr == DMA_DPCR_RESET; }},
    {"serial port", [] { sio_port.stat = 0, sio_port.transfer_seq = 40; },
     [] { return sio_port.stat == 0x0005 && sio_transfer_seq() == 0; }},
    {"pads", [] { pad_set_buttons(0, 0x1234); }, [] { return pad_slots[0].buttons == 0xFFFF; }},
    {"sound RAM", [] { spu_ram_base()[100] = 3; }, [] { return spu_ram_base()[100] == 0; }},
    {"VBlank pacing", [] { vblank_cycle_accum = 10, vblank_paced_raises = 5, vblank_last_sio_cycle = 99; },
     [] { return vblank_cycle_accum == 0 && vblank_paced_raises == 0 && vblank_last_sio_cycle == 0; }},
    {"drive", [] { cdrom_controller.irq_enable = 0; cdrom_controller.stat = 0x42; },
     [] { return cdrom_controller.irq_enable == 0x1F && cdrom_controller.stat == CDROM_STAT_SHELL; }},
    {"drive boost", [] { cdrom_savestate_boost(); }, [] { return cdrom_savestate_boost_left() == 0; }},
    {"VRAM", [] { gpu_vram.px[10][20] = 0x7FFF; }, [] { return gpu_vram.px[10][20] == 0; }},
    {"GPU registers", [] { gpu.display_disabled = 0, gpu.draw_offset_x = 5; },
     [] { return gpu.display_disabled == 1 && gpu.draw_offset_x == 0; }},
    {"GPU counters", [] { gpu_gp0_write_count = 13; }, [] { return gpu_gp0_write_count == 0; }},
};

// Gives each test a console with the GPU connected and already reset once, so whatever a test
// finds changed afterwards comes from its own steps.
class console_reset_test : public ::testing::Test {
 protected:
  void SetUp() override {
    state_console_setup();
    gpu_install_io();
    // VBlank, DMA and the interrupt code each reach the GPU through a port of their own. The ports
    // are set before the reset, which leaves installed ports in place.
    vblank_set_gpu_port(gpu_vblank_port());
    dma_set_gpu_port(gpu_dma_port());
    irq_set_gpu_port(gpu_irq_port());
    // Null means there is no CPU record to reset; only the modules go back to their start.
    console_reset(nullptr);
  }
};

TEST_F(console_reset_test, every_module_returns_to_its_start) {
  for (const reset_case& c : k_cases) {
    c.dirty();
    // Guards the test itself. A case whose dirty step changed nothing would pass the later check
    // even if the reset skipped that module, so it stops here and names the case.
    ASSERT_FALSE(c.at_start()) << c.name << ": the case does not change what it checks";
  }
  // One reset has to clear all the marks together, which also shows that no module's reset
  // disturbs another that was already back at its start.
  console_reset(nullptr);
  for (const reset_case& c : k_cases) EXPECT_TRUE(c.at_start()) << c.name;
}

TEST_F(console_reset_test, the_cpu_record_starts_at_the_reset_vector) {
  cpu_state ctx{};
  ctx.pc = 0x80010000u;
  ctx.gpr[4] = 0x1234u;
  ctx.cop0[COP0_SR] = 0;
  // A nonzero clock makes the order inside the reset visible. If the CPU record were seeded before
  // the clock went back to 0, hilo_ready_cycle would come out as 5000.
  clock_cycles = 5000;
  console_reset(&ctx);
  EXPECT_EQ(ctx.pc, CPU_RESET_PC);
  EXPECT_EQ(ctx.gpr[4], 0u);
  EXPECT_EQ(ctx.cop0[COP0_SR], CPU_RESET_SR);
  EXPECT_EQ(ctx.hilo_ready_cycle, 0u);  // timing seeded from the reset clock
  // The record was created zeroed, so this pointer can only have been filled in by the reset. Code
  // that reads memory through the record depends on it.
  EXPECT_EQ(ctx.read32, &bus_read32);
}

// What was put into the console is not the reset's to take out.
TEST_F(console_reset_test, what_the_console_holds_stays) {
  bus_bios_rom[0x100] = 0xAB;
  bus_program_ram_interpreted = 1;
  // These stand for choices made from outside: the region, the requested drive speed and the
  // scheduler default. Each is given a value to look for after the reset, which must not fall back
  // to a default.
  cdrom_set_region_code("SCEE");
  cdrom_controller.speed_divisor_requested = 2;
  sched_hle_default = 0;
  console_reset(nullptr);
  EXPECT_EQ(bus_bios_rom[0x100], 0xAB);
  EXPECT_EQ(bus_program_ram_interpreted, 1);
  // Compares the four letters only and says nothing about what follows them in the field.
  EXPECT_EQ(std::memcmp(cdrom_controller.region_code, "SCEE", 4), 0);
  EXPECT_EQ(cdrom_controller.speed_divisor_requested, 2);
  EXPECT_EQ(sched_hle_default, 0);
  EXPECT_NE(bus_io_devices.gpu_read_status, nullptr);  // the installed ports
  // Because the reset keeps these two settings, they would carry over into later tests unless they
  // were put back by hand.
  bus_program_ram_interpreted = 0;
  sched_hle_default = 1;
}

// After a load the sections carry the console: the interrupt words, the
// VBlank accumulator, RAM and VRAM stay as loaded; the service's latches,
// the serial bookkeeping and the latched frame are made to match them.
TEST_F(console_reset_test, the_reset_after_a_load_keeps_what_the_state_carried) {
  cpu_state ctx{};
  cpu_state_prepare(&ctx);
  clock_cycles = 70000;
  // None of these loaded values is zero, so a full reset run here by mistake would wipe them and
  // be noticed.
  irq_status = 5;
  irq_mask = 9;
  vblank_cycle_accum = 321;
  bus_ram_base()[0x40] = 0x5A;
  gpu_vram.px[1][2] = 0x1234;
  // The port says 17 transfers while the VBlank bookkeeping still says 3, as when a state is
  // loaded over a console that was already running. The reset must bring the bookkeeping to 17 and
  // stamp it with the loaded clock, 70000, so that the time since the last serial transfer is
  // counted from the load.
  sio_port.transfer_seq = 17;
  vblank_last_sio_seq = 3;
  vblank_last_sio_cycle = 5;
  // A latch left over from before the load. It must be cleared, or the console would go on as if
  // it were still inside an exception.
  exc_in_exception = 1;
  console_reset_after_load(&ctx);
  EXPECT_EQ(irq_status, 5u);
  EXPECT_EQ(irq_mask, 9u);
  EXPECT_EQ(vblank_cycle_accum, 321u);
  EXPECT_EQ(bus_ram_base()[0x40], 0x5A);
  EXPECT_EQ(gpu_vram.px[1][2], 0x1234);
  EXPECT_EQ(clock_now(), 70000u);
  EXPECT_EQ(vblank_last_sio_seq, 17u);
  EXPECT_EQ(vblank_last_sio_cycle, 70000u);
  EXPECT_EQ(cpu_in_exception(), 0);
  // Seeded from the clock as in the full reset, but here the clock keeps its loaded value, so the
  // result is 70000 rather than 0.
  EXPECT_EQ(ctx.hilo_ready_cycle, 70000u);
}

}  // namespace
