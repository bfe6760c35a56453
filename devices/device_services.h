// The console devices' services the guest execution core calls: the DMA
// access context, the interrupt raise path and the serial port's hand-off
// note.
#pragma once

#include "devices/dma.h"
#include "devices/irq.h"
#include "devices/sio.h"
