// The diagnostic switches the GPU's software backend and the wide
// compositor read, set by debug commands: backdrop stretching of HUD and 2D
// primitives drawn into a native-wide display buffer.
#pragma once

#include "core/types.h"
#include "diag/device_trace.h"
#include "diag/gpu_timeline.h"

// Backdrop stretching about the centre of the 4:3 picture (on) and its
// percentage override (0 = automatic: width / (width - 2 x margin)).
extern i32 ws_backdrop_stretch_on;
extern i32 ws_backdrop_stretch_pct;
// Its x guard in pixels and its per-primitive mode (0 = off: the extent
// decides; else the per-primitive HUD test does).
extern i32 ws_backdrop_stretch_thresh;
extern i32 ws_backdrop_stretch_mode;
