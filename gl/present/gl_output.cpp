/*
 * Finds the window's size, from the override if it is on and else from the host window, fits the
 * picture's aspect into it, and uses that rectangle to decide whether a copy of the picture can be
 * made smaller.
 */
#include "gl/present/gl_output.h"

#include "gl/gl_renderer.h"
#include "platform/host_clock.h"
#include "platform/host_sdl.h"
#include "present/output_fit.h"

gl_aspect gl_display_aspect;
gl_window_override gl_window_size_override;
u32 gl_window_fbo = 0;

gl_box gl_output_rect(i32 width, i32 height, bool base_43) {
  const output_box b =
      output_fit_now(width, height, base_43 ? 4 : gl_display_aspect.w, base_43 ? 3 : gl_display_aspect.h);
  return gl_box{b.x, b.y, b.w, b.h};
}

bool gl_window_pixels(i32* width, i32* height) {
  if (gl_window_size_override.on) {
    *width = gl_window_size_override.w;
    *height = gl_window_size_override.h;
    return *width > 0 && *height > 0;
  }
  if (gl_rs.window == nullptr) return false;
  return host_window_size_in_pixels(gl_rs.window, width, height) && *width > 0 && *height > 0;
}

void gl_present_fit_rect(i32 w, i32 h, bool fit_43, i32* out_w, i32* out_h) {
  *out_w = w;
  *out_h = h;
  i32 ww = 0, wh = 0;
  if (!gl_rs.windowed || !gl_window_pixels(&ww, &wh)) return;
  const gl_box r = gl_output_rect(ww, wh, fit_43);
  // The products are 64-bit so that large areas do not overflow. A 1280x960 source shrinks to a
  // 960x720 rectangle, but stays as it is for 1920x1440.
  if (r.w > 0 && r.h > 0 && static_cast<i64>(r.w) * r.h < static_cast<i64>(w) * h) {
    *out_w = r.w;
    *out_h = r.h;
  }
}

u64 gl_now_ns() { return plat_monotonic_ns(); }
