/*
 * Defines the renderer's shared state with its starting values, and the helpers that clamp a scale
 * request and grow a bookkeeping rectangle.
 */
#include "gl/gl_renderer.h"

#include <algorithm>

#include "gl/gl_faults.h"

gl_renderer_state gl_rs = [] {
  gl_renderer_state s{};
  s.requested_scale = s.effective_scale = s.hr_scale = 1;
  s.draw_area_right = 1023;
  s.draw_area_bottom = 511;
  s.anisotropy = 1;
  s.stencil_mask_synced = 1;
  return s;
}();
vram_image* gl_vram = nullptr;
gl_fault_plan gl_faults;

void gl_renderer_request_scale(i32 scale) { gl_rs.requested_scale = std::clamp(scale, 1, 32); }

void gl_rect_unite(gl_rect* r, i32 x0, i32 y0, i32 x1, i32 y1) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, 1023);
  y1 = std::min(y1, 511);
  // A rectangle wholly outside VRAM leaves r untouched.
  if (x1 < x0 || y1 < y0) return;
  if (!r->valid) {
    *r = {x0, y0, x1, y1, 1};
    return;
  }
  // The result is a bounding box: 0..9 united with 20..29 gives 0..29, gap included.
  r->x0 = std::min(r->x0, x0);
  r->y0 = std::min(r->y0, y0);
  r->x1 = std::max(r->x1, x1);
  r->y1 = std::max(r->y1, y1);
}
