/*
 * Answers whether translated code may still run for a guest RAM address by tracking, page by page,
 * how RAM has departed from known contents. Store notifications set dirty and written bits, raise
 * generation counters and drop kernel blessings; the queries read those bits first and compare
 * bytes only where a bit or an address rule asks for it. Program code is compared with a
 * registered pristine image, kernel functions with their copy in the BIOS ROM, and the verdicts
 * are cached until a write, state load or reset drops them. State loads replace RAM without
 * stores, so bus_code_state_after_load has to follow them. A separate journal saves arena pages
 * before their first sandboxed write so that they can be put back.
 */
#include "core/code_valid.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bus.h"
#include "core/bus_io.h"
#include "core/device_calls.h"
#include "core/dispatch_slow.h"
#include "platform/hash.h"
#include "core/mod_arena.h"
#include "core/native_gates.h"
#include "platform/env.h"
#include "core/render_pass_port.h"
#include "platform/env_switches.h"

// A set bit sends the page to the interpreter, see bus_addr_needs_interp.
u32 bus_dirty_bitmap[CODE_BITMAP_WORDS];
u32 bus_dirty_generation = 0;
// A set bit only means that the page must be compared again; its bytes may match the image by now.
u32 bus_written_bitmap[CODE_BITMAP_WORDS];
// Pages where a comparison already failed. bus_code_page_intact answers 0 for them without looking
// at RAM again.
u32 bus_mismatch_bitmap[CODE_BITMAP_WORDS];
u32 bus_code_watch_bitmap[CODE_BITMAP_WORDS];
u32 bus_code_page_generation[CODE_PAGES];
u32 bus_ram_page_write_generation[CODE_PAGES];
// Runs parallel to the extent table: 0 not compared yet, 1 equal to the ROM, 2 different.
u8 bus_kernel_bless_states[KERNEL_BLESS_MAX];

// RAM from this offset up is interpreted whatever its dirty bits say; so is the gap from 0x10000
// up to text_image_lo.
u32 overlay_region_floor = 0x98000u;
u32 text_image_lo = 0x10000u;
u8 bus_program_ram_interpreted = 0;

static env_flag s_force_interp{"PSX_FORCE_INTERP", env_on_test::on_unless_zero};
static env_flag s_shellwin_interp{"PSX_SHELLWIN_INTERP", env_on_test::on_unless_zero};
static env_flag s_kernel_bless{"PSX_KERNEL_BLESS", env_on_test::on_unless_zero};
static env_flag s_patch_ranges{"PSX_KERNEL_PATCH_RANGES", env_on_test::on_unless_zero};

// "on when set, non-empty and its first character is not '0'".
static bool env_set_and_not_zero(env_flag* f) {
  // A negative cache means not read yet; afterwards the answer stays fixed until the flag is
  // forgotten, even if the environment changes.
  if (f->cached < 0) {
    const char* v = env_switch_value(f->name);
    f->cached = (v != nullptr && v[0] != '\0' && v[0] != '0') ? 1 : 0;
  }
  return f->cached != 0;
}

static inline bool force_interp() { return env_set_and_not_zero(&s_force_interp); }
static inline bool shellwin_interp() { return env_set_and_not_zero(&s_shellwin_interp); }

// ---- pristine image ----
static u8* s_image = nullptr;
// What was registered, as given (before patches and clipping).
static u32 s_image_start = 0;
static u32 s_image_size = 0;
static u8 s_image_digest[32] = {};
u32 bus_pristine_image_serial = 0;
u32 bus_image_span_lo = 0;
u32 bus_image_span_hi = 0;
// Counts rejected queries, while s_mismatch_count counts failed extent comparisons, of which
// s_mismatch keeps the latest.
static u64 s_check_fail_count = 0;
static u32 s_mismatch_page_count = 0;
static u64 s_mismatch_count = 0;
static bus_mismatch_detail s_mismatch = {};

// ---- kernel blessing configuration ----
struct bless_config {
  i32 state;                        // -1 not configured, 0 off, 1 on
  u32 kernel_start;                 // RAM window start
  u32 kernel_length;                // window length
  u32 rom_offset;                   // ROM offset of the kernel copy
  const bios_patch_range* patches;  // patch ranges skipped in comparisons
  u32 patch_count;
  const bios_kernel_extent* extents;// kernel functions, sorted by key
  u32 extent_count;
};
// State -1 makes the first bus_kernel_bless_check read the configuration.
static bless_config s_bless = {-1, 0, 0, 0, nullptr, 0, nullptr, 0};
static u64 s_bless_checks = 0;
static u64 s_bless_hits = 0;
static u64 s_bless_failures = 0;
static u64 s_bless_unbless = 0;
static u64 s_bless_skipped = 0;

// ---- bit helpers ----

static inline bool bit_test(const u32* map, u32 page) { return (map[page >> 5] >> (page & 31)) & 1u; }
// Page 37 is bit 5 of word 1, since 37 >> 5 is 1 and 37 & 31 is 5.
static inline void bit_set(u32* map, u32 page) { map[page >> 5] |= 1u << (page & 31); }
static inline void bit_clear(u32* map, u32 page) { map[page >> 5] &= ~(1u << (page & 31)); }

// The pages covered by [offset, +length) with the last byte clamped to the
// active RAM size; false when there are none.
static bool page_span(u32 offset, u32 length, u32* first, u32* last) {
  const u32 size = bus_ram_active_size;
  if (length == 0 || offset >= size) return false;
  // Added in 64 bits, so a length that would wrap past 4 GiB is clamped instead of ending below
  // offset.
  u64 end = static_cast<u64>(offset) + length - 1;
  if (end > size - 1) end = size - 1;
  *first = offset >> CODE_PAGE_SHIFT;
  *last = static_cast<u32>(end) >> CODE_PAGE_SHIFT;
  return true;
}

// Physical RAM offset of a guest address, folded; >= active size when not RAM.
static inline u32 ram_offset(u32 address) {
  // Drops the segment bits, then folds RAM mirrors. 0x80010000 becomes 0x10000; an address beyond
  // the RAM window stays unfolded and so fails the callers' size test.
  u32 p = address & 0x1FFFFFFFu;
  if (p < BUS_RAM_WINDOW) p &= bus_ram_mask;
  return p;
}

// ---- queries ----

int bus_addr_needs_interp(u32 address) {
  // With the default bounds, 0x80098000 gives offset 0x98000 and is interpreted by the floor rule,
  // while 0x80097FFC depends on its dirty bit once the switches are off. Addresses outside RAM
  // answer 0.
  const u32 p = ram_offset(address);
  if (p >= bus_ram_active_size) return 0;
  if (p >= 0x10000u && (bus_program_ram_interpreted != 0 || force_interp())) return 1;
  if (p >= 0x30000u && p < 0x5B000u && shellwin_interp()) return 1;
  if (p >= overlay_region_floor) return 1;
  if (p >= 0x10000u && p < text_image_lo) return 1;
  return bit_test(bus_dirty_bitmap, p >> CODE_PAGE_SHIFT) ? 1 : 0;
}

// Takes a RAM offset, not a guest address: segment bits are not removed before the span test.
// Outside the image there is nothing to compare with, so the address rules decide alone.
int bus_code_page_intact(u32 p) {
  if (p > 0xFFFFu && (bus_program_ram_interpreted != 0 || force_interp())) return 0;
  if (s_image == nullptr || p < bus_image_span_lo || p >= bus_image_span_hi) return bus_addr_needs_interp(p) ? 0 : 1;
  const u32 page = p >> CODE_PAGE_SHIFT;
  // The verdict is sticky. Stores that put the original bytes back do not clear it; that takes an
  // image patch on the page, a new image, a recompute or a reset.
  if (bit_test(bus_mismatch_bitmap, page)) {
    ++s_check_fail_count;
    return 0;
  }
  // No differing store was recorded and no rule wants the interpreter, so the comparison can be
  // skipped.
  if (!bit_test(bus_written_bitmap, page) && !bus_addr_needs_interp(p)) return 1;
  // Compares at most 256 bytes from p, fewer at the end of the image, yet a difference condemns
  // the whole page. Bytes before p are not examined.
  u32 n = bus_image_span_hi - p;
  if (n > 256) n = 256;
  if (std::memcmp(bus_ram + p, s_image + (p - bus_image_span_lo), n) == 0) return 1;
  bit_set(bus_mismatch_bitmap, page);
  ++s_mismatch_page_count;
  ++s_check_fail_count;
  return 0;
}

// Checks one extent: true when intact.
static bool extent_intact(u32 start, u32 length) {
  const u32 p = start & 0x1FFFFFFFu;
  // An empty extent, or one not wholly inside the image, cannot be shown to match and counts as
  // changed.
  if (length == 0 || p < bus_image_span_lo || p >= bus_image_span_hi) return false;
  if (static_cast<u64>(p) + length > bus_image_span_hi) return false;
  const u32 first = p >> CODE_PAGE_SHIFT;
  const u32 last = (p + length - 1) >> CODE_PAGE_SHIFT;
  for (u32 page = first; page <= last; ++page) {
    const u32 at = page == first ? p : page << CODE_PAGE_SHIFT;
    // bus_addr_needs_interp only forces a comparison here. An extent on a dirty page, or above the
    // overlay floor, still passes when its bytes equal the image.
    if (!bit_test(bus_written_bitmap, page) && !bus_addr_needs_interp(at)) continue;
    // The first suspect page triggers a comparison of the whole extent, so its result is final and
    // later pages need no look. The mismatch bitmap is neither read nor set, so an extent passes
    // again once its bytes are restored.
    const u8* ram = bus_ram + p;
    const u8* img = s_image + (p - bus_image_span_lo);
    if (std::memcmp(ram, img, length) == 0) return true;
    // The scan needs no bound of its own because memcmp has just found a difference within length.
    u32 i = 0;
    while (ram[i] == img[i]) ++i;
    s_mismatch = {start, length, start + i, ram[i], img[i]};
    ++s_mismatch_count;
    return false;
  }
  return true;
}

int bus_code_extents_intact(const u32* extents, u32 count) {
  // The list holds start and length pairs. An empty list proves nothing and is rejected, as is a
  // call without an image.
  if (count == 0 || extents == nullptr || s_image == nullptr || force_interp()) return 0;
  for (u32 i = 0; i < count; ++i) {
    if (!extent_intact(extents[2 * i], extents[2 * i + 1])) {
      ++s_check_fail_count;
      return 0;
    }
  }
  return 1;
}

int bus_code_extents_intact_alt(const u32* extents, u32 count) {
  return bus_code_extents_intact(extents, count);
}

// ---- kernel blessing ----

[[noreturn]] static void bless_window_fatal(u32 rom_offset, u32 length) {
  std::fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n",
               rom_offset, length, BUS_BIOS_SIZE);
  std::fflush(stderr);
  std::exit(1);
}

// Reads the switches again and copies the active backend's description.
static void bless_configure() {
  // Forgetting the cached values lets a changed environment take effect after
  // bus_kernel_bless_reset.
  env_flag_forget(&s_kernel_bless);
  env_flag_forget(&s_patch_ranges);
  const bios_backend_view* v = bios_backend_view_active();
  // State 0 is stored before the backend test, so without an active backend the check stays off
  // until the next reset instead of configuring on each call.
  s_bless = {0, 0, 0, 0, nullptr, 0, nullptr, 0};
  if (v == nullptr) return;
  s_bless.state = (env_flag_on(&s_kernel_bless) && v->extent_count <= KERNEL_BLESS_MAX) ? 1 : 0;
  s_bless.kernel_start = v->kernel_start;
  s_bless.kernel_length = v->kernel_end > v->kernel_start ? v->kernel_end - v->kernel_start : 0;
  s_bless.rom_offset = v->kernel_rom_offset;
  s_bless.extents = v->extents;
  // The state array has KERNEL_BLESS_MAX entries, so a longer table is dropped entirely rather
  // than indexed past that end.
  s_bless.extent_count = v->extent_count <= KERNEL_BLESS_MAX ? v->extent_count : 0;
  s_bless.patches = v->patches;
  // With the patch switch off no range is skipped, and patched bytes then count as differences.
  s_bless.patch_count = env_flag_on(&s_patch_ranges) ? v->patch_count : 0;
  if (s_bless.kernel_length == 0) {
    s_bless.state = 0;
    return;
  }
  // Tested even when blessing is switched off: a window that runs past the ROM ends the program.
  if (static_cast<u64>(s_bless.rom_offset) + s_bless.kernel_length > BUS_BIOS_SIZE)
    bless_window_fatal(s_bless.rom_offset, s_bless.kernel_length);
}

// Compares RAM [x, to) with the ROM copy; bytes outside either buffer differ.
static bool span_differs(const u8* ram, const u8* rom, u32 kernel_start, u32 rom_offset, u32 x, u32 to) {
  for (; x < to; ++x) {
    const u64 r = static_cast<u64>(rom_offset) + (x - kernel_start);
    // Below the window x - kernel_start wraps around, so this test has to come before either
    // buffer is read.
    if (x < kernel_start || x >= bus_ram_active_size || r >= BUS_BIOS_SIZE) return true;
    if (ram[x] != rom[r]) return true;
  }
  return false;
}

int bus_kernel_extent_differs(const bios_patch_range* ranges, u32 count, const u8* ram,
                              const u8* rom, u32 kernel_start, u32 rom_offset, u32 start,
                              u32 end, u64* skipped) {
  // Compares the gaps between patch ranges. For extent [0x100, 0x200) and patch [0x140, 0x150) it
  // checks 0x100 to 0x140, jumps to 0x150 and checks up to 0x200, adding 1 to skipped. The ranges
  // must be in ascending order: one that ends at or before x is passed over, and its bytes would
  // already have been compared.
  if (start >= end) return 0;
  u32 x = start;
  for (u32 i = 0; i < count && ranges != nullptr && x < end; ++i) {
    const bios_patch_range& r = ranges[i];
    if (r.end > x && r.start < end) {
      if (r.start > x && span_differs(ram, rom, kernel_start, rom_offset, x, r.start)) return 1;
      if (skipped) ++*skipped;
      // A range reaching past the extent ends the walk at end, which leaves the final comparison
      // empty.
      x = r.end < end ? r.end : end;
    }
  }
  return span_differs(ram, rom, kernel_start, rom_offset, x, end) ? 1 : 0;
}

int bus_kernel_bless_check(u32 key) {
  if (s_bless.state < 0) bless_configure();
  if (s_bless.state == 0) return 0;
  // Subtracting first avoids the overflow that kernel_start + kernel_length could have.
  if (key < s_bless.kernel_start || key - s_bless.kernel_start >= s_bless.kernel_length) return 0;
  // Finds the first key not below the wanted one. With keys 0x500, 0x600, 0x700 and key 0x600, mid
  // 1 sets hi to 1, then mid 0 sets lo to 1, and entry 1 matches. This depends on the table being
  // sorted by key.
  u32 lo = 0, hi = s_bless.extent_count;
  while (lo < hi) {
    const u32 mid = lo + (hi - lo) / 2;
    if (s_bless.extents[mid].key < key) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= s_bless.extent_count || s_bless.extents[lo].key != key) return 0;
  u8& st = bus_kernel_bless_states[lo];
  // A failure is remembered too, so a changed function costs one comparison, not one per call,
  // until a write resets its state.
  if (st == 2) return 0;
  if (st == 1) {
    ++s_bless_hits;
    return 1;
  }
  ++s_bless_checks;
  const bios_kernel_extent& e = s_bless.extents[lo];
  if (bus_kernel_extent_differs(s_bless.patches, s_bless.patch_count, bus_ram, bus_bios_rom,
                                s_bless.kernel_start, s_bless.rom_offset, e.start, e.end,
                                &s_bless_skipped)) {
    st = 2;
    ++s_bless_failures;
    return 0;
  }
  st = 1;
  ++s_bless_hits;
  return 1;
}

int bus_kernel_patch_range_end(u32 address) {
  // Works on the configured copy of the ranges: before the first bless check, or with the patch
  // switch off, the answer is 0 for any address.
  for (u32 i = 0; i < s_bless.patch_count; ++i)
    if (s_bless.patches[i].end == address) return 1;
  return 0;
}

static inline bool overlaps_window(u32 address, u32 length) {
  if (s_bless.kernel_length == 0 || length == 0) return false;
  // Both ranges are half open and computed in 64 bits, so a write ending exactly at the window
  // start does not overlap.
  const u64 a = address, e = static_cast<u64>(address) + length;
  const u64 ws = s_bless.kernel_start, we = ws + s_bless.kernel_length;
  return a < we && e > ws;
}

// Resets every nonzero state, counting one unbless event each.
static void unbless_all() {
  // Failed entries return to 0 as well, which gives them a fresh comparison at their next check.
  for (u32 i = 0; i < KERNEL_BLESS_MAX; ++i) {
    if (bus_kernel_bless_states[i] != 0) {
      bus_kernel_bless_states[i] = 0;
      ++s_bless_unbless;
    }
  }
}

void bus_kernel_bless_invalidate(u32 address, u32 length) {
  // One touched byte of the window resets the whole table, unlike bus_note_low_write, which resets
  // just the extents it hits.
  if (overlaps_window(address, length)) unbless_all();
}

void bus_kernel_bless_stats(bus_kernel_bless_stats_record* out) {
  if (out == nullptr) return;
  u64 blessed = 0, failed = 0;
  for (u32 i = 0; i < KERNEL_BLESS_MAX; ++i) {
    // Taken from the present states, so these two can fall again, while the hit and check counters
    // grow until a reset.
    blessed += bus_kernel_bless_states[i] == 1;
    failed += bus_kernel_bless_states[i] == 2;
  }
  *out = {s_bless.extent_count, blessed, failed, s_bless_hits, s_bless_checks, s_bless_unbless,
          s_bless.patch_count, s_bless_skipped};
}

void bus_kernel_bless_clear_states() { std::memset(bus_kernel_bless_states, 0, sizeof(bus_kernel_bless_states)); }

void bus_kernel_bless_reset() {
  s_bless = {-1, 0, 0, 0, nullptr, 0, nullptr, 0};
  bus_kernel_bless_clear_states();
  s_bless_checks = s_bless_hits = s_bless_failures = s_bless_unbless = s_bless_skipped = 0;
}

// ---- pristine image ----

static void clear_image_records() {
  std::memset(bus_written_bitmap, 0, sizeof(bus_written_bitmap));
  std::memset(bus_mismatch_bitmap, 0, sizeof(bus_mismatch_bitmap));
  s_check_fail_count = 0;
  s_mismatch_page_count = 0;
  s_mismatch_count = 0;
  s_mismatch = {};
}

void bus_set_pristine_image(u32 start, u8* bytes, u32 size) {
  // A rejected call leaves the previous image in place. The pointer is kept, not copied: the
  // buffer must outlive its registration and stay writable, because bus_pristine_image_patch
  // writes into it.
  if (bytes == nullptr || size == 0 || start >= bus_ram_active_size) return;
  const u32 room = bus_ram_active_size - start;
  s_image = bytes;
  bus_image_span_lo = start;
  // The span is clipped to RAM. With 0x200000 bytes active, start 0x1FF000 and size 0x2000 give an
  // end of 0x200000.
  bus_image_span_hi = start + (size < room ? size : room);
  s_image_start = start;
  s_image_size = size;
  util_sha256(bytes, size, s_image_digest);
  ++bus_pristine_image_serial;
  // Clearing the written bits takes RAM as equal to the new image. Where it may already differ,
  // bus_recompute_written_pages has to run afterwards.
  clear_image_records();
}

int bus_pristine_image_identity(u32* start, u32* size, u8 digest[32]) {
  if (s_image == nullptr) return 0;
  if (start) *start = s_image_start;
  if (size) *size = s_image_size;
  if (digest) std::memcpy(digest, s_image_digest, sizeof s_image_digest);
  return 1;
}

int bus_has_pristine_image() { return s_image != nullptr ? 1 : 0; }

void bus_pristine_image_patch(u32 offset, const u8* bytes, u32 length) {
  if (s_image == nullptr || bytes == nullptr || length == 0) return;
  // Clips the patch to the image on both sides. With an image starting at 0x10000, offset 0xFFFC
  // and length 8 leave 0x10000 to 0x10004, and src then starts at bytes + 4.
  u64 from = offset, to = static_cast<u64>(offset) + length;
  if (from < bus_image_span_lo) from = bus_image_span_lo;
  if (to > bus_image_span_hi) to = bus_image_span_hi;
  if (from >= to) return;
  const u32 n = static_cast<u32>(to - from);
  u8* dst = s_image + (from - bus_image_span_lo);
  const u8* src = bytes + (from - offset);
  if (std::memcmp(dst, src, n) == 0) return;
  std::memcpy(dst, src, n);
  // The earlier verdict was reached against the old image bytes, so these pages must be open to
  // comparison again.
  for (u32 page = static_cast<u32>(from) >> CODE_PAGE_SHIFT; page <= static_cast<u32>(to - 1) >> CODE_PAGE_SHIFT; ++page)
    bit_clear(bus_mismatch_bitmap, page);
}

void bus_recompute_written_pages() {
  std::memset(bus_written_bitmap, 0, sizeof(bus_written_bitmap));
  std::memset(bus_mismatch_bitmap, 0, sizeof(bus_mismatch_bitmap));
  s_mismatch_page_count = 0;
  if (s_image == nullptr) return;
  u32 end = bus_image_span_hi < bus_ram_active_size ? bus_image_span_hi : bus_ram_active_size;
  // Advances to page boundaries, so a span that starts or ends inside a page has just its own part
  // compared.
  for (u32 at = bus_image_span_lo; at < end;) {
    const u32 page_end = ((at >> CODE_PAGE_SHIFT) + 1) << CODE_PAGE_SHIFT;
    const u32 stop = page_end < end ? page_end : end;
    if (std::memcmp(bus_ram + at, s_image + (at - bus_image_span_lo), stop - at) != 0)
      bit_set(bus_written_bitmap, at >> CODE_PAGE_SHIFT);
    at = stop;
  }
}

// ---- per-store notifications ----

void bus_note_low_write(u32 p, u32 size) {
  // Single stores mark pages dirty only in the first 64 KiB; program RAM above relies on
  // bus_note_image_write instead.
  if (p > 0xFFFFu) return;
  if (p < bus_ram_active_size) {
    const u32 page = p >> CODE_PAGE_SHIFT;
    if (!bit_test(bus_dirty_bitmap, page)) {
      bit_set(bus_dirty_bitmap, page);
      // Raised only when a clean page turns dirty, so repeated stores to one page leave the
      // generation alone.
      ++bus_dirty_generation;
    }
  }
  // A size of 0 is treated as one byte here and below.
  if (s_bless.state != 1 || !overlaps_window(p, size ? size : 1)) return;
  const u64 end = static_cast<u64>(p) + (size ? size : 1);
  for (u32 i = 0; i < s_bless.extent_count; ++i) {
    const bios_kernel_extent& e = s_bless.extents[i];
    // Any nonzero state is dropped, so a store into an extent that had failed also earns it a new
    // comparison.
    if (bus_kernel_bless_states[i] != 0 && p < e.end && end > e.start) {
      bus_kernel_bless_states[i] = 0;
      ++s_bless_unbless;
    }
  }
}

void bus_note_image_write(u32 p, u32 value, u32 size) {
  if (s_image == nullptr || p < bus_image_span_lo || static_cast<u64>(p) + size > bus_image_span_hi) return;
  const u8* img = s_image + (p - bus_image_span_lo);
  for (u32 i = 0; i < size; ++i) {
    // Compares in little-endian order: 0x11223344 with size 4 is checked as 44, 33, 22, 11. A
    // store of the image's own bytes sets no bit, and one set earlier is not cleared by it.
    if (img[i] != static_cast<u8>(value >> (8 * i))) {
      bit_set(bus_written_bitmap, p >> CODE_PAGE_SHIFT);
      return;
    }
  }
}

void bus_invalidate_page_caches(u32 p, u32 size) {
  if (p >= bus_ram_active_size) return;
  const u32 page = p >> CODE_PAGE_SHIFT;
  ++bus_ram_page_write_generation[page];
  if (bit_test(interp_page_bitmap, page)) exec_evidence_clear_pages(page, page);
  // The native code side is told only about watched pages, which keeps ordinary data stores cheap.
  if (bit_test(bus_code_watch_bitmap, page)) {
    ++bus_code_page_generation[page];
    native_calls().code_write_gen_bump();
    native_calls().blacklist_self_mod(p, size);
  }
}

void bus_note_ram_store_slow(u32 p, u32 value, u32 size) {
  bus_note_low_write(p, size);
  bus_note_image_write(p, value, size);
  bus_invalidate_page_caches(p, size);
}

// ---- dirty pages ----

void bus_mark_dirty(u32 offset, u32 length) {
  // Sets the dirty bit but not the written bit. That is enough for the intact checks, since a
  // dirty page makes bus_addr_needs_interp answer 1 and so forces a comparison.
  u32 first, last;
  if (!page_span(offset, length, &first, &last)) return;
  bus_kernel_bless_invalidate(offset, length);
  for (u32 page = first; page <= last; ++page) {
    bit_set(bus_dirty_bitmap, page);
    ++bus_ram_page_write_generation[page];
  }
  ++bus_dirty_generation;
}

void bus_clean_image_pages() {
  if (overlay_region_floor <= 0x10000u) return;
  // Never starts below 0x10000, so dirty marks on kernel pages survive. With the default bounds,
  // 0x10000 up to 0x98000 is cleaned.
  const u32 lo = text_image_lo > 0x10000u ? text_image_lo : 0x10000u;
  const u32 hi = overlay_region_floor < bus_ram_active_size ? overlay_region_floor : bus_ram_active_size;
  for (u32 page = lo >> CODE_PAGE_SHIFT; (page << CODE_PAGE_SHIFT) < hi; ++page)
    bit_clear(bus_dirty_bitmap, page);
}

u32 bus_dirty_page_first_word() { return bus_dirty_bitmap[0]; }
u32 bus_dirty_page_word(u32 i) { return i < CODE_BITMAP_WORDS ? bus_dirty_bitmap[i] : 0; }
// Rounds up to whole words: 512 pages need 16, and 10 pages still need 1.
u32 bus_dirty_page_word_count() { return ((bus_ram_active_size >> CODE_PAGE_SHIFT) + 31) >> 5; }

void bus_dirty_pages_load(const u32* words, u32 n) {
  std::memset(bus_dirty_bitmap, 0, sizeof(bus_dirty_bitmap));
  // Words beyond active RAM are ignored, and pages that a short or null input does not cover end
  // up clean.
  const u32 max = bus_dirty_page_word_count();
  if (words != nullptr)
    for (u32 i = 0; i < n && i < max; ++i) bus_dirty_bitmap[i] = words[i];
  ++bus_dirty_generation;
}

u32 bus_written_page_word(u32 i) { return i < CODE_BITMAP_WORDS ? bus_written_bitmap[i] : 0; }
u32 bus_mismatch_page_word(u32 i) { return i < CODE_BITMAP_WORDS ? bus_mismatch_bitmap[i] : 0; }
u64 bus_code_check_fail_count() { return s_check_fail_count; }
u32 bus_code_mismatch_page_count() { return s_mismatch_page_count; }

void bus_dirty_stats(u64* count, bus_mismatch_detail* detail) {
  if (count) *count = s_mismatch_count;
  if (detail) *detail = s_mismatch;
}

// ---- native code watch ----

void bus_code_watch_pages(u32 offset, u32 length) {
  u32 first, last;
  if (page_span(offset, length, &first, &last))
    for (u32 page = first; page <= last; ++page) bit_set(bus_code_watch_bitmap, page);
}

void bus_code_unwatch_pages(u32 offset, u32 length) {
  u32 first, last;
  if (page_span(offset, length, &first, &last))
    for (u32 page = first; page <= last; ++page) bit_clear(bus_code_watch_bitmap, page);
}

u32 bus_ram_write_generation(u32 offset, u32 length) {
  u32 first, last, sum = 0;
  if (page_span(offset, length, &first, &last))
    for (u32 page = first; page <= last; ++page) sum += bus_ram_page_write_generation[page];
  return sum;
}

u32 bus_code_watch_generation(u32 offset, u32 length) {
  u32 first, last, sum = 0;
  if (page_span(offset, length, &first, &last))
    for (u32 page = first; page <= last; ++page) sum += bus_code_page_generation[page];
  return sum;
}

// ---- resets ----

void bus_code_state_after_load() {
  // No store notification reported the loaded bytes, so every page is treated as written.
  for (auto& g : bus_code_page_generation) ++g;
  for (auto& g : bus_ram_page_write_generation) ++g;
  native_calls().code_write_gen_bump();
  // Compares the RAM contents themselves, so the loaded RAM must be in place before this call. The
  // dirty bitmap is not rebuilt here; bus_dirty_pages_load sets it.
  bus_recompute_written_pages();
  bus_kernel_bless_clear_states();
  native_calls().regions_invalidate_after_load();
}

void bus_code_tracking_reset() {
  std::memset(bus_dirty_bitmap, 0, sizeof(bus_dirty_bitmap));
  std::memset(bus_written_bitmap, 0, sizeof(bus_written_bitmap));
  std::memset(bus_mismatch_bitmap, 0, sizeof(bus_mismatch_bitmap));
  std::memset(bus_code_watch_bitmap, 0, sizeof(bus_code_watch_bitmap));
  std::memset(bus_code_page_generation, 0, sizeof(bus_code_page_generation));
  s_mismatch_page_count = 0;
  exec_evidence_clear();
  for (auto& g : bus_ram_page_write_generation) ++g;  // raised, never reset: old analyses stay stale
  ++bus_dirty_generation;
}

// ---- sandbox write journal ----

static bus_journal_page* s_journal = nullptr;
static u32 s_journal_count = 0;
static u32 s_journal_cap = 0;
// Most pages the journal may hold at once; 0 means no limit.
static u32 s_journal_limit = 0;
// One bit per page: indexes 0 to 255 belong to the small arena, 256 and up to the large one.
static u32 s_journal_bitmap[(256 + 2048) / 32];
static u64 s_journal_total = 0;

int bus_journal_note_page(u32 index, u8* page) {
  if (index >= 256 + 2048) return 0;
  // The first copy holds the contents from before the sandbox wrote, so later writes need no
  // other. This test precedes the limit, which therefore stops only new pages.
  if (bit_test(s_journal_bitmap, index)) return 1;
  if (s_journal_limit != 0 && s_journal_count >= s_journal_limit) return 0;
  if (s_journal_count == s_journal_cap) {
    const u32 cap = s_journal_cap == 0 ? 64 : s_journal_cap * 2;
    void* grown = std::realloc(s_journal, static_cast<std::size_t>(cap) * sizeof(bus_journal_page));
    // A failed realloc leaves the old buffer and its entries intact, so undo still works.
    if (grown == nullptr) return 0;
    s_journal = static_cast<bus_journal_page*>(grown);
    s_journal_cap = cap;
  }
  bus_journal_page& e = s_journal[s_journal_count++];
  // The pointer is used again by undo, so the page must stay at this address until then.
  e.page = page;
  e.index = index;
  std::memcpy(e.saved, page, sizeof(e.saved));
  bit_set(s_journal_bitmap, index);
  ++s_journal_total;
  return 1;
}

// Journals the arena pages [off, off + size) of one arena; false = no room.
static bool journal_arena_span(u8* base, u32 index_base, u32 off, u32 size) {
  // A store can straddle two pages: offset 0xFFE with size 4 journals pages 0 and 1. The size must
  // be at least 1, or the end would fall before off; bus_write_journaled ensures that.
  for (u32 page = off >> 12; page <= (off + size - 1) >> 12; ++page)
    if (!bus_journal_note_page(index_base + page, base + (page << 12))) return false;
  return true;
}

void bus_write_journaled(u32 address, u32 value, u32 size) {
  // Any size outside 1 to 4 becomes a byte store.
  if (size < 1 || size > 4) size = 1;
  const u32 p = address & 0x1FFFFFFFu;
  if (address < 0xC0000000u && p >= BUS_RAM_WINDOW) {
    u8* base = nullptr;
    u32 index_base = 0, off = 0;
    if ((p & 0x1F800000u) == BUS_ARENA_LARGE_PHYS) {
      off = p - BUS_ARENA_LARGE_PHYS;
      // Checks the remaining room by subtraction, so off + size cannot wrap. A store that does not
      // fit leaves base null and falls through.
      if (off < bus_arena_large_len && bus_arena_large_len - off >= size) {
        base = bus_arena_large;
        index_base = 256;
      }
    }
    if (base == nullptr && p >= BUS_ARENA_SMALL_PHYS) {
      off = p - BUS_ARENA_SMALL_PHYS;
      if (off < bus_arena_small_len && bus_arena_small_len - off >= size) base = bus_arena_small;
    }
    if (base != nullptr) {
      // Saving comes before writing, and a store whose page cannot be saved is dropped so that
      // undo never misses a change.
      if (!journal_arena_span(base, index_base, off, size)) return;
      for (u32 i = 0; i < size; ++i) base[off + i] = static_cast<u8>(value >> (8 * i));
      return;
    }
  }
  // What no arena took goes on through the render pass port and adds nothing to the journal here.
  int isolated = 0;
  const u32 sr = bus_status_reg();
  // Bit 16 of the status register isolates the cache. It applies to the CPU's own stores, so DMA
  // and host writes are exempt; the port still gets the store, with isolated set in the map.
  if ((sr & 0x10000u) != 0 && dma_access_depth == 0 && bus_host_write_depth == 0) {
    bus_isolated_store(address, value, size);
    isolated = 1;
  }
  const render_pass_ram_map map = {bus_ram, bus_ram_active_size, bus_scratchpad,
                                   BUS_SCRATCHPAD_SIZE, isolated, bus_io_write_sized};
  const render_pass_port& pass = render_pass_calls();
  const int refused = pass.bus_write(&map, address, value, size);
  // A result of 0 or more names a refusal and is counted; a negative one is not.
  if (refused >= 0) pass.count_refusal(refused);
}

void bus_journal_undo() {
  while (s_journal_count > 0) {
    bus_journal_page& e = s_journal[--s_journal_count];
    std::memcpy(e.page, e.saved, sizeof(e.saved));
    // Clearing the bit lets the page be journaled afresh by the next run. The buffer is kept for
    // reuse.
    bit_clear(s_journal_bitmap, e.index);
  }
}

u32 bus_journal_count() { return s_journal_count; }
u64 bus_journal_total() { return s_journal_total; }
void bus_journal_set_limit(u32 max_pages) { s_journal_limit = max_pages; }

void bus_code_reset() {
  bus_code_tracking_reset();
  bus_kernel_bless_reset();
  clear_image_records();
  // Drops the saved copies without writing them back, so bus_journal_undo has to run first if the
  // pages are to be restored. The image itself stays registered.
  s_journal_count = 0;
  s_journal_total = 0;
  std::memset(s_journal_bitmap, 0, sizeof(s_journal_bitmap));
}

void bus_code_test_reset() {
  bus_code_reset();
  s_image = nullptr;
  bus_image_span_lo = bus_image_span_hi = 0;
  s_image_start = s_image_size = 0;
  std::memset(s_image_digest, 0, sizeof s_image_digest);
  // Raised rather than zeroed, so a holder of an earlier serial sees that the image changed.
  ++bus_pristine_image_serial;
  bus_dirty_generation = 0;
  overlay_region_floor = 0x98000u;
  text_image_lo = 0x10000u;
  bus_program_ram_interpreted = 0;
  s_journal_limit = 0;
  env_flag_forget(&s_force_interp);
  env_flag_forget(&s_shellwin_interp);
}
