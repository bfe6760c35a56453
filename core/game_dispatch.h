// Game dispatch table and lookups.
//
// The game's main executable was translated ahead of time into host
// functions. This module maps a guest pc inside the compiled range to its
// host function and decides whether the function may run: only when the pc
// is exactly a row of the table (all 32 bits equal, so no segment alias
// matches) and the function's bytes in RAM still equal the executable image
// (code_valid.h). A per-word u16 index makes the lookup one load and one
// compare.
//
// The tables are generated with the translated game code and installed with
// game_dispatch_set_table before the guest runs; until then (and in builds
// without translated game code) the compiled range is this game's default
// and no pc has a row. Main thread only; the tables are read-only.
#pragma once

#include "core/types.h"

struct cpu_state;

// The compiled range of this game: word-aligned physical addresses
// [0xCDC54, 0xCDC54 + 0xB3800), i.e. guest 0x800CDC54 .. 0x80181453.
constexpr u32 GAME_RANGE_START = 0xCDC54u;
constexpr u32 GAME_RANGE_BYTES = 0xB3800u;
// Offset of the last word the index covers (0x8018143C).
constexpr u32 GAME_INDEX_LAST = 0xB37E8u;

// One row: an entry (resume_pc 0) or a resume point (resume_pc = guest_addr).
struct game_dispatch_entry {
  u32 guest_addr;          // full guest address (KSEG0) the pc must equal
  u32 resume_pc;           // stored into cpu_state.pc before the call
  u32 function_index;      // first code extent of the holding function
  u32 extent_count;        // extents to check (0 = never runnable)
  void (*fn)(cpu_state*);  // translated function or stub
};
static_assert(sizeof(game_dispatch_entry) == 24);

// The byte extent of a translated function, compared with the image.
struct game_code_extent {
  u32 start;   // guest start address
  u32 length;  // bytes
};
static_assert(sizeof(game_code_extent) == 8);

// What the game code was translated from: the executable's text (the bytes
// after its 2048-byte header, before any translation patch) at its load
// address. Translated code is only ever valid over that text.
struct game_text_source {
  u32 load_address;  // guest address the text loads at
  u32 text_size;     // bytes of text
  u8 sha256[32];     // SHA-256 of the text
};

// The generated game table object.
struct game_dispatch_table {
  u32 range_start;                   // physical start of the compiled range
  u32 range_bytes;                   // its length in bytes
  const u16* index;                  // one entry per word: 0 none, else row + 1
  u32 index_count;                   // index entries
  const game_dispatch_entry* rows;   // ascending guest_addr
  u32 row_count;
  const game_code_extent* extents;   // one per entry row
  u32 extent_count;
  // The text the table was translated from; null = unknown, and then no
  // row ever runs.
  const game_text_source* source;
};

// Installs the table (null = none, the default range stays). A table whose
// index cannot address its rows (more than 65,535 rows, an index longer
// than its range, missing arrays) is refused: 0 and nothing changes.
int game_dispatch_set_table(const game_dispatch_table* table);
// The installed table or null.
const game_dispatch_table* game_dispatch_active_table();

// 1 when `source` is the text of `size` bytes at `text` loaded at
// `load_address` (segment bits ignored): same address, same size, same
// SHA-256. 0 for a null source or text.
int game_text_source_matches(const game_text_source* source, u32 load_address, const u8* text,
                             u32 size);
// The same against the registered pristine image (code_valid.h, by its
// address, size and digest as registered): 1 when the installed table was
// translated from the executable whose text is registered. 0 without a
// table, a source record or an image. While it is 0 the table has no rows:
// the interpreter runs all game code.
int game_dispatch_source_ok();

// 1 when ((pc & 0x1FFFFFFC) - range start), unsigned, is below the range
// length (segment bits and low two bits ignored).
int game_code_in_range(u32 pc);
// The row of pc, or null (misaligned, outside the index, no row, alias, or
// the table was not translated from the registered image).
const game_dispatch_entry* game_dispatch_row(u32 pc);
// 1 when pc is a row (no validity test).
int game_is_entry(u32 pc);
// 1 when pc is a row whose function's extents are intact.
i32 game_can_direct_call(u32 pc);
// The same through the second entry of the extent test.
int game_can_direct_call_alt(u32 pc);
// Runs the row of pc when game_can_direct_call(pc): interrupt service once,
// cpu_state.pc = resume_pc, the VSync fast path, else the host function;
// 1. 0 (nothing happens) otherwise.
int game_dispatch(cpu_state* ctx, u32 pc);
