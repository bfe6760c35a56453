#include "native/ovl_region.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "native/ovl_cache.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_loader.h"
#include "native/ovl_runtime.h"

namespace {

struct lookup_entry {
  u32 key, generation;
  i32 candidate;
};
lookup_entry s_lookup[16384];
bool s_lookup_init = false;
std::string s_canonical_root;

void lookup_init() {
  if (s_lookup_init) return;
  for (lookup_entry& e : s_lookup) e = {0, 0, -1};
  s_lookup_init = true;
}

bool real_path(const std::string& p, std::string* out) {
  char buf[PATH_MAX];
  if (realpath(p.c_str(), buf) == nullptr) return false;
  *out = buf;
  return true;
}

}  // namespace

int ovl_candidate_covers(int index, u32 segment, u32 addr) {
  if (index < 0 || index >= ovl_candidate_count()) return 0;
  ovl_candidate& c = ovl_candidate_at(index);
  if (c.state == OVL_CAND_BLACKLISTED || c.segment != segment || c.range_count == 0) return 0;
  const u32 a = addr & 0x1FFFFFFFu;
  bool inside = false;
  u32 lowest = 0xFFFFFFFFu;
  for (int r = 0; r < c.range_count; ++r) {
    const u32 s = c.range_start[r] & 0x1FFFFFFFu;
    if (s < lowest) lowest = s;
    if (a >= s && static_cast<u64>(a) < static_cast<u64>(s) + c.range_len[r]) inside = true;
  }
  if (!inside || lowest != (c.entry & 0x1FFFFFFFu)) return 0;
  return ovl_candidate_validate(index) ? 1 : 0;
}

int ovl_lookup_cache_find(u32 segment, u32 addr) {
  if (ovl_native_ready.load(std::memory_order_acquire) != 1) return -1;
  const u32 a = addr & 0x1FFFFFFFu;
  if (a > 0x7FFFFFu) return -1;
  lookup_init();
  const u32 key = segment | a;
  lookup_entry& e = s_lookup[(key * 14769u) & 0x3FFFu];
  if (e.key == key && e.generation == ovl_candidate_set_generation && e.candidate >= 0 &&
      ovl_candidate_covers(e.candidate, segment, addr))
    return e.candidate;
  int best = -1;
  for (int i = 0; i < ovl_candidate_count(); ++i) {
    if (!ovl_candidate_covers(i, segment, addr)) continue;
    if (best < 0 || ovl_candidate_at(i).rank > ovl_candidate_at(best).rank ||
        (ovl_candidate_at(i).rank == ovl_candidate_at(best).rank && i > best))
      best = i;
  }
  e = {key, ovl_candidate_set_generation, best};
  return best;
}

void ovl_lookup_cache_reset() { s_lookup_init = false; }

int ovl_publish_path_check(const std::string& path, std::string* out_canonical) {
  if (ovl_native_ready.load(std::memory_order_acquire) != 1 || path.empty()) return 0;
  if (s_canonical_root.empty() && !real_path(ovl_cache_root, &s_canonical_root)) {
    s_canonical_root.clear();
    ovl_set_last_message("publication rejected: cache root %s does not canonicalize", ovl_cache_root);
    return 0;
  }
  std::string canon;
  if (!real_path(path, &canon)) {
    ovl_set_last_message("publication rejected: %s does not canonicalize", path.c_str());
    return 0;
  }
  std::string root = s_canonical_root;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (canon.size() <= root.size() + 1 || canon.compare(0, root.size(), root) != 0 || canon[root.size()] != '/') {
    ovl_set_last_message("publication rejected: %s lies outside the cache root %s", canon.c_str(), root.c_str());
    return 0;
  }
  const std::string name = canon.substr(canon.find_last_of('/') + 1);
  u32 region = 0, second = 0;
  if (!ovl_shard_name_parse(name.c_str(), &region, &second)) {
    ovl_set_last_message("publication rejected: %s is not a shard file name", name.c_str());
    return 0;
  }
  if (out_canonical) *out_canonical = canon;
  return 1;
}

int ovl_shard_adopt(const std::string& path) {
  if (ovl_cache_pinned()) return 0;
  std::string canon;
  if (!ovl_publish_path_check(path, &canon)) return 0;
  if (ovl_dll_is_loaded(canon)) return 0;
  return overlay_dll_load(canon);
}

void ovl_publish_reset() { s_canonical_root.clear(); }
