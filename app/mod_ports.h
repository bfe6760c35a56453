// Fills the mod package manager's port with the mod runtime's option
// readers, the front end's setters, the texture-pack opening and the
// start-up timing scopes. app_install_ports (app/app_ports.h) installs it.
#pragma once

#include "mods/mod_services_port.h"

void app_mod_services_fill(mod_services_port* p);
