// The SPU services the VBlank pacing and DMA channel 4 call.
//
// Stand-in header: the SPU module (devices/spu*) replaces it with its own
// header.
#pragma once

#include "core/types.h"

// The SPUCNT control register.
u32 spu_ctrl_get();
// Stores one DMA word at the transfer address; answers the next address.
u32 spu_transfer_write(u32 word);
// Reads one DMA word from the transfer address.
u32 spu_transfer_read();
// Notes an audio event (kind, a, b) in the SPU's event ring.
void audio_event_note(u32 kind, u32 a, u32 b);
