// What diagnostics read of the save-state VRAM mirror (the copy of VRAM that
// raw save-state writes refresh line by line): the dirty-line count of its
// last refresh, whether that refresh copied only dirty lines, and a reset
// that forces the next refresh to copy everything. The mirror belongs to the
// save states, above this folder: they fill the port at start-up. Without
// it the readers answer 0 and the reset does nothing.
#pragma once

#include "core/types.h"

struct vram_mirror_port {
  u32 (*dirty_rows)();   // 0..512
  i32 (*incremental)();  // 1 when the last refresh copied only dirty lines
  void (*invalidate)();  // mirror not valid, 512 dirty rows, not incremental
};
// Installs the port (copied; null, or a port with null members, counts as
// none).
void diag_set_vram_mirror_port(const vram_mirror_port* port);

u32 vram_mirror_dirty_rows();
i32 vram_mirror_incremental();
void vram_mirror_invalidate();
