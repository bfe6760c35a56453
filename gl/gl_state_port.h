// What the OpenGL layer asks of the save-state layer above it: the host
// overlays a presented frame carries (whether a modal overlay is open, the
// OSD text, the second overlay, the bottom panel with its slide-in and the
// save-state menu, and the call after each queued frame), and what holds a
// render pass back (a netplay resimulation, a local view the session
// blocks, the self-check's window, the rewind menu). The save-state layer
// fills it (state/state_ports.h) and app/ installs it
// at start-up; until then nothing is open, there is no image and nothing
// holds a pass back.
#pragma once

#include "core/types.h"

struct gl_state_port {
  bool (*modal_overlay_open)();
  // Image i (0 OSD text, 1 second overlay, 2 bottom panel, 3 save-state
  // menu): nonzero with 32-bit pixels, rows top to bottom.
  int (*overlay_image[4])(const u32** pixels, i32* width, i32* height);
  double (*bottom_panel_slide)();
  void (*before_present)();
  bool (*net_resimulating)();
  // Nonzero while the session keeps the local-view pass back.
  int (*net_local_view_blocked)();
  // The self-check records, waits for its load or replays.
  bool (*selfcheck_window_active)();
  // Nonzero while the rewind menu is open.
  i32 (*rewind_menu_open)();
};

// Installs the calls; null restores the defaults. The layer keeps the
// pointer.
void gl_set_state_port(const gl_state_port* port);

// The installed calls (never null).
const gl_state_port& gl_state();
