// Fills the diagnostics' capture port with the renderer, widescreen, GPU
// and render-thread calls the capture mark and its widescreen shot use, and
// points their probe at the native overlay running and their VRAM-mirror
// readers at the save states' mirror.
#pragma once

void app_install_diag_ports();
