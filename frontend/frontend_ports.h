// The calls the frontend puts into the ports of the layers below it. app/
// installs the three tables at start-up; each setter keeps the pointer.
#pragma once

#include "gl/gl_host_port.h"
#include "state/shutdown_host_port.h"
#include "state/slot_host_port.h"

// The mouse release, the host audio close and the gamepad close, for the
// shutdown's port.
const shutdown_host_port* frontend_shutdown_port();
// The slow-present rule, the pacer query, the fast-forward query and the mod
// interpolation choices, for the OpenGL layer's port.
const gl_host_port* frontend_gl_port();
// The slot notices and the resets after a load, for the save-state slots'
// port.
const slot_host_port* frontend_slot_port();
