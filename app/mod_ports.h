// Fills the mod package manager's port with the mod runtime's option
// readers, the front end's setters, the texture-pack opening and the
// start-up timing scopes.
#pragma once

void app_install_mod_ports();
