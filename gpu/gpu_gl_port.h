// What the backend selection asks of the OpenGL renderer above it: its
// operations table (the threaded one while the render thread runs, else the
// direct one).
//
// app/ fills the port at start-up (app/gpu_ports.h). Until then there is no
// table, so an "opengl" request falls back to the software renderer.
#pragma once

#include "core/types.h"

struct renderer_backend_ops;

struct gpu_gl_port {
  const renderer_backend_ops* (*ops_table)();
};

// Installs the calls; null restores the defaults. The port keeps a copy.
void gpu_set_gl_port(const gpu_gl_port* port);
// The installed calls (never null, every member set).
const gpu_gl_port& gpu_gl_calls();
