// The calls the frontend puts into the ports of the layers below it.
#pragma once

// Installs the mouse release, the host audio close and the gamepad close in
// the shutdown's port (state/shutdown_host_port.h), and the slow-present
// rule, the pacer query, the fast-forward query and the mod interpolation
// choices in the OpenGL layer's (gl/gl_host_port.h), and the slot notices
// and the resets after a load in the save-state slots' (state/slot_host_port.h).
// app/ calls it at start-up.
void frontend_register_ports();
