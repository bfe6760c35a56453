// Stand-ins for the core services of exec_links.h whose modules are not built
// yet. Each does the least its service promises: no entry hooks, no BIOS call
// hook, the idle skip off, no lockstep capture. (The scheduler, guest threads,
// the unknown-target handler, the game range test and the bail flag live in
// core/sched.cpp, core/guest_threads.cpp, core/fatal_cpu.cpp,
// core/game_dispatch.cpp and core/interp_calls.cpp.) Each definition moves to
// its module when that lands.
#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/exec_links.h"
#include "diag/diag.h"

void fn_entry_hook(cpu_state*, u32) {}


int (*bios_call_hook_ptr)(cpu_state*, u32) = nullptr;
void bios_hook_configure(int kernel_events, int boot_skip) {
  // No hook exists yet to install; every configuration leaves none.
  (void)kernel_events;
  (void)boot_skip;
  bios_call_hook_ptr = nullptr;
}

i32 idle_skip_switch = -1;
int idle_skip_enabled() {
  if (idle_skip_switch < 0) idle_skip_switch = 0;
  return idle_skip_switch;
}
void idle_skip_check(cpu_state*, u32) {}

void lockstep_note_irq() {}
