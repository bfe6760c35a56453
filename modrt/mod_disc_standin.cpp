// The mod runtime's disc state and sector patches.
//
// Stand-in until the mod runtime lands and replaces this file: there are no
// mods, so nothing records a disc path. The sector patches are the mod
// runtime's own (mod_patch_disc.cpp).
#include "modrt/mod_disc.h"

mod_disc_state* mod_runtime_disc() {
  static mod_disc_state state;
  return &state;
}
