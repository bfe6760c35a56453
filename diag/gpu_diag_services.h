// Diagnostics services the GPU writes into or reads.
//
// Stand-in header: the diagnostics module replaces it.
#pragma once

#include "core/types.h"

// Appends {cycle, frame, a, b, kind} to the GPU timeline ring. Kinds: 1
// VBlank, 2 GP1(05h), 3 GP0(E3h), 4 list walk start, 5 walk end, 9 fill.
void gpu_timeline_push(u8 kind, u32 a, u32 b);
u64 gpu_timeline_total();
// While the device trace is armed, appends one entry.
void devtrace_emit(u32 source, u32 detail);
// Backdrop stretching of HUD primitives in a native-wide buffer (on) and
// its percentage override (0 = automatic).
extern i32 ws_backdrop_stretch_on;
extern i32 ws_backdrop_stretch_pct;
