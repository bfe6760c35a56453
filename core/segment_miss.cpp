/*
 * Resolves a pc that its caller's accept test rejects to another segment's address for the same
 * memory, and logs each such hit. A miss goes to a ring that overwrites its oldest entry, and also
 * to a hash table of counts per pc, which the ranking reads. Both start zeroed, and zero is what
 * marks a free site.
 */
#include "core/segment_miss.h"

#include <cstring>

static segmiss_entry_record s_ring[SEGMISS_RING_ENTRIES];
static u64 s_total = 0;
static segmiss_site s_sites[SEGMISS_SITES];
static u32 s_site_count = 0;

// Finds or claims the site of pc: probes (h + 2i) and (h + 2i + 1) for
// i = 0..511, h = pc >> 2.
static void site_count(u32 pc, u32 home, u32 kind) {
  const u32 h = pc >> 2;
  // Together the two loops visit each slot once; if all hold other pcs, the miss stays out of the
  // table.
  for (u32 i = 0; i < SEGMISS_SITES / 2; ++i) {
    for (u32 k = 0; k < 2; ++k) {
      segmiss_site& s = s_sites[(h + 2 * i + k) & (SEGMISS_SITES - 1)];
      if (s.pc == pc) {
        ++s.count;
        return;
      }
      // Sites are never removed singly, so a free slot proves pc is absent further along.
      if (s.pc == 0) {
        s = {pc, home, kind, 0, 1};
        ++s_site_count;
        return;
      }
    }
  }
}

void segmiss_record(u32 pc, u32 home, u32 ra, u32 sp, u32 frame, u32 kind) {
  s_ring[s_total & (SEGMISS_RING_ENTRIES - 1)] = {s_total, pc, home, ra, sp, frame, kind};
  ++s_total;
  // A pc of 0 would look like a free slot.
  if (pc != 0) site_count(pc, home, kind);
}

u32 dispatch_alias_resolve(u32 pc, int (*accept)(u32), u32 ra, u32 sp, u32 frame) {
  if (accept == nullptr || accept(pc)) return 0;
  const u32 phys = pc & 0x1FFFFFFFu;
  u32 candidates[3];
  u32 n = 0;
  // For 0x80010000 the candidates are 0x00010000, then 0xA0010000.
  if (pc >= 0x80000000u) candidates[n++] = phys;
  if (phys + 0x80000000u != pc) candidates[n++] = phys + 0x80000000u;
  if (phys + 0xA0000000u != pc) candidates[n++] = phys + 0xA0000000u;
  for (u32 i = 0; i < n; ++i) {
    if (!accept(candidates[i])) continue;
    const u32 alias = candidates[i];
    // 0 already means no alias, so this ends the search unrecorded.
    if (alias == 0) return 0;
    segmiss_record(pc, alias, ra, sp, frame, 0);
    return alias;
  }
  return 0;
}

u64 segmiss_total() { return s_total; }
u32 segmiss_site_count() { return s_site_count; }
segmiss_entry_record segmiss_entry(u32 i) { return s_ring[i & (SEGMISS_RING_ENTRIES - 1)]; }
const char* segmiss_kind_name(u32 kind) { return kind == 1 ? "bios" : "game"; }

// Whether site a ranks before site b: larger count, then smaller pc.
static inline bool ranks_before(const segmiss_site& a, const segmiss_site& b) {
  return a.count > b.count || (a.count == b.count && a.pc < b.pc);
}

u32 segmiss_top_sites(u32* pcs, u32* homes, u64* counts, u32* kinds, u32 n) {
  const segmiss_site* prev = nullptr;
  for (u32 i = 0; i < n; ++i) {
    const segmiss_site* best = nullptr;
    for (const segmiss_site& s : s_sites) {
      // Pcs are unique, so ranking strictly after the previous pick neither repeats nor skips a
      // site, and the table needs no sorting.
      if (s.pc == 0 || (prev != nullptr && !ranks_before(*prev, s))) continue;
      if (best == nullptr || ranks_before(s, *best)) best = &s;
    }
    if (best == nullptr) return i;
    if (pcs) pcs[i] = best->pc;
    if (homes) homes[i] = best->home;
    if (counts) counts[i] = best->count;
    if (kinds) kinds[i] = best->kind;
    prev = best;
  }
  return n;
}

void segmiss_reset() {
  std::memset(s_ring, 0, sizeof(s_ring));
  std::memset(s_sites, 0, sizeof(s_sites));
  s_total = 0;
  s_site_count = 0;
}

void segmiss_test_reset() { segmiss_reset(); }
