// What start-up asks of presentation: the display aspect, post effects,
// frame blending, the dual raster and the OpenGL picture's scale.
//
// Stand-in header for the settings a later part of presentation owns
// (aspect, scanlines, filters, post effects, scale report); the present
// path's own commands are in present_commands.h, dynamic resolution's in
// dynres_switch.h.
#pragma once

#include "core/types.h"
#include "present/interpolation.h"  // set_interpolation
#include "present/dynres_switch.h"  // set_dynamic_resolution
#include "present/present_commands.h"  // swap interval, bezel, dual raster, teardown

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
void set_bloom(i32 on);
void post_shader(const char* preset);
void gl_scale_info(gl_scale_record* out);
