// Setting up the console devices: their entries in the clock's device
// step/query table (core/clock.h) and in the bus's I/O register table
// (core/bus_io.h), and their boot reset.
#pragma once

#include "core/types.h"

// Fills both tables with the devices of this folder and installs vblank_pace
// as the scheduler's pace hook. Step order: SIO card timer, CD-ROM, DMA,
// timers, VBlank accumulator, SPU sample event.
void devices_install();
// The start-up routine's reset of the devices' state.
void devices_reset();

struct cdrom_devices_port;
// The calls the CD-ROM drive makes of the devices (cdrom/cdrom_devices_port.h):
// the interrupt line, the DMA wait and the SPU's CD input; app/ installs
// them at start-up.
const cdrom_devices_port* devices_cdrom_port();
