// Stand-in for the per-primitive widescreen and precision helpers, replaced
// by the GPU's widescreen placement module: with widescreen off and no
// precision tracking, only the size and drawing-area tests act; every
// placement step leaves the primitive as it is.
#include <algorithm>

#include "geometry/ws_gpu_services.h"
#include "gpu/gpu.h"
#include "gpu/gpu_prim_ws.h"

// Answers the size and drawing-area questions from plain coordinate arithmetic and the
// drawing-area edges held in the global gpu, changing neither. The polygon tests build a bounding
// box from the vertices; the rectangle test works from a corner and a size. The empty steps leave
// their arguments untouched, and those with a result return 0. The squash ratio and the
// native-wide question are passed on to the widescreen services.
int gpu_prim_too_large(const i32* xs, const i32* ys, int a, int b) {
  const i32 x0 = std::min({xs[a], xs[1], xs[b]}), x1 = std::max({xs[a], xs[1], xs[b]});
  const i32 y0 = std::min({ys[a], ys[1], ys[b]}), y1 = std::max({ys[a], ys[1], ys[b]});
  // The spans are vertex differences: X running from 0 to 1023 passes, from 0 to 1024 is too
  // large.
  return x1 - x0 >= 1024 || y1 - y0 >= 512;
}

int gpu_prim_outside_draw_area(const i32* xs, const i32* ys, int count) {
  i32 x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
  for (int i = 1; i < count; i++) {
    x0 = std::min(x0, xs[i]);
    x1 = std::max(x1, xs[i]);
    y0 = std::min(y0, ys[i]);
    y1 = std::max(y1, ys[i]);
  }
  // Box and area edges are both inclusive, so a box ending at X 16 still meets an area starting at
  // 16.
  return gpu.draw_area_bottom < y0 || gpu.draw_area_right < x0 || y1 < gpu.draw_area_top ||
         x1 < gpu.draw_area_left;
}

int gpu_rect_outside_draw_area(i32 x, i32 y, i32 w, i32 h) {
  // x + w is one past the last column: x 0 with w 16 misses an area starting at 16.
  return gpu.draw_area_left >= x + w || gpu.draw_area_right < x || gpu.draw_area_top >= y + h ||
         gpu.draw_area_bottom < y;
}

void gpu_prim_ws_rescale(i32*, int) {}
void gpu_prim_native_wide_shift(i32*, int) {}
void gpu_vertex_precision_hook(const int*, const i32*, const i32*) {}
void gpu_vertex_w_hook(const int*) {}
int gpu_poly_projected_oversize(u8) { return 0; }
int gpu_ws_backdrop_stretch(i32*, i32*) { return 0; }
void gpu_ws_quad_squash(i32*, const i32*) {}
void gpu_ws_sprite_tag_remap(i32*) {}
void gpu_ws_quad_edge_extend(i32*) {}
int gpu_ws_group_anchor(const i32*, int, i32*) { return 0; }
void gpu_ws_widen_backdrop(i32*, i32*, i32*, i32*) {}
i32 gpu_ws_sprite_squash(i32*, i32*, i32, i32*) { return 0; }
int gpu_ws_sprite_anchor_squash(i32*, i32*, i32*, i32*) { return 0; }
i32 gpu_ws_prim_x_shift(i32, i32) { return 0; }
i32 gpu_ws_draw_area_margin() { return 0; }
void gpu_ws_ratio(i32* n, i32* d) { ws_squash_ratio(n, d); }
int gpu_native_wide_active() { return ws_mode() == 2 && !ws_suppressed(); }
