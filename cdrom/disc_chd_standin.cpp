// CHD container.
//
// Stand-in until the CHD reader lands and replaces this file: no CHD opens,
// and the open says so.
#include "cdrom/disc_chd.h"

bool disc_chd_open(const std::string&, disc_chd_backend** backend, std::vector<disc_track>*, u32*,
                   std::string* error) {
  *backend = nullptr;
  if (error) *error = "CHD support not built";
  return false;
}

void disc_chd_free(disc_chd_backend*) {}

bool disc_chd_read_raw(disc_chd_backend*, u32, u8*, u32*) { return false; }
