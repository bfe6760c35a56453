// Stand-in for the SPU's audio event ring, replaced by the SPU save-block,
// event-ring and tap module: events are not kept.
#include "devices/spu_standin.h"

void audio_event_note(u32, u32, u32) {}
