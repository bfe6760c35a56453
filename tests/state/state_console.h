// The console a save state is written from and loaded into outside a full
// run: every device installed and reset, the software renderer at native
// scale and an empty drive. Shared by the state tests, the reader's fuzz
// target and the save-state bench.
#pragma once

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_devices_port.h"
#include "devices/devices.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"

inline void state_console_setup() {
  devices_install();
  cdrom_set_devices_port(devices_cdrom_port());  // as app_install_ports() does
  devices_reset();
  renderer_select(RENDERER_SOFTWARE);
  soft_set_scale(1);
  gpu_test_reset();
  cdrom_init(nullptr);
}
