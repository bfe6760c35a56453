// The device trace and the GPU timeline that the console devices write.
//
// Stand-in header: the diagnostics module replaces it.
#pragma once

#include "core/types.h"

// While the device trace is armed, appends {sequence, cycle, frame, source,
// detail}; otherwise nothing.
void devtrace_emit(u32 source, u32 detail);

// GPU timeline kinds.
enum : u8 {
  GPU_TIMELINE_VBLANK = 1,
  GPU_TIMELINE_WALK_START = 4,  // a = list address, b = 0
  GPU_TIMELINE_WALK_END = 5,    // a = nodes, b = words
};
// Appends {cycle, frame, a, b, kind} unless the timeline is frozen.
void gpu_timeline_push(u8 kind, u32 a, u32 b);
