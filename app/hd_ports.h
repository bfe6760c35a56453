// Fills the texture-pack session's renderer port with the OpenGL renderer's
// named sync, replacement-texture cache and replacement-texture mode.
// app_install_ports (app/app_ports.h) installs it.
#pragma once

#include "hdtex/hd_renderer_port.h"

void app_hd_renderer_fill(hd_renderer_port* p);
