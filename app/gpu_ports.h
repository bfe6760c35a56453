// The GPU's ports to the folders above it, filled from the widescreen
// engine and the precision tracker, presentation and the OpenGL renderer,
// the mod runtime and the texture-pack session. app_install_ports
// (app/app_ports.h) installs them.
#pragma once

#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_gl_port.h"
#include "gpu/gpu_hd_port.h"
#include "gpu/gpu_mod_port.h"
#include "gpu/gpu_present_port.h"

struct app_gpu_tables {
  gpu_geometry_port geometry;
  gpu_present_port present;
  gpu_mod_port mod;
  gpu_hd_port hd;
  gpu_gl_port gl;
};

void app_gpu_tables_fill(app_gpu_tables* t);
