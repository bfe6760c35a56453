// Named resources of the mod whose code is running: bytes a package's
// handler hands to the runtime under a name (disc sectors, tracks), kept as
// long as the runtime and looked up by the owner's package and feature.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/types.h"

// Stores `bytes` under `name` for the running package's feature (replacing
// an earlier entry of the same name). False outside any handler or for an
// empty name.
bool mod_resource_add(const char* name, std::vector<u8> bytes);
// Finds the current mod's resource by exact name; both outs are set to 0
// first. False for a missing or empty name, missing outs, no mods active,
// no current owner or no such resource.
bool mod_resource_lookup(const char* name, const u8** data, std::size_t* size);
// Forgets every named resource (a fresh start-up).
void mod_resources_clear();
