// Stand-in for HD texture residency, replaced by the HD texture pack
// subsystem: no pack is ever loaded, so there is no residency to save and a
// residency file cannot be restored.
#include "hdtex/hd_tracking.h"

int hd_tracking_save(std::vector<u8>* chunk) {
  if (chunk != nullptr) chunk->clear();
  return 0;
}

int hd_tracking_load(const u8*, std::size_t) { return 0; }
