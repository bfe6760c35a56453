// What start-up asks of presentation: the display aspect, post effects,
// frame blending, the dual raster, the OpenGL settings and the picture's
// scale report.
//
// The settings live in the modules included here.
#pragma once

#include "core/types.h"
#include "gl/surfaces/dynres_switch.h"  // set_dynamic_resolution
#include "gl/gl_setting_commands.h"  // aspect, scanlines, LOD, blending, dithering, bloom, scale
#include "present/interpolation.h"  // set_interpolation
#include "gl/postfx/postfx_slots.h"   // post_shader
#include "gl/present/present_commands.h"  // swap interval, bezel, dual raster, teardown
