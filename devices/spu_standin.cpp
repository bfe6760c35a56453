// Stand-in for the SPU registers and transfers, replaced by the SPU module
// (devices/spu*): SPUCNT reads 0 (no sample events), DMA words go nowhere
// and read 0.
#include "devices/spu_standin.h"

u32 spu_ctrl_get() { return 0; }
u32 spu_transfer_write(u32) { return 0; }
u32 spu_transfer_read() { return 0; }
