// CD-ROM controller queries of the guest execution core: the data-loading
// state (VSync-poll fast path) and the speed divisor applied at game start.
#pragma once

#include "core/types.h"

// 1 while data (not XA audio) is being read or a read burst ended within the
// last 30 frames.
int cdrom_data_loading();
// Makes the requested speed divisor the active one and returns it.
u32 cdrom_apply_speed_divisor();
