// Services of the console devices that the guest execution core calls.
//
// Stand-in header: the devices subsystem replaces it with its own modules
// (DMA, interrupt controller, SIO). The register handlers themselves are not
// declared here: the I/O routing takes them from its device table
// (core/bus_io.h), which each device fills when it is set up.
#pragma once

#include "core/types.h"

// Above 0 while a device reads or writes guest RAM on its own (DMA block
// transfers): the bus hooks then skip lockstep capture and data-shard notes.
extern i32 dma_access_depth;

// The DMA transfer in progress, as captured at its start.
struct dma_transfer_context {
  u32 channel;        // channel number; 0xFFFFFFFF = none
  u32 base;           // the channel's base address word
  u32 block_control;  // the channel's block-control word
  u32 store_pc;       // guest pc of the store that started it; 0 = none
};
extern dma_transfer_context dma_current;

// Sets I_STAT bit n and updates the cause word as irq_sync_cause does.
void irq_raise(u32 n);
// Sets bit 10 of the registered COP0 cause word to (I_STAT & I_MASK != 0);
// nothing when no cause word is registered.
void irq_sync_cause();
// Memory-card hand-off log: notes an I_MASK bit 7 change while armed.
void sio_card_handoff_note_imask(u32 old_mask, u32 new_mask);
