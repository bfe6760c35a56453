// Stand-in for the diagnostics module's device trace and GPU timeline,
// replaced by that module: the trace is never armed and the timeline keeps
// nothing.
#include "diag/device_trace.h"

void devtrace_emit(u32, u32) {}
void gpu_timeline_push(u8, u32, u32) {}
