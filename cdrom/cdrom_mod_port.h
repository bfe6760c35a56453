// What the disc services ask of the mod runtime above them: the disc a mod
// selection mounted, the sector patches of the active disc mods, and the
// named resources appended sectors and replacement tracks come from.
//
// The mod runtime fills the port (mod_disc_cdrom_port,
// modrt/mod_disc.h) when its record is built and app/ installs it at
// start-up. Until then the defaults stand, which are the answers of a run
// without mods: no mod disc, no patches, no resources, nothing booted.
#pragma once

#include "core/types.h"

struct cdrom_mod_port {
  // The mounted disc: the private mod cache disc when one is mounted, else
  // the stock disc path recorded by the mod media builder; "" = none. The
  // text stays valid until the mod runtime's disc state changes.
  const char* (*disc_path)();
  // Nonzero once a patch's expected-byte guard failed (the disc overlay is
  // then off).
  int (*overlay_disabled)();
  // Nonzero once the mod runtime has booted (disc queries answer).
  int (*booted)();
  // Nonzero while mods are being activated (registration allowed).
  int (*activation_open)();
  // Applies in place the disc mod patches recorded for `lba` (raw = 1: a
  // 2352-byte sector, 0: 2048 bytes of user data).
  void (*patch_sectors)(u32 lba, int raw, u8* buffer, std::size_t length);
  // Applies the active disc mods' patch plans to a sector just read (kind 0
  // = 2048 bytes of user data, 1 = a 2352-byte raw sector).
  void (*read_patch)(u32 lba, int kind, u8* buffer, std::size_t length);
  // Finds the running mod's resource by exact name; both outs are set to 0
  // first; false when there is none.
  bool (*resource_lookup)(const char* name, const u8** data, std::size_t* size);
};

// Installs the calls; null restores the defaults. The port keeps the pointer.
void cdrom_set_mod_port(const cdrom_mod_port* port);

// The installed calls (never null).
const cdrom_mod_port& cdrom_mods();
