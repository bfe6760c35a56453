// Until the DMA controller lands: no transfer ever runs.
#include "devices/dma.h"

i32 dma_access_depth = 0;
dma_transfer_context dma_current = {0xFFFFFFFFu, 0, 0, 0};

u32 dma_cycles_to_next_completion(u32) { return 0xFFFFFFFFu; }
u32 dma_cycles_to_next_progress() { return 0xFFFFFFFFu; }
u32 dma_cycles_to_next_irq(u32) { return 0xFFFFFFFFu; }
bool dma_cdrom_pending() { return false; }
