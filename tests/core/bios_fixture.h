// Shared set-up of the dispatcher and interrupt tests: every module they
// touch back to its start state, a prepared CPU record, small helpers to
// place guest words and fake translated functions.
#pragma once

#include <cstdlib>
#include <cstring>

#include "core/bios_backend.h"
#include "core/bios_dispatch.h"
#include "core/bus.h"
#include "core/bus_io.h"
#include "core/clock.h"
#include "core/code_valid.h"
#include "core/cpu_state.h"
#include "core/dispatch_slow.h"
#include "core/fatal_cpu.h"
#include "core/aot_abi.h"
#include "core/bios_call_hook.h"
#include "core/guest_threads.h"
#include "core/idle_skip.h"
#include "core/lockstep.h"
#include "core/sched.h"
#include "core/interp.h"
#include "core/irq_service.h"
#include "core/irq_state.h"
#include "core/fn_entry_hook.h"
#include "core/segment_miss.h"
#include "core/nested_clock.h"
#include "core/icache.h"
#include "core/game_dispatch.h"

// Resets the guest modules and prepares ctx (SR 0, pc 0, a RAM stack).
inline void guest_fixture_reset(cpu_state* ctx) {
  bus_test_reset();
  bus_io_test_reset();
  bus_code_test_reset();
  clock_reset();
  segmiss_test_reset();
  bios_backend_test_reset();
  bios_dispatch_test_reset();
  cpu_irq_test_reset();
  bios_call_hook_ptr = nullptr;
  dispatch_slow_test_handler = nullptr;
  dispatch_slow_calls = 0;
  dispatch_slow_last_pc = 0;
  // Unknown targets stop the run instead of halting the test program.
  setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
  fatal_cpu_test_reset();
  exec_dispatch_reentry = 0;
  exec_dispatch_reentry_resets = 0;
  exec_set_game_started(0);
  idle_skip_switch = 0;
  cpu_state_prepare(ctx);
  ctx->pc = 0;
  ctx->cop0[COP0_SR] = 0;
  ctx->gpr[29] = 0x801FFF00u;
}

// Stores a word into guest RAM at a physical offset (no hooks).
inline void guest_poke32(u32 offset, u32 value) {
  std::memcpy(bus_ram + (offset & 0x7FFFFFu), &value, 4);
}
inline u32 guest_peek_ram32(u32 offset) {
  u32 v;
  std::memcpy(&v, bus_ram + (offset & 0x7FFFFFu), 4);
  return v;
}
