// Services of the mod runtime that the GPU calls.
//
// Stand-in header: the mod runtime replaces it.
#pragma once

#include "core/types.h"

// Applies the game-text translation patches of VRAM inside a finished
// CPU-to-VRAM upload.
void xlate_vram_patches_apply(i32 x, i32 y, i32 w, i32 h);
// Calls the per-VBlank handler of every active mod.
void mod_run_vblank_handlers();
// The texture-bank word of a GP0 34h-37h packet that lies in a mod
// extension-memory block, else 0.
u32 mod_ext_block_texture_word(u32 packet_addr, const u32* words, u32 count);
// Nonzero when the packet's extension block holds a valid texture hint.
int mod_ext_block_texture_hint(u32 packet_addr, float w[3], float pos[6]);
