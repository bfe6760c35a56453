// Stand-in for the native code caches' overlay capture, replaced by that
// module: capture is never on, so both operations do nothing.
#include "native/overlay_capture.h"

void overlay_capture_record(u32, u32, const u8*) {}
void ovl_capture_preserve_outgoing(u32, u32) {}
