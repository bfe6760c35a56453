// The mod runtime's disc state and sector patches, as the disc services read
// and call them.
#pragma once

#include <cstddef>
#include <string>

#include "cdrom/cdrom_mod_port.h"
#include "core/types.h"

struct mod_disc_state {
  // The mounted disc: the private mod cache disc when one is mounted, else
  // the stock disc path recorded by the mod media builder; empty = none.
  std::string disc_path;
  u8 mods_active = 0;            // a selection is made and mods are active
  u8 disc_overlay_disabled = 0;  // a patch's expected-byte guard failed
  u8 booted = 0;                 // the mod runtime has booted: disc queries answer
  u8 activation_open = 0;        // mods are being activated: registration allowed
};

// The mod runtime's disc state, part of the mod runtime record (built on
// first use).
mod_disc_state* mod_runtime_disc();

// The disc services' port (cdrom/cdrom_mod_port.h) filled with this disc
// state, the patches below and the named resources. app/ installs it at
// start-up; the mod runtime record installs it again when it is built.
const cdrom_mod_port* mod_disc_cdrom_port();

// Applies in place the disc mod patches recorded for `lba`: raw patches to
// a 2352-byte buffer (raw = 1; a Mode 2 Form 1 sector also gets the user-data
// patches at offset 24), user-data patches to a 2048-byte buffer (raw = 0).
// Does nothing unless mods are active and the overlay is enabled.
void mod_disc_patch_sectors(u32 lba, int raw, u8* buffer, std::size_t length);

// Applies the active disc mods' patch plans to a sector just read (kind 0 =
// 2048 bytes of user data, 1 = a 2352-byte raw sector); nothing before the
// mod runtime has booted.
void mod_disc_read_patch(u32 lba, int kind, u8* buffer, std::size_t length);
