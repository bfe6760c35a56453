// Shared set-up of the guest memory tests: every memory module back to its
// process-start state.
#pragma once

#include <gtest/gtest.h>

#include "core/segment_miss.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/nested_clock.h"
#include "core/fn_entry_hook.h"
#include "core/bios_backend.h"
#include "core/mod_arena.h"
#include "core/bios_dispatch.h"
#include "core/irq_state.h"
#include "core/lockstep.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/dispatch_slow.h"
#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "state/sandbox.h"

// Puts the clock, bus, arena, segment-miss and execution globals back to known values, then
// installs the two sandbox ports. The memory_test fixture runs it before and after each test, so a
// test neither inherits state nor leaves its own to the next suite.
inline void memory_reset_all() {
  clock_reset();
  clock_ratio_q16 = CLOCK_RATIO_ONE;
  // Goes with the ratio above: a remainder left from another ratio would otherwise carry into the
  // next charge.
  clock_ratio_fraction = 0;
  bus_test_reset();
  bus_io_test_reset();
  bus_code_test_reset();
  bus_arena_test_reset();
  segmiss_test_reset();
  bios_backend_view_set(nullptr);
  exec_set_game_started(0);
  exec_store_pc = 0;
  exec_sandbox_active = 0;
  dma_access_depth = 0;
  core_set_render_pass_port(render_pass_bus_port());  // the sandbox's bus calls, as app/ installs them
  gl_set_sandbox_port(sandbox_port());
}

class memory_test : public ::testing::Test {
 protected:
  void SetUp() override { memory_reset_all(); }
  void TearDown() override { memory_reset_all(); }
};
