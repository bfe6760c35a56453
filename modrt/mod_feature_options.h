// The mod runtime's feature options: the value an active mod gives one
// option of one of its features.
#pragma once

#include <cstddef>

#include "core/types.h"

// 1 when the option of an active mod has a non-empty value that fits with
// its terminator (copied into buffer); else 0 with buffer[0] cleared (also
// for missing arguments, size 0 or no active mods).
int mod_feature_option_get(const char* package_id, const char* feature_id, const char* option, char* buffer,
                           std::size_t size);
