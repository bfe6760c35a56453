// The CD-ROM controller's end of DMA channel 3 and its history call.
#pragma once

#include "cdrom/cdrom_diag.h"  // cdrom_status, read by the DMA history
#include "core/types.h"

// A sector's data is waiting in the buffer.
bool cdrom_dma_data_ready();
// The next 4 buffered bytes, little-endian.
u32 cdrom_dma_read_word();
// Words of the current sector ((size + 3) / 4).
u32 cdrom_dma_sector_words();
// The LBA of the last Setloc; -1 when none.
i32 cdrom_setloc_lba();
