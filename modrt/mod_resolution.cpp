// The internal resolution a mod feature asks for: what the package
// manager's built-in recorded when the plan was applied (0: none).
#include "modrt/mod_resolution.h"

#include "mods/mod_internal_resolution.h"

i32 mod_internal_resolution_lines() { return static_cast<i32>(mod_internal_resolution_requested()); }
