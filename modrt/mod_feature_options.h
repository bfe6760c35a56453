// Feature options and chosen resources of the active plan, as handlers and
// presentation read them: text in, zero-terminated text out in a caller's
// buffer. Every failure is 0 with an empty text in the buffer (when one was
// given); nothing is printed. Main thread only.
#pragma once

#include <cstddef>

#include "core/types.h"

// The effective value (chosen, else the manifest default) of an option of a
// package's feature: 1 when it is not empty and fits with its terminator
// (copied into buffer); else 0 with buffer[0] cleared (also for missing
// arguments, size 0 or no active mods).
int mod_feature_option_get(const char* package_id, const char* feature_id, const char* option, char* buffer,
                           std::size_t size);
// The same for the feature whose handler is running; 0 outside any handler.
int mod_own_option_get(const char* option, char* buffer, std::size_t size);
// The chosen path (UTF-8) of the running feature's resource `resource_id`;
// 0 outside any handler, for no match, an empty path or too small a buffer.
int mod_selected_resource_path(const char* resource_id, char* buffer, std::size_t size);
