// Services of the native code caches that the guest memory modules call.
//
// Stand-in header: the native-code subsystem replaces it with its modules.
#pragma once

#include "core/types.h"

// Nonzero while data-shard tracking notes the pages loads and stores touch.
extern i32 datashard_tracking;
// Record a guest read or write for the armed data-shard capture.
void datashard_note_read(u32 address, u32 size);
void datashard_note_write(u32 address, u32 size);
// Marks the armed capture as poisoned by a device write.
void datashard_poison_dma();

// Raises the native code-write generation.
void ovl_code_write_gen_bump();
// Blacklists every loaded native entry whose ranges the write overlaps.
void ovl_blacklist_self_mod(u32 address, u32 size);
// Makes every native candidate revalidate after a state load.
void ovl_regions_invalidate_after_load();
