/*
 * Turns a shard library on disk into native functions that can be looked up by guest address.
 * overlay_dll_load drives the work: it parses the manifest, holds the library against it, hands
 * over the host table and calls ovl_candidates_register for the exported functions that have a
 * record. The hash table, chain links and page lists all hold indices into s_cands, and candidates
 * are not removed singly, so an index stays good until ovl_loader_reset. The pair list lets a
 * library with identical records succeed without adding candidates. The state is shared by the
 * whole file and no lock is taken here.
 */
#include "native/ovl_loader.h"

#include <time.h>

#include <cstring>

#include "core/bus.h"
#include "core/code_valid.h"
#include "platform/hash.h"
#include "native/ovl_cache.h"
#include "native/ovl_dispatch.h"
#include "native/ovl_identity.h"
#include "native/ovl_prewarm.h"
#include "native/ovl_runtime.h"
#include "platform/elf_dynsym.h"
#include "platform/shlib.h"

ovl_loader_counters ovl_loader_stats;
u32 ovl_candidate_set_generation = 1;

namespace {

struct hash_slot {
  u32 addr;   // 0 empty
  // Index in s_cands of the head of the chain. It means something only while addr is nonzero,
  // because a cleared slot holds 0 here too.
  i32 first;
};

// The full record list is kept beside the id, so a match rests on the records themselves and not
// on the id alone.
struct pair_bundle {
  u64 pair_id;
  std::vector<ovl_manifest_function> recs;
  int rank, provenance;
};

std::vector<ovl_candidate> s_cands;
hash_slot s_hash[65536];
std::vector<std::string> s_loaded;
// Indexed by the owner number a library gets at load; a candidate carries the same number in its
// owner field.
ovl_flush_fn s_owner[OVL_OWNER_CAP];
std::vector<pair_bundle> s_pairs;
// One list per 4 KiB page of the low 8 MiB (2048 * 4096), naming the candidates whose ranges touch
// that page.
std::vector<i32> s_page_links[2048];
i32 s_range_links = 0;
bool s_range_overflow = false;
bool s_declared_full = false;
// Counts table-full refusals during one load; overlay_dll_load zeroes it before registering and
// picks its closing message by it.
u64 s_refused_this_load = 0;

// Only the low 16 bits of the address affect the result, and since 31153 is odd, two addresses
// share a home slot only when those bits agree. 0x00010000 and 0x00020000 both start at slot 0,
// and linear probing then separates them.
u32 home_slot(u32 addr) { return (addr * 31153u) & 0xFFFFu; }

std::string norm(const std::string& p) { return ovl_path_key(p); }

// Whole path components count, not substrings. A gcc component wins wherever it stands, while a
// tcc component is only remembered in case gcc follows, so "a/tcc/gcc/x.so" gives 2, "a/tcc/x.so"
// gives 1 and a path with neither gives 0.
u8 rank_from_path(const std::string& path) {
  std::string n = norm(path);
  u8 rank = 0;
  std::size_t at = 0;
  while (at <= n.size()) {
    std::size_t slash = n.find('/', at);
    std::string part = n.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part == "gcc") return 2;
    if (part == "tcc") rank = 1;
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return rank;
}

// Range starts are compared without their segment bits, so 0x80010000 equals 0x00010000 there, but
// entries must agree in all 32 bits. Range order matters too.
bool records_equal(const ovl_manifest_function& a, const ovl_manifest_function& b) {
  if (a.entry != b.entry || a.crc != b.crc || a.valid != b.valid || a.range_count != b.range_count) return false;
  for (int i = 0; i < a.range_count; ++i)
    if ((a.range_start[i] & 0x1FFFFFFFu) != (b.range_start[i] & 0x1FFFFFFFu) || a.range_len[i] != b.range_len[i])
      return false;
  return true;
}

u64 now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<u64>(ts.tv_sec) * 1000000u + static_cast<u64>(ts.tv_nsec) / 1000u;
}

bool in_ram(u32 start, u32 len) {
  u32 ram = bus_ram_size();
  // Subtracting from the RAM size avoids the overflow that start + len could have. With 0x200000
  // bytes of RAM, start 0x1FFFFC and length 8 fail because only 4 bytes remain.
  return start < ram && len <= ram - start;
}

// Does no bounds check, so the caller must have proved the offset in RAM. The copy avoids an
// aliasing or alignment problem with the byte array.
u32 word_at(u32 off) {
  u32 w;
  std::memcpy(&w, bus_ram + off, 4);
  return w;
}

bool is_jump_or_branch(u32 w) {
  u32 op = w >> 26;
  if (op == 0) {
    u32 funct = w & 0x3F;
    // Under opcode 0 only JR (8) and JALR (9) transfer control in the sense meant here; opcodes 1
    // to 7 below are REGIMM, J, JAL and the four plain compare branches.
    return funct == 8 || funct == 9;
  }
  return op >= 1 && op <= 7;
}
bool is_likely(u32 w) {
  u32 op = w >> 26;
  // Opcodes 20 to 23 are BEQL, BNEL, BLEZL and BGTZL, which cancel their delay slot when not
  // taken.
  return op >= 20 && op <= 23;
}
bool is_bcz(u32 w) {
  u32 op = w >> 26;
  // A coprocessor opcode with 8 in the rs field is a branch on that coprocessor's condition.
  return op >= 16 && op <= 19 && ((w >> 21) & 0x1F) == 8;
}

// Releases a library and its file: the common refusal.
int refuse(void* handle, shlib_file* f) {
  shlib_unload(handle, f);
  return 0;
}

}  // namespace

// Empties the tables without unloading any library. Every candidate index and reference held
// elsewhere is void afterwards.
void ovl_loader_reset() {
  s_cands.clear();
  std::memset(s_hash, 0, sizeof s_hash);
  s_loaded.clear();
  std::memset(s_owner, 0, sizeof s_owner);
  s_pairs.clear();
  for (auto& l : s_page_links) l.clear();
  s_range_links = 0;
  s_range_overflow = false;
  s_declared_full = false;
  ovl_loader_stats = {};
  ovl_candidate_set_generation = 1;
}

int ovl_candidate_count() { return static_cast<int>(s_cands.size()); }
// The index is not checked, and the reference lasts only until the next registration, since
// growing the vector may move its elements.
ovl_candidate& ovl_candidate_at(int i) { return s_cands[static_cast<std::size_t>(i)]; }
ovl_flush_fn ovl_owner_flush(i32 owner) { return owner >= 0 && owner < OVL_OWNER_CAP ? s_owner[owner] : nullptr; }

// Probes from the home slot until the address or an empty slot turns up. Stopping at the first
// empty slot is right because slots are never freed singly, so no chain can lie beyond a gap.
int ovl_candidate_chain(u32 addr) {
  addr &= 0x1FFFFFFFu;
  if (addr == 0) return -1;
  for (u32 i = 0, slot = home_slot(addr); i < 65536; ++i, slot = (slot + 1) & 0xFFFFu) {
    if (s_hash[slot].addr == 0) return -1;
    if (s_hash[slot].addr == addr) return s_hash[slot].first;
  }
  return -1;
}

void ovl_candidates_mark_bitmap() {
  for (const ovl_candidate& c : s_cands) ovl_entry_bitmap_set(c.entry);
}

int ovl_dll_is_loaded(const std::string& path) {
  std::string n = norm(path);
  for (const std::string& p : s_loaded)
    if (norm(p) == n) return 1;
  return 0;
}

// Ranges outside RAM are left out, and the 32-bit sum may wrap. It is therefore good for telling
// equal from changed, not for ordering two states.
u32 ovl_candidate_gen_sum(const ovl_candidate& c) {
  u32 sum = 0;
  for (int i = 0; i < c.range_count; ++i)
    if (c.range_len[i] != 0 && in_ram(c.range_start[i], c.range_len[i]))
      sum += bus_code_watch_generation(c.range_start[i], c.range_len[i]);
  return sum;
}

bool ovl_candidate_live_crc(const ovl_candidate& c, u32* crc) {
  // One CRC runs on through all ranges in their stored order, with the usual all-ones start and
  // final inversion. The same bytes split over reordered ranges would give another value.
  u32 v = 0xFFFFFFFFu;
  for (int i = 0; i < c.range_count; ++i) {
    if (!in_ram(c.range_start[i], c.range_len[i])) {
      *crc = 0;
      return false;
    }
    v = util_crc32_update(v, bus_ram + c.range_start[i], c.range_len[i]);
  }
  *crc = ~v;
  return true;
}

bool ovl_pc_in_running_candidate(u32 pc) {
  if (ovl_native_stack_count <= 0) return false;
  // The top of the native stack is the innermost running candidate, and the stack holds s_cands
  // indices.
  const ovl_candidate& c = s_cands[static_cast<std::size_t>(ovl_native_stack[ovl_native_stack_count - 1])];
  if ((pc & 0xE0000000u) != c.segment) return false;
  u32 a = pc & 0x1FFFFFFFu;
  for (int i = 0; i < c.range_count; ++i)
    if (a >= c.range_start[i] && a - c.range_start[i] < c.range_len[i]) return true;
  return false;
}

// Works on the words now in RAM, not on those the library was built from. The first loop proves
// every range aligned and inside RAM, which the unchecked word_at reads in the second loop depend
// on.
int ovl_code_check(const u32* starts, const u32* lengths, int count) {
  if (count < 1 || count > OVL_MAX_RANGES || bus_ram_size() == 0) return 0;
  for (int i = 0; i < count; ++i) {
    u32 s = starts[i] & 0x1FFFFFFFu, l = lengths[i];
    if ((s & 3u) != 0 || l < 4 || (l & 3u) != 0 || !in_ram(s, l)) return 0;
  }
  auto in_ranges = [&](u32 a) {
    for (int i = 0; i < count; ++i) {
      u32 s = starts[i] & 0x1FFFFFFFu;
      if (a >= s && static_cast<u64>(a) + 4 <= static_cast<u64>(s) + lengths[i]) return true;
    }
    return false;
  };
  for (int i = 0; i < count; ++i) {
    u32 s = starts[i] & 0x1FFFFFFFu;
    for (u32 off = 0; off < lengths[i]; off += 4) {
      u32 a = s + off, w = word_at(a);
      u32 op = w >> 26;
      if (is_likely(w)) return 0;
      // The mask leaves only rt values 0, 1, 0x10 and 0x11 among the usual REGIMM branches. For
      // example rt 2 (BLTZL) gives 2 and is refused, while 0x10 (BLTZAL) gives 0 and passes.
      if (op == 1 && (((w >> 16) & 0x1F) & 0x0Eu) != 0) return 0;
      if (is_bcz(w)) return 0;
      if (is_jump_or_branch(w)) {
        // The delay slot may lie in another range than its branch, but some range must cover it
        // whole; a branch as the last word of the code with no range after it is refused.
        u32 slot = a + 4;
        if (slot > 0x7FFFFCu || !in_ranges(slot)) return 0;
        u32 d = word_at(slot);
        if (is_jump_or_branch(d) || is_likely(d) || is_bcz(d)) return 0;
      }
    }
  }
  return 1;
}

// Returns 1 once the candidate is in the table, even when it is stale, and 0 when the table is
// full or the record is malformed. The segment is taken from rec.entry because addr may already
// have lost its top bits.
int ovl_candidates_register(u32 addr, ovl_native_fn fn, const ovl_manifest_function& rec, i32 owner, u8 rank) {
  if (static_cast<int>(s_cands.size()) >= OVL_CAND_CAP) {
    ++ovl_loader_stats.candidate_overflow;
    ++s_refused_this_load;
    return 0;
  }
  if (!ovl_manifest_function_valid(rec)) return 0;
  ovl_candidate c;
  c.entry = addr & 0x1FFFFFFFu;
  c.segment = rec.entry & 0xE0000000u;
  c.fn = fn;
  c.owner = owner;
  c.rank = rank;
  c.range_count = rec.range_count;
  for (int i = 0; i < rec.range_count; ++i) {
    c.range_start[i] = rec.range_start[i] & 0x1FFFFFFFu;
    c.range_len[i] = rec.range_len[i];
  }
  c.crc = rec.crc;
  bool all_ram = true;
  for (int i = 0; i < c.range_count; ++i) {
    if (c.range_len[i] != 0 && in_ram(c.range_start[i], c.range_len[i]))
      bus_code_watch_pages(c.range_start[i], c.range_len[i]);
    else
      all_ram = false;
  }
  // Sampled after the pages are put under watch and before the CRC is computed, so the stored sum
  // belongs to the time of the check below.
  c.stored_sum = ovl_candidate_gen_sum(c);
  u32 live = 0;
  // Code that is absent from RAM or differs from the record at this moment makes the candidate
  // stale, not refused: it is still chained and may match later.
  c.state = (all_ram && ovl_candidate_live_crc(c, &live) && live == c.crc &&
             ovl_code_check(c.range_start, c.range_len, c.range_count))
                ? OVL_CAND_VALID
                : OVL_CAND_STALE;
  i32 idx = static_cast<i32>(s_cands.size());
  // The push must come before any link pointer is taken, because it may move the vector that the
  // links live in.
  s_cands.push_back(c);
  // Chain: highest rank first, newest first within a rank.
  u32 slot = home_slot(c.entry);
  for (u32 i = 0; i < 65536; ++i, slot = (slot + 1) & 0xFFFFu)
    if (s_hash[slot].addr == 0 || s_hash[slot].addr == c.entry) break;
  if (s_hash[slot].addr == c.entry) {
    // Walks a pointer to the link itself, so head and middle insertions are the same step. With
    // ranks 2, 1, 1 in the chain, a new rank 1 stops after the 2 and goes ahead of both older
    // ones.
    i32* link = &s_hash[slot].first;
    while (*link >= 0 && s_cands[static_cast<std::size_t>(*link)].rank > rank) link = &s_cands[static_cast<std::size_t>(*link)].next;
    s_cands[static_cast<std::size_t>(idx)].next = *link;
    *link = idx;
  } else {
    s_hash[slot].addr = c.entry;
    s_hash[slot].first = idx;
  }
  ovl_entry_bitmap_set(c.entry);
  for (int i = 0; i < c.range_count && !s_range_overflow; ++i) {
    if (c.range_start[i] >= 0x800000u) continue;
    // The last byte decides the last page: start 0x1FFC with length 8 ends at 0x2003 and touches
    // pages 1 and 2. The record check has ruled out length 0, which would make the subtraction
    // wrap.
    u32 first = c.range_start[i] >> 12, last = (c.range_start[i] + c.range_len[i] - 1) >> 12;
    if (last > 2047) last = 2047;
    for (u32 p = first; p <= last; ++p) {
      std::vector<i32>& l = s_page_links[p];
      // Two ranges of one candidate can share a page. Indices only grow, so looking at the last
      // element is enough to avoid a double link.
      if (!l.empty() && l.back() == idx) continue;
      if (s_range_links >= 262144) {
        s_range_overflow = true;
        break;
      }
      l.push_back(idx);
      ++s_range_links;
    }
  }
  // Skips 0xFFFFFFFF and wraps to 1, so the generation is never 0 and never all ones.
  if (++ovl_candidate_set_generation == 0xFFFFFFFFu) ovl_candidate_set_generation = 1;
  if (c.state == OVL_CAND_VALID) ++ovl_loader_stats.registered;
  return 1;
}

int ovl_pair_find(int rank, int provenance, u64 pair_id, const ovl_manifest_function* recs, int count) {
  // Provenance -1 marks a manifest whose origin line was unknown or repeated; such a bundle
  // neither matches nor gets registered.
  if (provenance == -1) return -1;
  for (std::size_t i = 0; i < s_pairs.size(); ++i) {
    const pair_bundle& b = s_pairs[i];
    if (b.rank != rank || b.provenance != provenance || b.pair_id != pair_id || static_cast<int>(b.recs.size()) != count)
      continue;
    bool same = true;
    for (int k = 0; k < count && same; ++k) same = records_equal(b.recs[static_cast<std::size_t>(k)], recs[k]);
    if (same) return static_cast<int>(i);
  }
  return -1;
}

int ovl_pair_register(int rank, int provenance, u64 pair_id, const ovl_manifest_function* recs, int count) {
  if (provenance == -1 || count <= 0 || static_cast<int>(s_pairs.size()) >= OVL_PAIR_CAP) return -1;
  if (ovl_pair_find(rank, provenance, pair_id, recs, count) >= 0) return -1;
  s_pairs.push_back({pair_id, std::vector<ovl_manifest_function>(recs, recs + count), rank, provenance});
  return static_cast<int>(s_pairs.size()) - 1;
}

// Returns 1 when the library should not be loaded for lack of room, 0 when it fits or the
// arguments name no index entry. The suppressed mark makes later calls answer at once, so one
// library is counted in candidate_overflow here only once.
int ovl_candidate_shortfall(int index_entry, int needed) {
  std::vector<ovl_dll_index_entry>& idx = ovl_cache_index();
  if (needed <= 0 || index_entry < 0 || index_entry >= static_cast<int>(idx.size())) return 0;
  ovl_dll_index_entry& e = idx[static_cast<std::size_t>(index_entry)];
  if (e.suppressed) return 1;
  int free_slots = OVL_CAND_CAP - static_cast<int>(s_cands.size());
  if (free_slots >= needed) return 0;
  // With slots left, smaller libraries may still fit, so only this one's pre-warm is cancelled.
  // With 8 slots free and 10 needed that is the case; with 0 free, everything is cancelled, once.
  if (static_cast<int>(s_cands.size()) < OVL_CAND_CAP || s_declared_full) {
    ovl_prewarm_cancel(index_entry);
  } else {
    ovl_prewarm_cancel_all();
    s_declared_full = true;
  }
  e.suppressed = 1;
  ovl_loader_stats.candidate_overflow += static_cast<u64>(needed);
  ovl_set_last_message(
      "*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); native "
      "coverage is falling back to the interpreter",
      OVL_CAND_CAP, e.path.c_str(), needed, free_slots);
  return 1;
}

int ovl_candidate_table_declared_full() { return s_declared_full ? 1 : 0; }
u64 ovl_candidate_range_links() { return static_cast<u64>(s_range_links); }
u64 ovl_candidate_range_overflow() { return s_range_overflow ? 1 : 0; }

int overlay_dll_load(const std::string& path) {
  if (static_cast<int>(s_loaded.size()) >= OVL_LOADED_CAP) {
    ovl_set_last_message("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
                         OVL_LOADED_CAP, path.c_str());
    return 0;
  }
  int entry = ovl_cache_find(path);
  std::vector<ovl_dll_index_entry>& idx = ovl_cache_index();
  u8 rank = entry >= 0 ? idx[static_cast<std::size_t>(entry)].rank : rank_from_path(path);
  u64 t0 = now_us();
  std::string mpath = ovl_sidecar_path(path, ".ranges");
  ovl_manifest m;
  std::string why;
  if (!overlay_ranges_parse(mpath, &m, &why) || m.functions.empty()) {
    ovl_set_last_message("no/empty manifest %s — DLL left to interpreter", mpath.c_str());
    return 0;
  }
  std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
  u32 dseg = ovl_dir_segment(dir);
  if (dseg != m.segment) {
    ovl_set_last_message("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                         mpath.c_str(), m.segment, dseg);
    return 0;
  }
  int count = static_cast<int>(m.functions.size());
  // A duplicate adds no candidates, so it skips the room check below, yet it must still pass the
  // ABI, pair and export checks.
  bool duplicate = m.has_pair && ovl_pair_find(rank, m.provenance, m.pair_id, m.functions.data(), count) >= 0;
  if (entry >= 0 && !duplicate) {
    const ovl_dll_index_entry& e = idx[static_cast<std::size_t>(entry)];
    if (static_cast<int>(s_cands.size()) >= OVL_CAND_CAP && e.suppressed) return 0;
    // An estimate from the index, falling back to 1 when neither count is known. The exact
    // manifest count is tested again before registration.
    int need = e.indexed_functions > 0 ? e.indexed_functions : (e.manifest_functions > 0 ? e.manifest_functions : 1);
    if (ovl_candidate_shortfall(entry, need)) return 0;
  }
  // The trust checks come before the loader sees the file; the exports are
  // read from the very bytes that were checked.
  shlib_file f;
  if (!ovl_shard_open_trusted(path, &f)) return 0;
  elf_export_table exports;
  bool have_exports = elf_read_exports(f.bytes.data(), f.bytes.size(), &exports, &why);
  void* h = shlib_load(&f, &why);
  if (h == nullptr) {
    ovl_set_last_message("LoadLibrary(%s) failed: %s", path.c_str(), why.c_str());
    shlib_close(&f);
    return 0;
  }
  auto abi = reinterpret_cast<u32 (*)()>(shlib_symbol(h, "overlay_abi"));
  u32 abi_v = abi ? abi() : 0;
  if (abi == nullptr || abi_v != OVL_ABI_TAG) {
    ovl_set_last_message("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname deletion",
                         path.c_str(), abi_v, OVL_ABI_TAG);
    return refuse(h, &f);
  }
  auto pair_fn = reinterpret_cast<u64 (*)()>(shlib_symbol(h, "overlay_pair_id"));
  // Both sides must agree on whether a pair id exists as well as on its value, so a library with
  // an id beside a manifest without one is refused.
  if ((pair_fn != nullptr) != m.has_pair || (pair_fn != nullptr && pair_fn() != m.pair_id)) {
    ovl_set_last_message("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)",
                         path.c_str());
    return refuse(h, &f);
  }
  auto init = reinterpret_cast<void (*)(void**)>(shlib_symbol(h, "overlay_init"));
  if (init == nullptr) {
    ovl_set_last_message("no overlay_init in %s", path.c_str());
    return refuse(h, &f);
  }
  // Goes from manifest to library: one missing export refuses the whole library before its init
  // has run. The registration loop later goes the other way, from exports to records.
  for (const ovl_manifest_function& fn : m.functions) {
    char name[24];
    std::snprintf(name, sizeof name, "func_%08X", fn.entry);
    if (shlib_symbol(h, name) == nullptr) {
      ovl_set_last_message("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path.c_str(), name);
      return refuse(h, &f);
    }
  }
  auto flush = reinterpret_cast<ovl_flush_fn>(shlib_symbol(h, "overlay_flush_cycles"));
  if (flush == nullptr) {
    ovl_set_last_message("no ABI-v11 cycle flush export in %s", path.c_str());
    return refuse(h, &f);
  }
  int result = 0;
  if (duplicate) {
    ++ovl_loader_stats.pair_aliases;
    ovl_set_last_message("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path.c_str());
    refuse(h, &f);
    result = -1;
  } else {
    // The count of successful loads doubles as the next owner number. A load that registers
    // nothing does not raise it, so that number is used again.
    i32 owner = static_cast<i32>(ovl_loader_stats.loads);
    if (owner >= OVL_OWNER_CAP) {
      ovl_set_last_message("overlay DLL owner table full for %s", path.c_str());
      return refuse(h, &f);
    }
    int free_slots = OVL_CAND_CAP - static_cast<int>(s_cands.size());
    // All or nothing: a library is not registered in part because the table is nearly full.
    if (free_slots < count) {
      ovl_loader_stats.candidate_overflow += static_cast<u64>(count);
      ovl_set_last_message(
          "*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); native coverage "
          "is falling back to the interpreter",
          OVL_CAND_CAP, path.c_str(), count);
      return refuse(h, &f);
    }
    if (!have_exports) {
      ovl_set_last_message("no export dir in %s", path.c_str());
      return refuse(h, &f);
    }
    // The library gets its host table before any of its functions can be reached through the
    // candidate table.
    init(ovl_host_api);
    s_owner[owner] = flush;
    s_refused_this_load = 0;
    int registered_fns = 0;
    for (const elf_symbol& sym : exports.symbols) {
      // Thirteen characters are "func_" and eight hex digits, as in func_80010000; other exports
      // such as overlay_init are passed over.
      if (sym.name.size() != 13 || sym.name.compare(0, 5, "func_") != 0) continue;
      char* endp = nullptr;
      unsigned long v = std::strtoul(sym.name.c_str() + 5, &endp, 16);
      if (v == 0) continue;
      const ovl_manifest_function* rec = nullptr;
      for (const ovl_manifest_function& fn : m.functions)
        if (fn.entry == static_cast<u32>(v)) rec = &fn;
      if (rec == nullptr || rec->range_count < 1) {
        ++ovl_loader_stats.unregistered_funcs;
        continue;
      }
      auto fn = reinterpret_cast<ovl_native_fn>(shlib_symbol(h, sym.name.c_str()));
      int r = ovl_candidates_register(static_cast<u32>(v) & 0x1FFFFFFFu, fn, *rec, owner, rank);
      result += r;
      registered_fns += r;
    }
    // Only a complete bundle may stand in for later duplicates; after a partial registration a
    // duplicate would be accepted while some of its functions had no candidate.
    if (m.has_pair && registered_fns == count) ovl_pair_register(rank, m.provenance, m.pair_id, m.functions.data(), count);
    if (s_refused_this_load == 0)
      ovl_set_last_message("loaded %s -> %d candidates (%llu no-manifest)", path.c_str(), result,
                           static_cast<unsigned long long>(ovl_loader_stats.unregistered_funcs));
    else
      ovl_set_last_message(
          "*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is falling back "
          "to the interpreter. Raise CAND_CAP.",
          OVL_CAND_CAP, path.c_str(), result, static_cast<unsigned long long>(s_refused_this_load));
    // No candidate holds a pointer into the library, so it can be unloaded, and its owner slot
    // must not keep the flush function.
    if (result == 0) {
      s_owner[owner] = nullptr;
      refuse(h, &f);
      if (entry >= 0) idx[static_cast<std::size_t>(entry)].load_refused = 1;
    } else {
      // The library stays loaded for the rest of the run, and its
      // descriptor with it (platform/shlib.h).
      f.fd = -1;
    }
  }
  u64 us = now_us() - t0;
  ovl_loader_stats.load_us_total += us;
  ovl_loader_stats.load_us_last = us;
  if (us > ovl_loader_stats.load_us_max) ovl_loader_stats.load_us_max = us;
  // A duplicate (-1) also counts as loaded, so its path is remembered, but it takes no owner
  // number.
  if (result != 0) {
    ovl_revalidation_gen_bump();
    s_loaded.push_back(path);
    if (result > 0) ++ovl_loader_stats.loads;
  }
  return result;
}
