// Diagnostics switches the GPU's software backend reads (the device trace
// and the GPU timeline are in diag/device_trace.h).
//
// Stand-in header: the diagnostics module replaces it.
#pragma once

#include "core/types.h"
#include "diag/device_trace.h"

// Backdrop stretching of HUD primitives in a native-wide buffer (on) and
// its percentage override (0 = automatic); set by a debug command.
extern i32 ws_backdrop_stretch_on;
extern i32 ws_backdrop_stretch_pct;
// Its x guard in pixels and its per-primitive mode (0 = off: the extent
// decides; else the per-primitive HUD test does).
extern i32 ws_backdrop_stretch_thresh;
extern i32 ws_backdrop_stretch_mode;
