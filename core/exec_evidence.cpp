// The switch and the clearing of the executed-code and entry bitmaps
// (core/interp.h, core/dispatch_slow.h).
#include <cstring>

#include "core/dispatch_slow.h"
#include "core/interp.h"

// Keeps the switch for execution evidence and zeroes its bitmaps, whole or by page range; clearing
// leaves the switch as it is.
u8 exec_evidence_on = 0;

void exec_evidence_set_enabled(bool on) { exec_evidence_on = on ? 1 : 0; }

void exec_evidence_clear() {
  std::memset(interp_insn_bitmap, 0, sizeof interp_insn_bitmap);
  std::memset(interp_page_bitmap, 0, sizeof interp_page_bitmap);
  std::memset(dispatch_entry_bitmap, 0, sizeof dispatch_entry_bitmap);
  for (auto& seg : dispatch_segment_bitmaps) std::memset(seg, 0, sizeof seg);
}

void exec_evidence_clear_pages(u32 first, u32 last) {
  constexpr u32 pages = EXEC_WORD_BITMAP_WORDS / 32;  // 32 words of bits per 4 KiB page
  // last is inclusive. A range running past the bitmaps stops at their end, and first above last
  // clears nothing.
  for (u32 page = first; page <= last && page < pages; ++page) {
    const u32 w = page * 32;
    std::memset(&interp_insn_bitmap[w], 0, 128);
    std::memset(&dispatch_entry_bitmap[w], 0, 128);
    for (auto& seg : dispatch_segment_bitmaps) std::memset(&seg[w], 0, 128);
    // One bit stands for a page here: page 37 is bit 5 of word 1.
    interp_page_bitmap[page >> 5] &= ~(1u << (page & 31));
  }
}
