// Stand-in for the devices' horizon queries, replaced by the devices
// subsystem: the VBlank distance is taken from the stand-in VBlank
// accumulator and the frame timing; no DMA transfer and no SPU sample event
// is ever scheduled.
#include "devices/device_horizon.h"

#include "core/irq_state.h"
#include "devices/device_timing.h"

u32 vblank_cycles_left() {
  const u32 frame = video_timing.vblank_cycles;
  return vblank_cycle_accum >= frame ? 0 : frame - vblank_cycle_accum;
}
u32 dma_cycles_to_next_irq(u32) { return 0xFFFFFFFFu; }
u32 spu_sample_cycles_to_next() { return 0xFFFFFFFFu; }
