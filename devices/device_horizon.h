// Next-event queries of the console devices that the idle-loop skip's
// interrupt horizon needs beyond device_timing.h.
//
// Stand-in header: the devices subsystem replaces it with its modules.
#pragma once

#include "core/types.h"

// Cycles until the next VBlank (0 when it is due).
u32 vblank_cycles_left();
// Cycles until the nearest timed DMA transfer whose channel interrupt and
// master enable are set completes, for mask bit 3; 0xFFFFFFFF = none.
u32 dma_cycles_to_next_irq(u32 mask);
// Cycles until the next SPU sample event; 0xFFFFFFFF = none.
u32 spu_sample_cycles_to_next();
