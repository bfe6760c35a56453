// Stand-in for the CD-ROM controller's next-event query, replaced by the
// controller model: no drive is modelled yet, so nothing is scheduled.
#include "cdrom/cdrom_events.h"

u32 cdrom_cycles_to_next_event(u32) { return 0xFFFFFFFFu; }
void cdrom_event(u32) {}
