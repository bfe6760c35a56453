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

// ---- region recovery ----
struct ovl_manifest_function;
// CRC-32 of the live bytes of a manifest function's ranges; false (crc 0)
// when a range is empty or does not lie in RAM.
bool ovl_record_live_crc(const ovl_manifest_function& f, u32* crc);
// 1 when addr (segment bits ignored) lies in one of its ranges.
bool ovl_record_contains(const ovl_manifest_function& f, u32 addr);
// 1 when lazy record `record` (ovl_lazy_record_at) matches live RAM: the
// strict record check, then the page generations (unchanged: the stored
// verdict) or the CRC of the live bytes and the code check. Updates the
// record's stored sum and state, and the last guard CRC.
int ovl_lazy_record_check(int record);
// The start of the region recovery examines for addr: addr's 4 KiB page,
// stepped down while the page below was written, never below the floor
// page. Segment bits removed.
u32 ovl_region_start_for(u32 addr);
// Loads an indexed shard that covers addr and whose code matches RAM now;
// 1 when it registered candidates. Refused while the cache is pinned.
int ovl_recover_region(u32 segment, u32 addr);
// 1 when the index entry with this region and second word has its manifest
// accepted, is not load-refused, has all its functions indexed and every
// one of them matches live RAM.
int ovl_index_region_intact(u32 region, u32 second);
// The region starts recovery examined since the last rescan or forced
// revalidation (at most OVL_REGIONS_CHECKED_CAP); copies up to `max` into
// dst and answers the count.
constexpr int OVL_REGIONS_CHECKED_CAP = 256;
int ovl_regions_checked(u32* dst, int max);
void ovl_regions_checked_clear();
// 1 once recovery handed a library to the loader.
u32 ovl_file_found();
