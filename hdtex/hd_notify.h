// VRAM-change notifications into the texture-pack session: writes, uploads
// with their pixels, transfers and VRAM-to-VRAM copies go to the Hashes.ini
// pack's upload store and to the config.yaml pack's dump tracking; what
// cannot be tracked exactly drops every HD cache, so a stale replacement is
// never shown. Also the renderer-facing globals: the VRAM image, the
// dump-suspend flag and the renderer's counters.
//
// The GPU's renderer dispatch reaches these through hdtex/hd_services.h.
#pragma once

#include "core/types.h"

// The VRAM image the renderer keeps current (1024 x 512 words), or null.
extern const u16* hd_vram;
extern u8 hd_dump_suspended;

void hd_set_vram(const u16* image);
void hd_count_applied_draw();
void hd_count_gl_cache_fill(int evicted);
// Rebuilds the store from the upload history by reading VRAM (after the
// renderer restages VRAM, e.g. after a save-state load).
void hd_reseed_after_load();
