// The overlay-capture operations DMA calls when a transfer writes guest RAM
// (the rest of the overlay capture is native/ovl_capture.h).
#pragma once

#include "core/types.h"

// While capture is on and the game has started, records a block a DMA
// transfer wrote into RAM at the physical offset, with its bytes (one entry
// per offset, at most 4,096); nothing for length 0.
void overlay_capture_record(u32 address, u32 length, const u8* bytes);
// Before a DMA transfer overwrites RAM: when code ran in the pages of the
// range, their evidence is handed to the preserve writer and cleared;
// nothing for length 0 or a range where no code ran.
void ovl_capture_preserve_outgoing(u32 address, u32 length);
