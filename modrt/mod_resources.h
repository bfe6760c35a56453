// Named resources of the mod whose code is running.
#pragma once

#include <cstddef>

#include "core/types.h"

// Finds the current mod's resource by exact name; both outs are set to 0
// first. False for a missing or empty name, missing outs, no mods active,
// no current owner or no such resource.
bool mod_resource_lookup(const char* name, const u8** data, std::size_t* size);
