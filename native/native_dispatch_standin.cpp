// Stand-in for the native code caches' dispatch services, replaced by that
// subsystem: no native code is loaded, so no call or shadow run is active.
#include "native/native_dispatch_services.h"

i32 ovl_native_call_depth = 0;
void ovl_shadow_abort_check(u64) {}
int ovl_shadow_note_escape() { return 0; }
