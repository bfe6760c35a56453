// Stand-in for the native code caches' thread services, replaced by that
// subsystem: no native code is loaded, so there is no shadow run to end and
// no data-shard state to poison.
#include "native/native_thread_services.h"

void ovl_shadow_abort() {}
void datashard_poison_thread() {}
