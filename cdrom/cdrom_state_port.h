// What the disc roster asks of the save-state layer above it: the slot files'
// disc suffix follows the disc in the drive (the disc's number in a roster of
// two or more, else 0). The save-state layer fills the port
// (state/state_ports.h) and app/ installs it at
// start-up; until then a disc change names no suffix.
#pragma once

#include "core/types.h"

struct cdrom_state_port {
  void (*disc_suffix)(i32 disc_number);  // 0: a single disc
};

// Installs the calls; null restores the default (nothing). The roster keeps
// the pointer.
void cdrom_set_state_port(const cdrom_state_port* port);
