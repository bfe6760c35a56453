// Capture of the game's untranslated text and the backend of the debug
// command "xlate".
//
// While capture is on, every string the text hook qualifies that looks like
// Japanese text (kana, mostly common characters) right after a terminator is
// recorded once by its hash, with where and how often it was seen, so that
// translators can key new entries by that hash. The table holds at most
// k_xlate_capture_limit records and is never emptied.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "modrt/xlate_tables.h"

inline constexpr std::size_t k_xlate_capture_limit = 60000;

// One sighting of the string of `length` bytes at guest address `addr`
// (terminator kind `term`, hash `hash`), entered at `pc` from `ra`. Takes
// `xlate_lock`.
void xlate_capture_step(xlate_state& st, u32 addr, u32 pc, u32 ra, const u8* bytes, std::size_t length,
                        u32 term, u64 hash);

// Answers the sub-command (null = "stats"; also "reload", "glyph", "vpatch",
// "todo", anything else lists every capture) as one JSON value written into
// `out` with bounded printing. Returns the sum of the lengths the printing
// steps reported (which can exceed what fit); 0 without writing when `out`
// is null or `capacity` is below 1. Holds `xlate_lock` throughout; an error
// of "reload" passes to the caller with the lock released.
int xlate_command(xlate_state& st, const char* sub, char* out, int capacity);
int xlate_command(const char* sub, char* out, int capacity);
