// CD-ROM controller services used by the guest execution core's next-event
// query.
#pragma once

#include "core/types.h"

// Cycles until the next CD-ROM event when mask bit 2 is set; 0xFFFFFFFF when
// none or the bit is clear.
u32 cdrom_cycles_to_next_event(u32 mask);
// Advances the controller by elapsed guest cycles (the scheduler's CD-ROM
// step).
void cdrom_event(u32 cycles);
