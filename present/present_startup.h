// What start-up asks of presentation: the display aspect, post effects,
// frame blending, the dual raster, the OpenGL settings and the picture's
// scale report.
//
// Dynamic resolution is still a stand-in (present_startup_standin.cpp); the
// rest lives in the modules included here.
#pragma once

#include "core/types.h"
#include "present/gl_setting_commands.h"  // aspect, scanlines, LOD, blending, dithering, bloom, scale
#include "present/interpolation.h"  // set_interpolation
#include "present/postfx_slots.h"   // post_shader
#include "present/present_commands.h"  // swap interval, bezel, dual raster, teardown

void set_dynamic_resolution(i32 on);
