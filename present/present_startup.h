// What start-up asks of presentation: the display aspect, post effects,
// frame blending, the dual raster and the OpenGL picture's scale.
//
// Stand-in header: the presentation module replaces it with its own.
#pragma once

#include "core/types.h"
#include "present/interpolation.h"  // set_interpolation

struct gl_scale_record {
  i32 requested_scale;  // scale asked for
  i32 effective_scale;  // scale in effect
  i32 drawable_w;       // drawable size in pixels
  i32 drawable_h;
  i32 max_scale;        // largest scale the drawable allows
  i32 clamp_reason;     // why the scale was reduced (0 none)
};

void set_display_aspect(i32 width, i32 height);
void set_scanlines(i32 on, float strength);
void gl_fmv_chroma(i32 on);
void gl_texture_lod(i32 mode, i32 anisotropy);
void gl_accurate_blending(i32 on);
void gl_dithering(i32 mode);
void set_cpu_auth_dual(i32 on);
i32 cpu_auth_dual_get();
void gl_renderer_destroy();
void set_swap_interval(i32 interval);
void set_dynamic_resolution(i32 on);
void set_bloom(i32 on);
void post_shader(const char* preset);
void set_bezel(const u8* rgba, i32 width, i32 height);
void gl_scale_info(gl_scale_record* out);
