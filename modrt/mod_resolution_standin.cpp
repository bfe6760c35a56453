// Mod feature resolution request.
//
// Stand-in until the mod runtime lands and replaces this file: no mod
// feature is active, so no mod requests an internal resolution.
#include "modrt/mod_resolution.h"

i32 mod_internal_resolution_lines() { return 0; }
