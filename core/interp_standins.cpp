// Stand-ins for the core services of interp_links.h whose modules are not
// built yet. Each does the least its service promises: no precise slice
// runs, the VSync fast path never takes a call, no clamp sites, no
// game-start work, no hot-address counting, no function lockstep, no
// widescreen site caches. Each definition moves to its module when that
// lands.
#include "core/interp_links.h"

int precise_slice_interpreting() { return 0; }





int interp_screen_bound_site(u32) { return 0; }
int interp_screen_compare_site(u32) { return 0; }
u32 interp_ws_clip_edge_load(u32, u32 value) { return value; }
int interp_backdrop_site(cpu_state*, u32, u32) { return 0; }
