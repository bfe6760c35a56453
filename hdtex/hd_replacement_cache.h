// The replacement image cache of a config.yaml-kind pack: images are decoded
// on the pack's worker thread when first asked for and kept within a byte
// budget, the least recently used going first. At most 512 slots and 32
// queued loads; a borrowed image stays valid through its view's holder.
#pragma once

#include <memory>

#include "core/types.h"
#include "hdtex/hd_dump_state.h"

struct config_yaml_pack;

struct replacement_view {
  const u8* pixels = nullptr;  // RGBA, rows top to bottom
  u32 width = 0;
  u32 height = 0;
  u32 stride = 0;  // width x 4
  std::shared_ptr<const Image> holder;
};

// entry is the 1-based entry number. 1 loaded; 0 queued, loading, or not
// queued this time (ask again later); -1 failed or not loadable (no pack,
// entry 0 or past the list, ambiguous entry, a budget of 0).
int config_yaml_request_replacement(config_yaml_pack* pack, u64 entry);
// 1 with view filled; 0 not loaded; -1 failed or invalid arguments. The view
// is zeroed first.
int config_yaml_get_replacement(config_yaml_pack* pack, u64 entry, replacement_view* view);
// Releases the holder and zeroes the view; null and empty views are fine.
void config_yaml_release_replacement(replacement_view* view);
// Sets the cache budget and evicts until the loaded images fit.
void config_yaml_set_replacement_budget(config_yaml_pack* pack, u64 bytes);
