// Stand-in for the mod runtime's GPU services, replaced by the mod runtime:
// no mods are active, so there is nothing to patch or look up. The
// per-VBlank handler pass is the mod runtime's own (mod_activation.cpp).
#include "modrt/mod_gpu_services.h"

void xlate_vram_patches_apply(i32, i32, i32, i32) {}
u32 mod_ext_block_texture_word(u32, const u32*, u32) { return 0; }
int mod_ext_block_texture_hint(u32, float*, float*) { return 0; }
