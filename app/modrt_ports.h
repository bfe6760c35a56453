// Fills the mod runtime's host port with the render-pass, transform-track
// and title netplay profile calls it makes at start-up and in its hooks.
// Also the handler registry's table. app_install_ports (app/app_ports.h)
// installs both.
#pragma once

#include "modrt/mod_host_port.h"
#include "modrt/mod_registry_port.h"

void app_mod_registry_fill(mod_registry_ops* r);
void app_mod_host_fill(mod_host_ops* ops);
