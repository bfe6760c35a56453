// Mod service blocking.
//
// Stand-in until the mod runtime lands and replaces this file: nothing ever
// blocks mod services, so every checked request goes through.
#include "modrt/mod_blocking.h"

int mods_blocked() { return 0; }
