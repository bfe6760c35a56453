// The CD-ROM controller's scheduler step (its next-event query, which the
// core calls itself, is in core/device_calls.h).
#pragma once

#include "core/types.h"
#include "core/device_calls.h"

// Advances the controller by elapsed guest cycles (the scheduler's CD-ROM
// step).
void cdrom_event(u32 cycles);
