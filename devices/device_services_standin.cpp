// Stand-in for the devices subsystem's DMA context, interrupt-line and SIO
// hand-off services, replaced by that subsystem's modules. No device exists
// yet: no DMA runs, no cause word is registered and the hand-off log is never
// armed, so these do the least the services promise.
#include "devices/device_services.h"

#include "core/bus_io.h"

i32 dma_access_depth = 0;
dma_transfer_context dma_current = {0xFFFFFFFFu, 0, 0, 0};

void irq_raise(u32 n) {
  if (n < 11) irq_status |= 1u << n;
  irq_sync_cause();
}

void irq_sync_cause() {}

void sio_card_handoff_note_imask(u32, u32) {}
