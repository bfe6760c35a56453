// Stand-in for the native code caches, replaced by the native-code subsystem:
// no shard or native candidate is ever loaded, so tracking stays off and the
// notifications have nothing to act on.
#include "native/native_services.h"

i32 datashard_tracking = 0;

void datashard_note_read(u32, u32) {}
void datashard_note_write(u32, u32) {}
void datashard_poison_dma() {}
void ovl_code_write_gen_bump() {}
void ovl_blacklist_self_mod(u32, u32) {}
void ovl_regions_invalidate_after_load() {}
