// Stand-in for the display-list markers of the GPU's tag and history
// module, replaced by that module: no marker is kept.
#include "gpu/gpu_standin.h"

void gpu_dma_marker_reset_list() {}
void gpu_dma_marker_reset() {}
void gpu_dma_marker_set(i32) {}
void gpu_dma_marker_bump(u32, u32) {}
