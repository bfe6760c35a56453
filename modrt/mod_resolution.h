// Mod runtime services read by the internal-resolution computation.
#pragma once

#include "core/types.h"

// The internal resolution in lines that an active mod feature requests
// (1 native, -1 match the display, other values lines), 0 when none does.
i32 mod_internal_resolution_lines();
