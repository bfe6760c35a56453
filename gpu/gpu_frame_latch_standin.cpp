// Stand-in for the GPU's deferred frame-callback latch, replaced by the GPU
// module: no GPU exists yet, so nothing is ever latched.
#include "gpu/gpu_frame_latch.h"

void gpu_run_deferred_frame_callback() {}
void gpu_frame_latch_clear() {}
