// The DMA controller's access context and the queries the core and the
// scheduler ask.
//
// Stand-in until the controller lands: no transfer ever runs.
#pragma once

#include "core/types.h"

// Above 0 while a device reads or writes guest RAM on its own (DMA
// transfers, device RAM injection): the bus hooks then skip lockstep capture
// and data-shard notes.
extern i32 dma_access_depth;

// The DMA transfer in progress.
struct dma_transfer_context {
  u32 channel;        // channel moving data; 0xFFFFFFFF = none
  u32 base;           // current guest address
  u32 block_control;  // the channel's BCR or the word count
  u32 store_pc;       // guest pc of the store that started it; 0 = none
};
extern dma_transfer_context dma_current;

u32 dma_cycles_to_next_completion(u32 mask);
u32 dma_cycles_to_next_progress();
u32 dma_cycles_to_next_irq(u32 mask);
bool dma_cdrom_pending();
