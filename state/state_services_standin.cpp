// Stand-in for the save-state, self-check and netplay boundary services,
// replaced by that subsystem's modules: no slot request can be pending, no
// session or self-check runs, and the boundary hooks are empty (as the
// netplay and rewind hooks are in this edition).
#include "state/state_services.h"

void savestate_execute_pending(cpu_state*, u32) {}
i32 net_session_live = 0;
int selfcheck_enabled() { return 0; }
void net_block_boundary_hook(cpu_state*, u32) {}
void selfcheck_snapshot_at_boundary(cpu_state*, u32) {}
void rewind_block_boundary_hook(cpu_state*, u32) {}
static i32 disc_suffix = 0;
void savestate_set_disc_suffix(i32 n) { disc_suffix = n; }
i32 savestate_disc_suffix() { return disc_suffix; }
