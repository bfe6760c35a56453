// Stand-in for the self-check and netplay boundary services, replaced by
// those modules: no session or self-check runs, and the boundary hooks are
// empty (as the netplay and rewind hooks are in this edition).
#include "state/state_services.h"

i32 net_session_live = 0;
int net_is_host() { return 0; }
int selfcheck_enabled() { return 0; }
void net_block_boundary_hook(cpu_state*, u32) {}
void selfcheck_snapshot_at_boundary(cpu_state*, u32) {}
void rewind_block_boundary_hook(cpu_state*, u32) {}
