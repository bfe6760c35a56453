// The GPU's ports to the folders above it, filled from the widescreen
// engine and the precision tracker, presentation and the OpenGL renderer,
// the mod runtime and the texture-pack session. Start-up installs them
// before it chooses the renderer; tests that drive the GPU install them the
// same way.
#pragma once

void app_install_gpu_ports();
