// What the GPU asks of the mod runtime above it: the game-text patches of a
// finished CPU-to-VRAM upload, the mods' per-VBlank handlers and the
// replacement slot tag of a packet in a mod's extension memory.
//
// app/ fills the port at start-up (app/gpu_ports.h). Until then no patch
// applies, no handler runs and no packet carries a slot tag.
#pragma once

#include "core/types.h"

struct gpu_mod_port {
  void (*upload_patches_apply)(i32 x, i32 y, i32 w, i32 h);
  void (*run_vblank_handlers)();
  // The slot tag of a GP0 34h-37h packet at packet_addr, else 0.
  u32 (*ext_block_texture_word)(u32 packet_addr, const u32* words, u32 count);
};

// Installs the calls; null restores the defaults. The port keeps a copy.
void gpu_set_mod_port(const gpu_mod_port* port);
// The installed calls (never null, every member set).
const gpu_mod_port& gpu_mod_calls();
