// The overlay-capture operations DMA calls when a transfer writes guest RAM.
//
// Stand-in header: the native code caches module replaces it.
#pragma once

#include "core/types.h"

// While capture is on, records a loaded code range with its bytes; nothing
// for length 0.
void overlay_capture_record(u32 address, u32 length, const u8* bytes);
// While capture is on, preserves the captured bytes of code pages in the
// range that are about to be overwritten; nothing for length 0.
void ovl_capture_preserve_outgoing(u32 address, u32 length);
