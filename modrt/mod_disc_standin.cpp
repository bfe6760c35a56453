// The mod runtime's disc state and sector patches.
//
// Stand-in until the mod runtime lands and replaces this file: there are no
// mods, so nothing records a disc path, no patch exists and the overlay is
// never disabled.
#include "modrt/mod_disc.h"

mod_disc_state* mod_runtime_disc() {
  static mod_disc_state state;
  return &state;
}

void mod_disc_patch_sectors(u32, int, u8*, std::size_t) {}

void mod_disc_read_patch(u32 lba, int kind, u8* buffer, std::size_t length) {
  if (mod_runtime_disc()->booted) mod_disc_patch_sectors(lba, kind, buffer, length);
}
