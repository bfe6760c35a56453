// Services of the mod runtime that the GPU calls.
#pragma once

#include "core/types.h"

// Applies the game-text translation patches of VRAM inside a finished
// CPU-to-VRAM upload.
void xlate_vram_patches_apply(i32 x, i32 y, i32 w, i32 h);
// Calls the per-VBlank handler of every active mod.
void mod_run_vblank_handlers();
// The replacement slot tag of a GP0 34h-37h packet that lies in a mod
// extension-memory block, else 0.
u32 mod_ext_block_texture_word(u32 packet_addr, const u32* words, u32 count);
// Nonzero when a valid vertex hint follows the packet in its extension
// block (w values and positions filled).
int mod_ext_block_texture_hint(u32 packet_addr, float w[3], float pos[6]);
