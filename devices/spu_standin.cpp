// Stand-in for the SPU module (devices/spu*), replaced by that module:
// SPUCNT reads 0 (no sample events), DMA words go nowhere and read 0, audio
// events are not kept.
#include "devices/spu_standin.h"

u32 spu_ctrl_get() { return 0; }
u32 spu_transfer_write(u32) { return 0; }
u32 spu_transfer_read() { return 0; }
void audio_event_note(u32, u32, u32) {}
