// Stand-in for the GPU timeline ring and the device trace, replaced by the
// diagnostics module: entries are only counted.
#include "diag/gpu_diag_services.h"

static u64 s_timeline_total = 0;
i32 ws_backdrop_stretch_on = 1;
i32 ws_backdrop_stretch_pct = 0;

void gpu_timeline_push(u8, u32, u32) { s_timeline_total++; }
u64 gpu_timeline_total() { return s_timeline_total; }
void devtrace_emit(u32, u32) {}
