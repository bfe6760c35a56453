// Stand-in for the mod runtime's VRAM text patches and VBlank handlers,
// replaced by the mod runtime: no mods are active, so there is nothing to
// patch or call.
#include "modrt/mod_gpu_services.h"

void xlate_vram_patches_apply(i32, i32, i32, i32) {}
void mod_run_vblank_handlers() {}
