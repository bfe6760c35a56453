// Stand-in for the precision tracker's CPU hooks, replaced by the geometry
// subsystem's precision module: precision tracking is off, so every hook
// returns at once.
#include "core/aot_abi.h"
#include "core/cpu_state.h"
#include "geometry/widescreen_services.h"

i32 pgxp_tracking_live = 0;

void pgxp_on_alu(cpu_state*, u32, u32, u32, u32) {}
void pgxp_on_load(cpu_state*, u32, u32, u32) {}
void pgxp_on_store(cpu_state*, u32, u32, u32) {}
void pgxp_on_muldiv(cpu_state*, u32, u32, u32, u32, u32) {}
void pgxp_on_cop2_transfer(cpu_state*, u32, u32, u32) {}
