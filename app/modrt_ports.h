// Fills the mod runtime's host port with the render-pass, transform-track
// and title netplay profile calls it makes at start-up and in its hooks.
#pragma once

void app_install_modrt_ports();
