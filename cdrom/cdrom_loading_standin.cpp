// Stand-in for the CD-ROM controller's loading queries, replaced by the
// controller model: no drive is modelled yet, so nothing is ever loading and
// the speed divisor stays 1.
#include "cdrom/cdrom_loading.h"

int cdrom_data_loading() { return 0; }
u32 cdrom_apply_speed_divisor() { return 1; }
