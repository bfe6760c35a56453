// Stand-in for the mod runtime's VRAM text patches, replaced by the mod
// runtime's translation layer: no translation is active, so there is nothing
// to patch. The per-VBlank handler pass is the mod runtime's own
// (mod_activation.cpp); the extension-block queries are mod_gpu_services.cpp.
#include "modrt/mod_gpu_services.h"

void xlate_vram_patches_apply(i32, i32, i32, i32) {}
