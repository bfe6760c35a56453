// Hands the native code cache to the core: the core's native port
// (core/native_port.h) filled with this layer's dispatch and notices. app/
// installs it at start-up with the other ports; the port goes live only once
// overlay_native_init has finished (the overlay runtime raises and lowers
// that gate itself).
#pragma once

#include "core/native_port.h"

const native_port* native_core_port();
