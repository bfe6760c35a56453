/*
 * Finds native code for a guest address, among the registered candidates or in libraries that are
 * indexed but not yet loaded, and decides whether a published file may be loaded. A lookup goes
 * through a direct-mapped cache and falls back to a scan of the candidates. Recovery works out the
 * written region around the address, collects the lazy records whose code matches RAM, and loads
 * the best library. Record verdicts are remembered together with a sum of page generations, so RAM
 * is hashed again only when that sum changes or no verdict is stored. Addresses are compared with
 * their segment bits removed.
 */
#include "native/ovl_region.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/code_valid.h"
#include "native/ovl_cache.h"
#include "native/ovl_prewarm.h"
#include "platform/hash.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_loader.h"
#include "native/ovl_runtime.h"

namespace {

// One slot of the direct-mapped lookup cache. A candidate of -1 means nothing was found, and such
// a slot does not spare the next lookup its scan.
struct lookup_entry {
  u32 key, generation;
  i32 candidate;
};
lookup_entry s_lookup[16384];
bool s_lookup_init = false;
std::string s_canonical_root;
u32 s_checked[OVL_REGIONS_CHECKED_CAP];
int s_checked_count = 0;
u32 s_file_found = 0;

void lookup_init() {
  if (s_lookup_init) return;
  for (lookup_entry& e : s_lookup) e = {0, 0, -1};
  s_lookup_init = true;
}

// realpath resolves symbolic links and fails when the path does not exist, so success also means
// the file was there at that moment.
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
  // The cheap tests come first; ovl_candidate_validate is asked last, for a candidate that already
  // fits by address.
  if (c.state == OVL_CAND_BLACKLISTED || c.segment != segment || c.range_count == 0) return 0;
  const u32 a = addr & 0x1FFFFFFFu;
  bool inside = false;
  u32 lowest = 0xFFFFFFFFu;
  for (int r = 0; r < c.range_count; ++r) {
    const u32 s = c.range_start[r] & 0x1FFFFFFFu;
    if (s < lowest) lowest = s;
    // The sum is widened to 64 bits so that a long range cannot wrap. A start of 0x10000 with
    // length 0x20 holds 0x10000 to 0x1001F.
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
  // The mask keeps 14 bits, so only the low 14 bits of the key choose the slot: 0x80010000 and
  // 0x80014000 both land in slot 0 and replace each other. The stored key tells them apart.
  lookup_entry& e = s_lookup[(key * 14769u) & 0x3FFFu];
  // Even a hit of the current generation goes through ovl_candidate_covers again, because the code
  // in RAM may have changed since; if that fails, the full scan below runs.
  if (e.key == key && e.generation == ovl_candidate_set_generation && e.candidate >= 0 &&
      ovl_candidate_covers(e.candidate, segment, addr))
    return e.candidate;
  int best = -1;
  for (int i = 0; i < ovl_candidate_count(); ++i) {
    if (!ovl_candidate_covers(i, segment, addr)) continue;
    // With equal ranks the higher index wins: candidates 3 and 7 of the same rank give 7.
    if (best < 0 || ovl_candidate_at(i).rank > ovl_candidate_at(best).rank ||
        (ovl_candidate_at(i).rank == ovl_candidate_at(best).rank && i > best))
      best = i;
  }
  e = {key, ovl_candidate_set_generation, best};
  return best;
}

// The slots themselves are wiped by lookup_init on the next find; here only the flag drops.
void ovl_lookup_cache_reset() {
  s_lookup_init = false;
  s_checked_count = 0;
  s_file_found = 0;
}

int ovl_publish_path_check(const std::string& path, std::string* out_canonical) {
  if (ovl_native_ready.load(std::memory_order_acquire) != 1 || path.empty()) return 0;
  // The canonical root is worked out once and kept until ovl_publish_reset, so a change of
  // ovl_cache_root has no effect here before that call.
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
  // The length test comes first so that canon[root.size()] is a valid index. The separator test
  // keeps siblings out: with root /a/cache, the path /a/cache2/x has the right prefix but a '2'
  // where '/' must stand.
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
  // The canonical path is used for this test and for the load, so two spellings of one file count
  // as the same library.
  if (ovl_dll_is_loaded(canon)) return 0;
  return overlay_dll_load(canon);
}

void ovl_publish_reset() { s_canonical_root.clear(); }

// ---- region recovery ----

namespace {

// A cheap stamp for a record's code: ovl_lazy_record_check compares it with the stored sum before
// it hashes anything. Ranges that are empty or outside RAM add nothing.
u32 record_gen_sum(const ovl_manifest_function& f) {
  u32 sum = 0, ram = bus_ram_size();
  for (int i = 0; i < f.range_count; ++i) {
    const u32 s = f.range_start[i] & 0x1FFFFFFFu;
    if (f.range_len[i] != 0 && s < ram && f.range_len[i] <= ram - s)
      sum += bus_code_watch_generation(s, f.range_len[i]);
  }
  return sum;
}

}  // namespace

bool ovl_record_live_crc(const ovl_manifest_function& f, u32* crc) {
  // The ranges are hashed as one continuous stream in manifest order, so the same ranges in
  // another order would give another CRC.
  u32 v = 0xFFFFFFFFu, ram = bus_ram_size();
  for (int i = 0; i < f.range_count; ++i) {
    const u32 s = f.range_start[i] & 0x1FFFFFFFu;
    // The start is tested against the RAM size before the subtraction, which therefore cannot
    // wrap.
    if (f.range_len[i] == 0 || s >= ram || f.range_len[i] > ram - s) {
      *crc = 0;
      return false;
    }
    v = util_crc32_update(v, bus_ram + s, f.range_len[i]);
  }
  *crc = ~v;
  return true;
}

bool ovl_record_contains(const ovl_manifest_function& f, u32 addr) {
  const u32 a = addr & 0x1FFFFFFFu;
  for (int i = 0; i < f.range_count; ++i) {
    const u32 s = f.range_start[i] & 0x1FFFFFFFu;
    if (a >= s && static_cast<u64>(a) < static_cast<u64>(s) + f.range_len[i]) return true;
  }
  return false;
}

namespace {

// One bit per page in 32-bit words: page 70 is bit 6 of word 2.
bool page_written(u32 page) { return ((bus_dirty_page_word(page >> 5) >> (page & 31)) & 1u) != 0; }

// True when every function of index entry `e` is indexed and matches RAM.
bool entry_whole(int e) {
  const ovl_dll_index_entry& ent = ovl_cache_index()[static_cast<std::size_t>(e)];
  if (ent.manifest_functions < 1 || ent.indexed_functions != ent.manifest_functions) return false;
  // The loop does not stop at the first mismatch, so every record of the entry has its stored
  // verdict brought up to date.
  bool all = true;
  for (int r : ovl_lazy_entry_records(e))
    if (!ovl_lazy_record_check(r)) all = false;
  return all;
}

// Index entry a beats b: higher rank, newer file, greater path.
bool entry_better(const ovl_dll_index_entry& a, const ovl_dll_index_entry& b) {
  if (a.rank != b.rank) return a.rank > b.rank;
  if (a.last_write != b.last_write) return a.last_write > b.last_write;
  return a.path > b.path;
}

// The best record offered so far, -1 while there is none. On a full tie the earlier offer stays,
// so offering the same record twice changes nothing.
struct choice {
  int record = -1;
  int entry = -1;
  void offer(int r, int e) {
    const std::vector<ovl_dll_index_entry>& idx = ovl_cache_index();
    if (entry < 0 || entry_better(idx[static_cast<std::size_t>(e)], idx[static_cast<std::size_t>(entry)])) {
      record = r;
      entry = e;
    }
  }
};

// The record qualifies for recovery of (segment, addr).
bool record_qualifies(int r, u32 segment) {
  const ovl_lazy_record& rec = ovl_lazy_record_at(r);
  std::vector<ovl_dll_index_entry>& idx = ovl_cache_index();
  if (rec.entry_index < 0 || rec.entry_index >= static_cast<int>(idx.size())) return false;
  const ovl_dll_index_entry& e = idx[static_cast<std::size_t>(rec.entry_index)];
  // Refused, suppressed and loaded libraries drop out before the check against RAM, which is the
  // costly step.
  if (e.load_refused || e.suppressed || ovl_dll_is_loaded(e.path)) return false;
  if ((rec.fn.entry & 0xE0000000u) != segment) return false;
  return ovl_lazy_record_check(r) == 1;
}

// One record can feed both choices: by_region needs the library's region to match, whole needs all
// of the library's functions to match RAM, whatever its region.
void offer_record(int r, u32 segment, u32 region, choice* by_region, choice* whole) {
  if (!record_qualifies(r, segment)) return;
  const int e = ovl_lazy_record_at(r).entry_index;
  if (ovl_cache_index()[static_cast<std::size_t>(e)].region == region) by_region->offer(r, e);
  if (entry_whole(e)) whole->offer(r, e);
}

}  // namespace

int ovl_lazy_record_check(int record) {
  if (record < 0 || record >= ovl_lazy_record_count()) return 0;
  ovl_lazy_record& rec = ovl_lazy_record_mut(record);
  if (!ovl_manifest_function_valid(rec.fn)) {
    rec.state = 1;
    return 0;
  }
  const u32 sum = record_gen_sum(rec.fn);
  // State 0 is a match, 1 a mismatch, and 255 forces a fresh check even when the sums agree. This
  // shortcut leaves the last guard CRC untouched.
  if (rec.state != 255 && sum == rec.stored_sum) return rec.state == 0 ? 1 : 0;
  u32 live = 0;
  const bool readable = ovl_record_live_crc(rec.fn, &live);
  ovl_set_last_guard_crc(live);
  rec.stored_sum = sum;
  u32 starts[OVL_MAX_RANGES];
  for (int i = 0; i < rec.fn.range_count; ++i) starts[i] = rec.fn.range_start[i] & 0x1FFFFFFFu;
  // readable must be tested as well: an unreadable record reports a CRC of 0, which a manifest
  // could also carry.
  const bool ok = readable && live == rec.fn.crc && ovl_code_check(starts, rec.fn.range_len, rec.fn.range_count);
  rec.state = ok ? 0 : 1;
  return ok ? 1 : 0;
}

u32 ovl_region_start_for(u32 addr) {
  const u32 a = addr & 0x1FFFFFFFu;
  u32 page = (a >> 12) & 2047u;
  const u32 floor_page = overlay_region_floor >> 12;
  u32 lowest = 0;
  // Addresses below 0x10000 may step down to page 0, while those above stop at the floor page, or
  // at page 16 when they lie under the floor. With the floor at 0x10000, address 0x80012345 is
  // page 18; if page 17 was written and page 16 was not, the result is 0x11000.
  if (a > 0xFFFFu) lowest = page < floor_page ? 16u : floor_page;
  while (page > lowest && page_written(page - 1)) --page;
  return page << 12;
}

int ovl_recover_region(u32 segment, u32 addr) {
  if (ovl_cache_pinned()) return 0;
  const u32 region = ovl_region_start_for(addr);
  bool listed = false;
  for (int i = 0; i < s_checked_count; ++i) listed = listed || s_checked[i] == region;
  // A full list drops the new region, but recovery still goes ahead.
  if (!listed && s_checked_count < OVL_REGIONS_CHECKED_CAP) s_checked[s_checked_count++] = region;
  std::vector<ovl_dll_index_entry>& idx = ovl_cache_index();
  const u32 a = addr & 0x1FFFFFFFu;
  // Each failed load marks one entry as refused, so one attempt per index entry is enough to run
  // out of choices.
  const int attempts = static_cast<int>(idx.size());
  for (int attempt = 0; attempt < attempts; ++attempt) {
    choice by_region, whole;
    for (int r : ovl_lazy_find_addr(a)) offer_record(r, segment, region, &by_region, &whole);
    // No library names this region at addr itself: the functions of the
    // region whose ranges hold addr are offered too. A whole-library match
    // already found at the entry stays a choice (the page below an overlay
    // is often written too, which moves the region start off the name).
    if (by_region.record < 0 && a < bus_ram_size() && a < 0x800000u) {
      // The bound of 0x800000 above keeps this page number at 2047 or lower.
      for (int r : ovl_lazy_page_records(a >> 12)) {
        const ovl_lazy_record& rec = ovl_lazy_record_at(r);
        if (rec.entry_index < 0 || rec.entry_index >= static_cast<int>(idx.size())) continue;
        if (idx[static_cast<std::size_t>(rec.entry_index)].region != region || !ovl_record_contains(rec.fn, a)) continue;
        offer_record(r, segment, region, &by_region, &whole);
      }
    }
    // A library that matches as a whole is preferred; the region match replaces it only with a
    // strictly higher rank, or when there is no whole match.
    choice pick = whole;
    if (pick.record < 0 ||
        (by_region.record >= 0 &&
         idx[static_cast<std::size_t>(by_region.entry)].rank > idx[static_cast<std::size_t>(whole.entry)].rank))
      pick = by_region;
    if (pick.record < 0) return 0;
    ovl_dll_index_entry& e = idx[static_cast<std::size_t>(pick.entry)];
    if (e.load_refused || e.suppressed || e.manifest_functions < 1 || ovl_dll_is_loaded(e.path)) return 0;
    // A queued warm-up is not needed any more; a finished one is given back.
    ovl_prewarm_cancel(pick.entry);
    s_file_found = 1;
    const int n = overlay_dll_load(e.path);
    // record_qualifies skips refused entries, so the next attempt moves on to another library
    // instead of picking this one again.
    if (n < 1) ovl_cache_index()[static_cast<std::size_t>(pick.entry)].load_refused = 1;
    if (n > 0) return 1;
  }
  return 0;
}

int ovl_index_region_intact(u32 region, u32 second) {
  const std::vector<ovl_dll_index_entry>& idx = ovl_cache_index();
  for (std::size_t i = 0; i < idx.size(); ++i) {
    const ovl_dll_index_entry& e = idx[i];
    // The first entry with this pair of words decides; later ones with the same pair are not
    // looked at.
    if (e.region != region || e.second != second) continue;
    if (!e.manifest_accepted || e.load_refused) return 0;
    return entry_whole(static_cast<int>(i)) ? 1 : 0;
  }
  return 0;
}

int ovl_regions_checked(u32* dst, int max) {
  // A null dst copies nothing and still gets the full count, so a caller can ask for the size
  // first.
  for (int i = 0; dst != nullptr && i < max && i < s_checked_count; ++i) dst[i] = s_checked[i];
  return s_checked_count;
}

void ovl_regions_checked_clear() { s_checked_count = 0; }

u32 ovl_file_found() { return s_file_found; }
