// The mod runtime's resource lookup.
//
// Stand-in until the mod runtime lands and replaces this file: there are no
// mods, so no resource is ever found.
#include "modrt/mod_resources.h"

bool mod_resource_lookup(const char*, const u8** data, std::size_t* size) {
  if (data) *data = nullptr;
  if (size) *size = 0;
  return false;
}
