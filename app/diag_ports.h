// Fills the diagnostics' capture port with the renderer, widescreen, GPU
// and render-thread calls the capture mark and its widescreen shot use, and
// points their probe at the native overlay running. app_install_ports
// (app/app_ports.h) installs them, with the save states' VRAM mirror.
#pragma once

#include "diag/capture.h"
#include "diag/diag_probe.h"

void app_diag_probe_fill(diag_probe_port* probe);
void app_diag_capture_fill(diag_capture_port* p);
