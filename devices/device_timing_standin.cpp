// Stand-in for the devices' timing services, replaced by the devices
// subsystem: no device is modelled yet, so the pacing raises nothing, no
// device has an event scheduled, no transfer runs and no SIO byte moved.
#include "devices/device_timing.h"

u32 vblank_cycle_accum = 0;
u64 vblank_last_sio_cycle = 0;
u32 vblank_last_sio_seq = 0;
u64 vblank_paced_raises = 0;

void vblank_pace() {}
u32 timers_cycles_to_next_irq(u32) { return 0xFFFFFFFFu; }
u32 dma_cycles_to_next_completion(u32) { return 0xFFFFFFFFu; }
u32 sio_cycles_to_next_event(u32) { return 0xFFFFFFFFu; }
int dma_cdrom_pending() { return 0; }
u32 sio_transfer_seq() { return 0; }
