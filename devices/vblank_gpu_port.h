// What the VBlank asks of the GPU above it: the GPU's once-per-frame work
// (frame latch, field, the host frame callback). The GPU fills the port
// (gpu_vblank_port, gpu/gpu.h) and app/ installs it at start-up; until then
// a VBlank steps no GPU.
#pragma once

#include "core/types.h"

struct vblank_gpu_port {
  void (*on_vblank)();  // after the VBlank interrupt is raised
};

// Installs the calls; null restores the default (nothing). The VBlank keeps
// the pointer.
void vblank_set_gpu_port(const vblank_gpu_port* port);
