// Where the program connects every layer to the layers above it: one call
// that installs every port's table (the ports are listed in
// tools/layering.txt), in the order start-up needs them.
#pragma once

// Installs every port. Start-up calls it once, right after the exit
// handlers and before anything reads a setting, loads a configuration or
// raises a gate, so every gate a layer raises later finds its port
// installed. Tests that need the ports as a run has them call it too.
void app_install_ports();
