// Code-validity tracking.
//
// Translated code is correct only while the guest bytes it came from are
// still in RAM. The records here let the dispatchers decide, per guest
// address, whether translated code may run or the interpreter must:
//   - a dirty bit per 4 KiB RAM page (kernel area below 64 KiB; any page
//     through bus_mark_dirty) for code without a pristine copy;
//   - the pristine image of the game executable with per-page written and
//     mismatch bits, against which game function extents are compared;
//   - kernel blessing: a translated kernel function runs only while its RAM
//     bytes equal the ROM's kernel copy outside the patch ranges;
//   - watch bits and write generations of pages holding native overlay code;
//   - clearing of the executed-code bitmaps of a written page;
//   - the sandbox write journal that undoes a render pass's arena writes.
// All bitmaps hold one bit per page of the 8 MiB window: 64 words, page p at
// word p / 32, bit p % 32. Every (offset, length) operation covers pages
// offset >> 12 .. (offset + length - 1) >> 12, the last byte clamped to the
// active RAM size - 1; length 0 or an offset beyond the active size is a no-op.
// Main thread only; reports read without locks.
#pragma once

#include "core/bus.h"
#include "core/interp.h"
#include "core/bios_backend.h"
#include "core/types.h"

constexpr u32 CODE_PAGE_SHIFT = 12;
constexpr u32 CODE_PAGES = 2048;          // pages of the 8 MiB window
constexpr u32 CODE_BITMAP_WORDS = 64;
constexpr u32 KERNEL_BLESS_MAX = 4096;    // kernel functions tracked

extern u32 bus_dirty_bitmap[CODE_BITMAP_WORDS];
extern u32 bus_dirty_generation;
extern u32 bus_written_bitmap[CODE_BITMAP_WORDS];
extern u32 bus_mismatch_bitmap[CODE_BITMAP_WORDS];
extern u32 bus_code_watch_bitmap[CODE_BITMAP_WORDS];
extern u32 bus_code_page_generation[CODE_PAGES];
// Per RAM page: raised by every store into the page (bus stores, writes that
// bypass the bus through bus_mark_dirty, state loads). Caches of analyses of
// guest code key on it.
extern u32 bus_ram_page_write_generation[CODE_PAGES];
// Sum of the write generations of the pages covering [offset, offset +
// length); changes whenever any byte there is written. 0 for an empty range.
u32 bus_ram_write_generation(u32 offset, u32 length);
// Per kernel function (index in the backend's extent table): 0 unknown,
// 1 blessed, 2 failed.
extern u8 bus_kernel_bless_states[KERNEL_BLESS_MAX];

// Layout of the game's RAM, set at start-up: the end of the game's text
// (overlays live above; 0x98000 until set) and its start (0x10000 until set).
extern u32 overlay_region_floor;
extern u32 text_image_lo;
// Set at start-up for a run in which no translated game code applies (no
// game configuration, or the game code was translated from another
// executable than the one booted): every RAM page from 0x10000 up is then
// code the interpreter runs, as with PSX_FORCE_INTERP, wherever a program
// loaded, copied or unpacked it. 0 until set.
extern u8 bus_program_ram_interpreted;

// ---- queries ----
// The code at this guest address must run in the interpreter.
int bus_addr_needs_interp(u32 address);
// Executable-image code at this RAM offset may run translated.
int bus_code_page_intact(u32 offset);
// Every {guest start, length} pair still equals the image.
int bus_code_extents_intact(const u32* extents, u32 count);
int bus_code_extents_intact_alt(const u32* extents, u32 count);

// ---- kernel blessing ----
// The translated kernel function with this key may run.
int bus_kernel_bless_check(u32 key);
// Compares RAM[x] with ROM[rom_offset + x - kernel_start] for x in
// [start, end), skipping the patch ranges (each skip counts in *skipped when
// non-null): 1 at the first difference, else 0. Bytes outside either buffer
// count as different.
int bus_kernel_extent_differs(const bios_patch_range* ranges, u32 count, const u8* ram,
                              const u8* rom, u32 kernel_start, u32 rom_offset, u32 start,
                              u32 end, u64* skipped);
// 1 when a configured patch range ends exactly at the address.
int bus_kernel_patch_range_end(u32 address);
// Resets every nonzero state when [address, +length) overlaps the window.
void bus_kernel_bless_invalidate(u32 address, u32 length);
struct bus_kernel_bless_stats_record {
  u64 function_count;   // kernel functions in the configured table
  u64 blessed;          // functions in state 1
  u64 failed;           // functions in state 2
  u64 hits;             // blessed answers
  u64 checks;           // comparisons made
  u64 unbless_events;   // states reset by stores
  u64 patch_range_count;// configured patch ranges
  u64 patch_ranges_skipped;  // patch ranges skipped in comparisons
};
void bus_kernel_bless_stats(bus_kernel_bless_stats_record* out);
void bus_kernel_bless_clear_states();
// Back to the not-configured state, everything cleared (also the BIOS load).
void bus_kernel_bless_reset();

// ---- pristine image ----
// Registers the executable's bytes as loaded at RAM offset start. The caller
// keeps the buffer alive and writable for the run (patches go into it).
void bus_set_pristine_image(u32 start, u8* bytes, u32 size);
int bus_has_pristine_image();
// The registered image as it was given (start offset, size and SHA-256 of
// its bytes, before any patch): 1, or 0 without an image. Pointers may be
// null.
int bus_pristine_image_identity(u32* start, u32* size, u8 digest[32]);
// +1 at every registration and at the test reset.
extern u32 bus_pristine_image_serial;
// Copies new bytes into the image (clipped) when they differ and clears the
// mismatch bits of the covered pages.
void bus_pristine_image_patch(u32 offset, const u8* bytes, u32 length);

// RAM span [lo, hi) of the registered pristine image; both 0 without one.
extern u32 bus_image_span_lo;
extern u32 bus_image_span_hi;

// ---- per-store notifications (bus RAM write path) ----
void bus_note_low_write(u32 offset, u32 size);
void bus_note_image_write(u32 offset, u32 value, u32 size);
void bus_invalidate_page_caches(u32 offset, u32 size);
// The three notifications above, in that order.
void bus_note_ram_store_slow(u32 offset, u32 value, u32 size);

// Every notification of one RAM store. The common store (above the kernel
// area, nothing to learn for the image's written bit, no executed-code bits
// and no watch on the page) only raises the page's write generation; that
// case is inline, everything else goes through the three notifications.
inline __attribute__((always_inline)) void bus_note_ram_store(u32 offset, u32 value, u32 size) {
  const u32 page = offset >> CODE_PAGE_SHIFT;
  const u32 word = page >> 5, bit = 1u << (page & 31);
  if (offset > 0xFFFFu && offset < bus_ram_active_size &&
      ((interp_page_bitmap[word] | bus_code_watch_bitmap[word]) & bit) == 0 &&
      ((bus_written_bitmap[word] & bit) != 0 || offset < bus_image_span_lo ||
       static_cast<u64>(offset) + size > bus_image_span_hi)) {
    ++bus_ram_page_write_generation[page];
    return;
  }
  bus_note_ram_store_slow(offset, value, size);
}

// ---- dirty pages ----
// For writes that bypass the bus (DMA, slow path, shards, mod patches).
void bus_mark_dirty(u32 offset, u32 length);
// At game start: clears the dirty bits of the executable's own text pages.
void bus_clean_image_pages();
u32 bus_dirty_page_first_word();
u32 bus_dirty_page_word(u32 i);     // 0 for i >= 64
u32 bus_dirty_page_word_count();    // 16 with 2 MiB, 64 with 8 MiB
void bus_dirty_pages_load(const u32* words, u32 n);
u32 bus_written_page_word(u32 i);
u32 bus_mismatch_page_word(u32 i);
u64 bus_code_check_fail_count();
u32 bus_code_mismatch_page_count();
// The last failed extent comparison.
struct bus_mismatch_detail {
  u32 extent_start;   // guest start of the extent
  u32 extent_length;  // its length
  u32 address;        // guest address of the first differing byte
  u32 ram_byte;       // RAM byte there
  u32 image_byte;     // image byte there
};
void bus_dirty_stats(u64* count, bus_mismatch_detail* detail);

// ---- native code watch ----
void bus_code_watch_pages(u32 offset, u32 length);
void bus_code_unwatch_pages(u32 offset, u32 length);
u32 bus_code_watch_generation(u32 offset, u32 length);

// ---- resets ----
void bus_code_tracking_reset();
void bus_recompute_written_pages();
void bus_code_state_after_load();

// ---- sandbox write journal ----
struct bus_journal_page {
  u8* page;          // host address of the arena page
  u32 index;         // small arena pages 0-255, large 256 + n
  u8 saved[4096];    // its bytes before the first sandboxed write
};
// A sandboxed store (render pass): arena targets are journaled and stored,
// everything else goes to the render pass's sandbox writer.
void bus_write_journaled(u32 address, u32 value, u32 size);
// Enters an arena page into the journal unless it is there: 1 on success or
// when already present, 0 when the journal cannot grow.
int bus_journal_note_page(u32 index, u8* page);
// Restores every journaled page, newest first, and empties the journal.
void bus_journal_undo();
u32 bus_journal_count();
u64 bus_journal_total();
// Test seam: the journal refuses to grow beyond max_pages (0 = no limit).
void bus_journal_set_limit(u32 max_pages);

// The console reset's part: the tracking records, blessing, the records
// against the pristine image and the journal cleared. The pristine image,
// the layout words and the journal's limit stay; the generations only rise.
void bus_code_reset();
// For tests: bus_code_reset with the pristine image, the generation, the
// layout words and the journal limit back to start; switches are read again.
void bus_code_test_reset();
