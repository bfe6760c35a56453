// Timing services of the console devices that the interrupt service and the
// interrupt-state queries call: the VBlank pacing and its counters, the
// next-event queries and two side-effect-free status queries.
//
// Stand-in header: the devices subsystem replaces it with its modules.
#pragma once

#include "core/types.h"

// Raises I_STAT bit 0 once per elapsed frame period (see the frame timing of
// core/irq_state.h).
void vblank_pace();
// Cycles accumulated toward the next VBlank.
extern u32 vblank_cycle_accum;
// Cycle of the last SIO activity and the SIO byte count remembered with it.
extern u64 vblank_last_sio_cycle;
extern u32 vblank_last_sio_seq;
// VBlanks raised by the cycle pacing.
extern u64 vblank_paced_raises;

// Next-event queries: cycles until that device's next event for the given
// I_MASK value; 0xFFFFFFFF when none or its line is masked.
u32 timers_cycles_to_next_irq(u32 mask);
u32 dma_cycles_to_next_completion(u32 mask);
u32 sio_cycles_to_next_event(u32 mask);

// 1 while the CD-ROM DMA channel has a timed transfer running.
int dma_cdrom_pending();
// Total SIO byte exchanges so far.
u32 sio_transfer_seq();
