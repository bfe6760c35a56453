// The CD-ROM controller's end of DMA channel 3 and its history call.
#pragma once

#include "core/types.h"

// A sector's data is waiting in the buffer.
bool cdrom_dma_data_ready();
// The next 4 buffered bytes, little-endian.
u32 cdrom_dma_read_word();
// Words of the current sector ((size + 3) / 4).
u32 cdrom_dma_sector_words();
// The LBA of the last Setloc; -1 when none.
i32 cdrom_setloc_lba();

// The part of the controller's status snapshot the DMA history keeps.
struct cdrom_status {
  i32 last_sector_lba;    // the current sector
  i32 sector_size;        // the current slot's size
  i32 last_sector_size;   // the size of the last sector delivered
  i32 sector_read_pos;    // read position in the current slot
  i32 sector_available;   // unread bytes present
  u8 mode;                // the mode byte of Setmode
};
void cdrom_status_snapshot(cdrom_status* out);
