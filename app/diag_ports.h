// Fills the diagnostics' capture port with the renderer, widescreen, GPU
// and render-thread calls the capture mark and its widescreen shot use.
#pragma once

void app_install_diag_ports();
