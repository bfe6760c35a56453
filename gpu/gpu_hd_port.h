// What the renderer dispatch layer asks of the texture-pack session above
// it: whether VRAM changes are wanted at all, the changes themselves (writes,
// uploads with their pixels, transfers, copies), the reset at renderer
// initialisation and, for renderers that do not look replacements up
// themselves, the texture uses of draws.
//
// app/ fills the port at start-up (app/gpu_ports.h). Until then nothing is
// tracked or dumped and every report stops at the first test.
#pragma once

#include "core/types.h"

struct vram_image;

struct gpu_hd_port {
  // 1 when a session replaces or dumps textures (asked before every report).
  int (*tracking_wanted)();
  // 1 when a session dumps textures.
  int (*dumping_active)();
  // The renderer's initialisation: the VRAM image the session reads.
  void (*vram_reset)(vram_image* vram);
  void (*write)(i32 x, i32 y, i32 w, i32 h);
  void (*transfer)(i32 x, i32 y, i32 w, i32 h);
  void (*upload)(i32 x, i32 y, i32 w, i32 h);
  void (*copy_begin)(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);
  void (*copy_end)();
  void (*texture_use)(u16 texpage, u16 clut_x, u16 clut_y, const i32 box[4], i32 window, i32 semi);
};

// Installs the calls; null restores the defaults. The port keeps a copy.
void gpu_set_hd_port(const gpu_hd_port* port);
