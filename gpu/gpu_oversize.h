// The record of one projected-oversize triangle: a widened textured polygon
// that the GPU hands to the OpenGL renderer in homogeneous coordinates
// (gpu/gpu_present_port.h), which clips it and fans it into triangles.
#pragma once

#include "core/types.h"

// One vertex in homogeneous coordinates: the screen position is x / w,
// y / w; u, v texel coordinates; r, g, b the 8-bit value / 255.
struct oversize_vertex {
  double x, y, w, u, v, r, g, b;
};
// The payload of an oversize polygon (render-ring record kind 28).
struct projected_oversize_record {
  oversize_vertex v[3];
  u32 texpage, clut_x, clut_y;
  i32 raw, semi, perspective;
};
static_assert(sizeof(projected_oversize_record) == 216);
