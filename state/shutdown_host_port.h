// What the runtime's orderly shutdown and a session's teardown ask of the
// host layer above the save states: handing the mouse back, closing the host
// audio stream and closing the gamepad. The frontend fills the port
// (frontend/frontend_ports.h) and app/ installs it
// at start-up; until then each call does nothing.
#pragma once

#include "core/types.h"

struct shutdown_host_port {
  // Releases a captured mouse and forgets the capture policy.
  void (*mouse_release)();
  // Clears and closes the host audio stream (its thread ends) and frees the
  // resampler.
  void (*audio_close)();
  // Closes the open gamepad, if any.
  void (*gamepad_close)();
};

// Installs the calls; null restores the defaults. The shutdown keeps the
// pointer.
void shutdown_set_host_port(const shutdown_host_port* port);

// The installed calls (never null).
const shutdown_host_port& shutdown_host();
