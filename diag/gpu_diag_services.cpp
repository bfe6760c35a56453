// The GPU's diagnostic switches at their start values.
#include "diag/gpu_diag_services.h"

i32 ws_backdrop_stretch_on = 1;
i32 ws_backdrop_stretch_pct = 0;
i32 ws_backdrop_stretch_thresh = 0;
i32 ws_backdrop_stretch_mode = 0;
