// The console devices' timing services the interrupt service and the
// interrupt-state queries call: the VBlank pacing and its counters and the
// devices' next-event queries.
#pragma once

#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/sio.h"
#include "devices/timers.h"
