// The game-text translation applied to the running game: the text hook at
// every guest function entry (a string argument with a translation entry is
// replaced by its encoded translation in a scratch buffer below the guest
// stack pointer), the passes that overwrite text at fixed guest addresses
// (glyph labels, in-place messages, message separators), and the VRAM
// patches applied after CPU-to-VRAM uploads.
//
// Guest text is Shift-JIS; translations are UTF-8 reduced to ASCII and
// written as full-width glyph codes. Guest memory is reached through the
// RAM window only (physical 0 .. 0x7FFFFF); bytes outside it read as 0 and
// writes there are dropped.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "core/types.h"
#include "modrt/xlate_tables.h"

struct cpu_state;

// Counters of the text hook since process start (a reload keeps them).
extern std::atomic<u64> xlate_calls;  // hook calls with translation or capture on
extern std::atomic<u64> xlate_hits;   // strings replaced

// Scratch buffers: the first replaced argument of a call is written at
// (sp & ~7) - 0x900; a further argument of the same call gets its own
// buffer k_xlate_buffer_stride bytes lower, so two replaced arguments never
// share bytes.
inline constexpr u32 k_xlate_scratch_below_sp = 0x900;
inline constexpr u32 k_xlate_buffer_stride = 0x208;
// The longest text any of them writes: a replacement, a glyph label's width,
// an in-place message's source.
inline constexpr u32 k_xlate_max_text = 512;

// Shift-JIS byte classes as the hook reads them.
inline bool xlate_sjis_lead(u8 b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool xlate_sjis_trail(u8 b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Guest bytes through the RAM window (physical 0 .. k_xlate_window_bytes - 1).
inline constexpr u64 k_xlate_window_bytes = 0x800000;
bool xlate_in_window(u32 addr);
// True when all `length` bytes from `addr` lie inside the window, judged
// without wrapping (a length of 0 is not a span).
bool xlate_span_in_window(u32 addr, u64 length);
u8 xlate_guest_read8(u32 addr);
void xlate_guest_write8(u32 addr, u8 value);

// The full-width glyph code of an ASCII character (0x8140, a full-width
// space, for what has none).
u16 xlate_glyph_code(u32 ascii);
// Code points of a UTF-8 text as the hook decodes it, each reduced to ASCII
// (full-width forms folded, anything else above 0x7E a space); the control
// codes 0x0A, 0x0C and 0x0D are kept.
std::vector<u32> xlate_decode_reduced(const std::string& text);
// The bytes a replacement writes before its terminator, for terminator kind
// `term` (XLATE_TERM_FFFF: a line feed is 0xFE 0xFF; otherwise dropped).
std::vector<u8> xlate_encode_replacement(const std::string& text, u32 term, bool little_endian);

// The hook of every guest function entry (registers a0-a3, sp, ra).
void xlate_on_function_entry(cpu_state* ctx, u32 pc);
// Brings the interpreter's flag (xlate_entry_hook_live) in line with the
// process-wide state's switches; run after every load and switch change.
void xlate_hook_refresh_live();
// The hook's work on explicit register values: rewrites args[0..3] in place
// where a string was replaced.
void xlate_hook_args(xlate_state& st, u32 args[4], u32 sp, u32 ra, u32 pc);

// The three fixed-address passes; the caller holds `xlate_lock`.
void xlate_glyph_label_pass(xlate_state& st);
void xlate_msg_inplace_pass(xlate_state& st);
void xlate_msg_sep_pass(xlate_state& st);

// After a CPU-to-VRAM upload of the rectangle: the patches inside it whose
// source pixels VRAM holds are replaced.
void xlate_vram_patches_apply(i32 x, i32 y, i32 w, i32 h);
// The scan itself, under `xlate_lock`; with `force` every patch is tried
// whatever the rectangle. Returns how many were applied.
i32 xlate_vram_patches_scan(xlate_state& st, i32 x, i32 y, i32 w, i32 h, bool force);

// Tests: the counters and recent buffers back to zero, and the cached
// switches (PSX_XLATE_LE, PSX_XLATE_ALLOW_NUL) read again on next use.
void xlate_hook_test_reset();
