// What the GTE and the precision tracker ask of the widescreen engine and
// the GPU above them: whether the widescreen view is suspended (the
// perspective transform then keeps the game's own projection), the note of
// each perspective transform the suspension counts, whether NCLIP keeps
// exact signs, the engine's re-evaluation of the need for precision
// tracking, and the GPU's perspective-correct texturing switch.
//
// The widescreen engine fills the port (ws_gte_upper_port,
// widescreen/ws_gte_port.h) and app/ installs it at start-up. Until then
// the defaults stand: never suspended, nothing noted, NCLIP as the
// hardware computes it, tracking left as it is and no GPU switch.
#pragma once

#include "core/types.h"

struct gte_upper_port {
  int (*ws_suppressed)();
  // One RTPS (1 vertex) or RTPT (3) ran outside an overlay suspension.
  void (*ws_note_rtp_activity)(int vertices);
  int (*ws_precise_nclip_active)();
  void (*ws_update_pgxp_need)();
  void (*gpu_set_geometry_correction)(u32 on);
};

// Installs the calls; null restores the defaults, and a member left null
// gets its default. The port keeps a copy.
void gte_set_upper_port(const gte_upper_port* port);

// The installed calls (never null).
const gte_upper_port& gte_upper();
