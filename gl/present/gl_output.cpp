#include "gl/present/gl_output.h"

#include <cstdlib>
#include <cstring>

#include "gl/gl_renderer.h"
#include "platform/host_clock.h"
#include "platform/host_sdl.h"

gl_aspect gl_display_aspect;
gl_window_override gl_window_size_override;
u32 gl_window_fbo = 0;

bool gl_fill_screen_on() {
  const char* v = std::getenv("PS1_VELDCRAFT_FILL_SCREEN");
  return v != nullptr && v[0] == '1';
}

void gl_output_aspect(bool base_43, i32* num, i32* den) {
  i32 a = base_43 ? 4 : gl_display_aspect.w;
  i32 b = base_43 ? 3 : gl_display_aspect.h;
  if (const char* o = std::getenv("PS1_VELDCRAFT_OUTPUT_ASPECT")) {
    if (std::strcmp(o, "16:9") == 0) a = 16, b = 9;
    else if (std::strcmp(o, "21:9") == 0) a = 21, b = 9;
  }
  *num = a;
  *den = b;
}

gl_box gl_output_fit(i32 width, i32 height, i32 num, i32 den) {
  if (gl_fill_screen_on() || num < 1 || den < 1) return gl_box{0, 0, width, height};
  i64 h = static_cast<i64>(width) * den / num;
  i64 w = width;
  if (height < h) {
    h = height;
    w = static_cast<i64>(height) * num / den;
  }
  return gl_box{static_cast<i32>((width - w) / 2), static_cast<i32>((height - h) / 2),
                static_cast<i32>(w), static_cast<i32>(h)};
}

gl_box gl_output_rect(i32 width, i32 height, bool base_43) {
  i32 num = 0, den = 0;
  gl_output_aspect(base_43, &num, &den);
  return gl_output_fit(width, height, num, den);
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
  if (r.w > 0 && r.h > 0 && static_cast<i64>(r.w) * r.h < static_cast<i64>(w) * h) {
    *out_w = r.w;
    *out_h = r.h;
  }
}

u64 gl_now_ns() { return plat_monotonic_ns(); }
