// The GTE's port to the folders above it, filled from the widescreen engine
// and the GPU. Start-up installs it before any setting reaches the GTE or
// the precision tracker; tests that drive them with the engine install it
// the same way.
#pragma once

void app_install_gte_port();
