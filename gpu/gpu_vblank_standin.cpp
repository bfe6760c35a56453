// Stand-in for the GPU's VBlank handler, replaced by the GPU VBlank and
// read-out module: no frame is presented and no callback runs.
#include "gpu/gpu_standin.h"

void gpu_on_vblank() {}
