// The overlay capture store's files: the evidence an outside compiler needs
// to build native shards for code the game loaded at run time, written from
// a snapshot of RAM and of the core's executed-code and entry bitmaps.
//
// One write makes the capture text (a JSON array of regions: the bytes of
// each run of selected pages with one guard word, the executed words and the
// dispatched entries), names it by its 64-bit FNV-1a hash, keeps every
// distinct version in "<store>.d/" ("<HASH>.json", "<HASH>-1.json" when
// another text already took the name), replaces the latest file unless a
// newer write got there first, and with the durable history on appends one
// line per new version to the addendum (with an immutable copy when a folder
// for those is set). The latest file, versions and copies are replaced
// through platform/atomic_file; only the addendum is appended in place.
//
// Any thread may write; one mutex serialises everything after the text and
// its hash are made.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/types.h"

// Everything a write needs, owned by the record.
struct ovl_capture_snapshot {
  std::vector<u8> ram;        // the active RAM
  std::vector<u32> entry;     // dispatched entries, one bit per word
  std::vector<u32> segments;  // the same per segment: kuseg, kseg0, kseg1 in turn
  std::vector<u32> exec;      // executed words
  std::vector<u32> pages;     // the page selection, one bit per 4 KiB page
  u64 result = 0;             // hash of the written file, 0 while not written
  u64 sequence = 0;
  u64 retry_frame = 0;        // host frame before which a failed write waits
  u32 retries = 0;
};

// (active RAM size / 4096 + 31) / 32.
u32 ovl_capture_page_words(u32 ram_size);
// Selects the pages of [start, end) that hold executed words; with widening
// one page more on each side where there is one.
void ovl_capture_select_pages(const u32* exec, u32 ram_size, u32 start, u32 end, bool widen,
                              std::vector<u32>* pages);

// The capture text of a snapshot; `region_floor` splits the third zone off.
std::string ovl_capture_text(const ovl_capture_snapshot& s, u32 region_floor);
// 64-bit FNV-1a with this store's offset basis.
u64 ovl_capture_fnv64(const void* data, std::size_t size);
// The capture text with every blank outside strings removed.
std::string ovl_capture_minified(const std::string& text);

// The write itself: the file's hash, or 0 when it failed (a failure leaves
// the latest file, the history and the addendum as they were, but for
// an addendum line that could not be appended: the hash is returned and the
// next write of the same version tries again).
u64 ovl_capture_store_write(const ovl_capture_snapshot& s, const char* reason);

// The history was configured again: the session sequence and the last
// appended hash start over.
void ovl_capture_store_history_reset();
// Back to the start state (tests).
void ovl_capture_store_reset();
