// What the OpenGL layer asks of the host frame layer above it: the
// slow-present rule each swap feeds, whether the wall-clock pacer runs this
// frame, whether fast-forward is on, and the presentation choices the
// render passes make for a mod. The frontend fills it
// (frontend/frontend_ports.h) and app/ installs it
// at start-up; until then a swap is noted nowhere, the pacer does not run,
// fast-forward is off and every choice is refused.
#pragma once

#include "core/types.h"

struct gl_host_port {
  // A present took `ms` milliseconds (the swap's wait included).
  bool (*note_present_ms)(u64 ms);
  // The wall-clock pacer runs this frame, so the present cannot be skipped.
  bool (*pacing_eligible)();
  // Nonzero while fast-forward runs.
  int (*fast_forward_active)();
  // Presentation-only frame interpolation at `rate` presents per second
  // (0: the display's), its blend (0 crossfade, 1 motion-adaptive, 2 hold)
  // and its source (0 every VBlank, 1 frame flips); false when refused.
  bool (*set_interpolation_rate)(u32 rate);
  bool (*set_interpolation_blend)(u32 blend);
  bool (*set_interpolation_source)(u32 source);
};

// Installs the calls; null restores the defaults. The layer keeps the
// pointer.
void gl_set_host_port(const gl_host_port* port);

// The installed calls (never null).
const gl_host_port& gl_host();
