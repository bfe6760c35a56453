// The mod runtime's feature options.
//
// Stand-in until the mod runtime lands and replaces this file: no mod is
// active, so no option has a value.
#include "modrt/mod_feature_options.h"

int mod_feature_option_get(const char*, const char*, const char*, char* buffer, std::size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return 0;
}
