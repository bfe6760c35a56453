// Hands the native code cache to the core: fills the core's native port
// (core/native_port.h) with this layer's dispatch and notices. app/ calls it
// once at start-up with the other ports; the port goes live only once
// overlay_native_init has finished.
#pragma once

void native_install();
