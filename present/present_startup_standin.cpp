// Start-up's presentation services.
//
// Stand-in until the presentation module lands and replaces this file: the
// values are kept and nothing is drawn with them.
#include "present/present_startup.h"

#include "gl/gl_renderer.h"
#include "present/present_fit.h"

void set_display_aspect(i32 width, i32 height) {
  present_display_aspect.w = width;
  present_display_aspect.h = height;
}
void set_scanlines(i32, float) {}
void gl_fmv_chroma(i32) {}
void gl_texture_lod(i32, i32) {}
void gl_accurate_blending(i32) {}
void gl_dithering(i32) {}
void set_bloom(i32) {}
void post_shader(const char*) {}
void gl_scale_info(gl_scale_record* out) {
  *out = gl_scale_record{gl_rs.requested_scale, gl_rs.effective_scale, 0, 0,
                         gl_rs.windowed ? gl_rs.effective_scale : gl_rs.hr_scale,
                         gl_rs.gl_clamp_reason};
}
