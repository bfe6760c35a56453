// Start-up's HD texture services.
//
// Stand-in until the HD texture module lands and replaces this file: no
// pack can be opened, so the session stays inactive.
#include <cstdio>

#include "hdtex/hd_startup.h"

int texture_pack_open(const char*, i32, i32, char* error, std::size_t size) {
  if (error != nullptr && size > 0)
    std::snprintf(error, size, "HD texture packs are not available in this build");
  return 0;
}
void hd_diag(hd_diag_record* out) { *out = hd_diag_record{0, 0, 0, 0}; }
