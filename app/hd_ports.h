// Fills the texture-pack session's renderer port with the OpenGL renderer's
// named sync, replacement-texture cache and replacement-texture mode.
#pragma once

void app_install_hd_ports();
