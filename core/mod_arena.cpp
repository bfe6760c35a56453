/*
 * Hands out zeroed guest memory from two fixed buffers and saves, restores and hashes their used
 * parts. Allocation only moves a used length forward; no single block can be freed. Those two
 * lengths also define the save-state layout, so a load succeeds only after the same amounts have
 * been allocated again. The address helpers use the large length to decide whether a guest address
 * falls in the arena or in RAM.
 */
#include "core/mod_arena.h"

#include <cstring>

#include "core/bus.h"
#include "core/code_valid.h"
#include "core/nested_clock.h"

alignas(64) u8 bus_arena_small[BUS_ARENA_SMALL_CAP];
alignas(64) u8 bus_arena_large[BUS_ARENA_LARGE_CAP];
u32 bus_arena_small_len = 0;
u32 bus_arena_large_len = 0;

constexpr u32 ARENA_SECTION_VERSION = 1;
constexpr u32 ARENA_SECTION_HEADER = 16;
constexpr u32 ARENA_PAGE = 4096;
// Small pages count from 0 in the same journal, so the two parts stay distinct while the small one
// spans at most 256 pages (1 MiB).
constexpr u32 ARENA_LARGE_PAGE_BASE = 256;  // journal index of large page 0

// Bump allocation in one arena: refuses zero lengths, alignments above 4,096
// or not a power of two (0 = 1) and requests that do not fit.
static u32 arena_alloc(u8* buf, u32* used, u32 cap, u32 guest_base, u32 length, u32 alignment) {
  // A return of 0 means refusal, and the used length is then unchanged.
  if (length == 0 || alignment > 4096) return 0;
  if (alignment == 0) alignment = 1;
  if ((alignment & (alignment - 1)) != 0) return 0;
  // Rounds up in 64 bits so the sum cannot wrap: 10 bytes used with alignment 16 gives offset 16.
  const u64 offset = (static_cast<u64>(*used) + alignment - 1) & ~static_cast<u64>(alignment - 1);
  // Rounding can pass the capacity, so that is tested before the subtraction, which would
  // otherwise underflow.
  if (offset > cap || cap - offset < length) return 0;
  std::memset(buf + offset, 0, length);
  *used = static_cast<u32>(offset + length);
  return guest_base + static_cast<u32>(offset);
}

u32 bus_arena_alloc_small(u32 length, u32 alignment) {
  return arena_alloc(bus_arena_small, &bus_arena_small_len, BUS_ARENA_SMALL_CAP,
                     BUS_ARENA_SMALL_GUEST, length, alignment);
}

u32 bus_arena_alloc_large(u32 length, u32 alignment) {
  return arena_alloc(bus_arena_large, &bus_arena_large_len, BUS_ARENA_LARGE_CAP,
                     BUS_ARENA_LARGE_GUEST, length, alignment);
}

// ---- save-state section ----

static inline void put32(u8* p, u32 v) {
  // Low byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
  p[2] = static_cast<u8>(v >> 16);
  p[3] = static_cast<u8>(v >> 24);
}

static inline u32 get32(const u8* p) {
  return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
         static_cast<u32>(p[3]) << 24;
}

u32 bus_arena_state_size() {
  if (bus_arena_small_len == 0 && bus_arena_large_len == 0) return 0;
  return ARENA_SECTION_HEADER + bus_arena_small_len + bus_arena_large_len;
}

u32 bus_arena_state_tag() {
  const u32 s = bus_arena_small_len, l = bus_arena_large_len;
  if (s == 0 && l == 0) return 0;
  // Built from the lengths alone, so changed contents keep the tag. Scaling s stops equal lengths
  // from cancelling out in the XOR.
  return l ^ (s * 16777619u) ^ 0x4D4F4402u;
}

// The caller provides bus_arena_state_size() bytes; with both arenas empty nothing is written.
void bus_arena_state_save(u8* out) {
  if (out == nullptr || bus_arena_state_size() == 0) return;
  put32(out, ARENA_SECTION_VERSION);
  put32(out + 4, BUS_ARENA_LARGE_PHYS);
  put32(out + 8, bus_arena_small_len);
  put32(out + 12, bus_arena_large_len);
  std::memcpy(out + ARENA_SECTION_HEADER, bus_arena_small, bus_arena_small_len);
  std::memcpy(out + ARENA_SECTION_HEADER + bus_arena_small_len, bus_arena_large, bus_arena_large_len);
}

int bus_arena_state_check(const u8* section, u32 size) {
  const u32 s = bus_arena_small_len, l = bus_arena_large_len;
  if (section == nullptr || size < ARENA_SECTION_HEADER) return 0;
  // Exact match, summed in 64 bits; load relies on it to copy by the current lengths without
  // reading past the section.
  if (static_cast<u64>(size) != static_cast<u64>(ARENA_SECTION_HEADER) + s + l) return 0;
  return get32(section) == ARENA_SECTION_VERSION && get32(section + 4) == BUS_ARENA_LARGE_PHYS &&
                 get32(section + 8) == s && get32(section + 12) == l
             ? 1
             : 0;
}

// Enters every page of both used parts into the sandbox journal.
static bool journal_used_pages() {
  // Steps by page start, so a partly used last page counts too: 5,000 bytes used enter pages 0 and
  // 1.
  for (u32 off = 0; off < bus_arena_small_len; off += ARENA_PAGE)
    if (!bus_journal_note_page(off / ARENA_PAGE, bus_arena_small + off)) return false;
  for (u32 off = 0; off < bus_arena_large_len; off += ARENA_PAGE)
    if (!bus_journal_note_page(ARENA_LARGE_PAGE_BASE + off / ARENA_PAGE, bus_arena_large + off))
      return false;
  return true;
}

int bus_arena_state_load(const u8* section, u32 size) {
  if (!bus_arena_state_check(section, size)) return 0;
  // Must precede the copies, while the pages still hold their old bytes. A failure here leaves the
  // arena contents as they were.
  if (exec_sandbox_active && !journal_used_pages()) return 0;
  std::memcpy(bus_arena_small, section + ARENA_SECTION_HEADER, bus_arena_small_len);
  std::memcpy(bus_arena_large, section + ARENA_SECTION_HEADER + bus_arena_small_len,
              bus_arena_large_len);
  return 1;
}

u64 bus_arena_hash() {
  u64 h = 0x14650FB0739D0383ull;
  // Small bytes first, then large, in one chain, so the result depends on byte order.
  for (u32 i = 0; i < bus_arena_small_len; ++i) h = (h ^ bus_arena_small[i]) * 0x100000001B3ull;
  for (u32 i = 0; i < bus_arena_large_len; ++i) h = (h ^ bus_arena_large[i]) * 0x100000001B3ull;
  return h;
}

// ---- large-arena address helpers ----

static inline bool large_word_used(u32 off) {
  // The first test keeps the subtraction from wrapping. With 10 bytes used, offset 4 passes and
  // offset 8 fails, as only 2 bytes remain.
  return off < bus_arena_large_len && bus_arena_large_len - off >= 4;
}

u32 bus_word_offset(u32 address) {
  // The mask ignores the top three address bits, so segment mirrors match alike. Arena words not
  // in use fall through to the RAM offset.
  if ((address & 0x1F800000u) == BUS_ARENA_LARGE_PHYS && large_word_used(address & 0x7FFFFCu))
    return address & 0xFFFFFCu;
  return address & bus_ram_mask & 0x7FFFFCu;
}

u32 bus_dma_word_offset(u32 address) {
  // Tests bit 23 alone, unlike bus_word_offset: 0x01800010 yields 0x800010 when that word is in
  // use.
  if ((address & 0x800000u) != 0 && large_word_used(address & 0x7FFFFCu))
    return address & 0xFFFFFCu;
  return address & bus_ram_mask & 0x7FFFFCu;
}

int bus_arena_range_ok(u32 address, u32 length) {
  if (length == 0 || (address & 0x1F800000u) != BUS_ARENA_LARGE_PHYS) return 0;
  const u32 off = address & 0x7FFFFFu;
  // The end may equal the used length: with 0x100 bytes used, offset 0xF0 accepts length 0x10 but
  // not 0x11.
  return static_cast<u64>(off) + length <= bus_arena_large_len ? 1 : 0;
}

void bus_arena_test_reset() {
  // Clears the full capacity, beyond the used lengths as well.
  std::memset(bus_arena_small, 0, sizeof(bus_arena_small));
  std::memset(bus_arena_large, 0, sizeof(bus_arena_large));
  bus_arena_small_len = 0;
  bus_arena_large_len = 0;
}
