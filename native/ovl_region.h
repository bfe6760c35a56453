// Region lookup and the checks of a newly published shard: which registered
// candidate's code region holds a guest address (through a 16,384-entry
// cache trusted only for the current candidate-set generation; the higher
// toolchain rank wins, then the newer candidate), and whether a path the
// overlay compiler announced may be loaded: after realpath it must lie
// inside the cache root (a symbolic link out of it is refused) and carry a
// shard's file name. Everything runs on the emulation thread except
// ovl_publish_path_check, which the autocompile's publisher may call too.
#pragma once

#include <string>

#include "core/types.h"

// 1 when candidate `index` may run for `addr` now: not blacklisted, same
// segment, addr inside one of its ranges, its lowest range starting at its
// entry, and its code unchanged (the dispatcher's guard).
int ovl_candidate_covers(int index, u32 segment, u32 addr);
// The candidate whose region holds addr (below 8 MiB), or -1.
int ovl_lookup_cache_find(u32 segment, u32 addr);
void ovl_lookup_cache_reset();

// 1 when `path` may be published; *out_canonical is its real path.
int ovl_publish_path_check(const std::string& path, std::string* out_canonical);
// Loads a published shard once its path passes the check again; the
// loader's result (candidates, 0, -1). A path already loaded gives 0.
int ovl_shard_adopt(const std::string& path);
// Forgets the canonical cache root (a new root, tests).
void ovl_publish_reset();
