// What the interrupt service asks of the GPU above it: the host frame
// callback that a VBlank latched during a netplay session, run when the
// service reaches a safe point. The GPU fills the port (gpu_irq_port,
// gpu/gpu.h) and app/ installs it at start-up; until then there is no
// latched callback to run.
#pragma once

#include "core/types.h"

struct irq_gpu_port {
  void (*run_deferred_frame_callback)();
};

// Installs the calls; null restores the default (nothing). The service keeps
// the pointer.
void irq_set_gpu_port(const irq_gpu_port* port);

// The installed calls (never null).
const irq_gpu_port& irq_gpu();
