// What the guest run asks of the save-state layer above it: the scheduler's
// restart query at the end of each run (only the rollback side of a netplay
// session asks for restarts) and the save-state dump a start-up option asks
// for at the game's entry point. The save-state layer fills the port
// (state/state_ports.h) and app/ installs it at
// start-up; until then no run restarts and no dump is written.
#pragma once

#include "core/types.h"

struct cpu_state;

struct run_state_port {
  // 1 with *pc set when the run should restart there; 0 = no restart.
  int (*restart_query)(cpu_state* ctx, u32* pc);
  // The game reached its entry point: writes a requested dump, if any.
  void (*entry_dump)(cpu_state* ctx);
};

// Installs the calls; null restores the defaults. The run keeps the pointer.
void run_set_state_port(const run_state_port* port);

// The installed calls (never null).
const run_state_port& run_state();
