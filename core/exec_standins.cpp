// Stand-ins for the core services of exec_links.h whose modules are not built
// yet. Each does the least its service promises: no entry hooks, no BIOS call
// hook, the HLE thread scheduler off, one host fiber, the idle skip off, no
// lockstep capture. The unknown-target stand-in stops the run (pc 0) and
// counts the target, since nothing can emulate or report it yet. Each
// definition moves to its module when that lands.
#include "core/bus.h"
#include "core/cpu_state.h"
#include "core/exec_links.h"
#include "diag/diag.h"

void fn_entry_hook(cpu_state*, u32) {}

int game_code_in_range(u32 pc) { return ((pc & 0x1FFFFFFCu) - 0xCDC54u) < 0xB3800u; }

void cpu_fetch_hook(cpu_state*, u32) {}

int (*bios_call_hook_ptr)(cpu_state*, u32) = nullptr;
void bios_hook_configure(int kernel_events, int boot_skip) {
  // No hook exists yet to install; every configuration leaves none.
  (void)kernel_events;
  (void)boot_skip;
  bios_call_hook_ptr = nullptr;
}

u64 dispatch_unknown_target_count = 0;
void dispatch_unknown_target(cpu_state* ctx, u32, u32) {
  ++dispatch_unknown_target_count;
  ctx->pc = 0;
}

i32 exec_dispatch_reentry = 0;
u64 exec_dispatch_reentry_resets = 0;

int sched_hle_enabled() { return 0; }
u8 sched_restart_pending() { return 0; }
void sched_hand_thread_switch() { fatal_halt("scheduler: thread switch without a scheduler run"); }

u32 hle_current_tcb() {
  u32 holder = 0;
  if (!bus_peek32(0x108u, &holder) || holder == 0) return 0;
  u32 tcb = 0;
  if (!bus_peek32(holder, &tcb)) return 0;
  return tcb;
}
void hle_set_current_tcb(u32 tcb) {
  u32 holder = 0;
  if (bus_peek32(0x108u, &holder) && holder != 0) bus_host_write32(holder, tcb);
}
void save_context_to_tcb(cpu_state*, u32, u32) {}

static int s_main_fiber = 0;
void* hle_fiber_current() { return &s_main_fiber; }
void hle_fiber_switch(void*) {}

i32 idle_skip_switch = -1;
int idle_skip_enabled() {
  if (idle_skip_switch < 0) idle_skip_switch = 0;
  return idle_skip_switch;
}
void idle_skip_check(cpu_state*, u32) {}

void lockstep_note_irq() {}
