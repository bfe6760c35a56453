/*
 * Forwards diagnostic queries and the reset through one static table of function pointers, testing
 * the needed pointer at every call because any may be null.
 */
#include "diag/vram_mirror.h"

static vram_mirror_port s_port{};

void diag_set_vram_mirror_port(const vram_mirror_port* port) { s_port = port != nullptr ? *port : vram_mirror_port{}; }

u32 vram_mirror_dirty_rows() { return s_port.dirty_rows != nullptr ? s_port.dirty_rows() : 0; }

i32 vram_mirror_incremental() { return s_port.incremental != nullptr ? s_port.incremental() : 0; }

void vram_mirror_invalidate() {
  if (s_port.invalidate != nullptr) s_port.invalidate();
}
