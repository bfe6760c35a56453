// Stand-in for the executor's drawing branches (polygons, lines,
// rectangles), replaced by the GPU's primitive executor: drawing commands are
// counted by the dispatcher and dropped.
#include "gpu/gpu_exec.h"

void gpu_exec_polygon(u8) {}
void gpu_exec_line(u8) {}
void gpu_exec_rect(u8) {}
void gpu_prim_x_extent(u8, i32* min_x, i32* max_x) { *min_x = *max_x = 0; }
int gpu_quad_corner_mask(const i32*, const i32*) { return 0; }
