// Stand-in for the CD-ROM controller's DMA end, replaced by the controller
// model: no sector is ever buffered, a sector holds 2,048 bytes and no
// Setloc has been made.
#include "cdrom/cdrom_dma_standin.h"

bool cdrom_dma_data_ready() { return false; }
u32 cdrom_dma_read_word() { return 0; }
u32 cdrom_dma_sector_words() { return (2048 + 3) / 4; }
i32 cdrom_setloc_lba() { return -1; }
void cdrom_status_snapshot(cdrom_status* out) { *out = {-1, 0, 2048, 0, 0, 0}; }
