// Game-text translation tables: the process-wide translation state and the
// TOML files in <project root>/translations that fill it.
//
// The game's text is Shift-JIS in guest memory. A translation entry is keyed
// by `xlate_text_hash` of the guest string's raw bytes; glyph labels,
// in-place messages and message separators name fixed guest addresses; VRAM
// patches name rectangles of VRAM pixels. This module only loads and holds
// the tables; applying them to the running game is the text hook's job.
//
// Every read or change of the tables holds `xlate_lock`; the flags and the
// pending counts are atomics that the hot paths read without it.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/types.h"

// Terminator modes of entries and in-place messages.
enum : u32 {
  XLATE_TERM_NONE = 0,
  XLATE_TERM_NUL = 1,
  XLATE_TERM_FFFF = 2,
};

struct xlate_entry {
  std::string text;  // UTF-8
  u32 term = XLATE_TERM_NUL;
};

struct xlate_glyph_label {
  u32 addr = 0;
  u32 width = 0;            // bytes available at addr
  std::vector<u8> src;      // bytes guest memory must hold at addr
  std::string text;         // UTF-8
  bool patched = false;
};

struct xlate_vram_patch {
  i32 x = 0, y = 0, w = 0, h = 0;
  std::vector<u16> src;  // w*h pixels, row-major: what VRAM must hold
  std::vector<u16> dst;  // w*h pixels, row-major: the replacement
  u64 applied = 0;
};

struct xlate_msg_inplace {
  u32 addr = 0;
  std::vector<u8> src;
  std::string text;
  u32 term = XLATE_TERM_NUL;
  bool patched = false;
};

struct xlate_msg_sep {
  u32 addr = 0;
  bool patched = false;
};

// One captured untranslated string (filled by the capture of the text hook;
// the table loader only recomputes `translated`).
struct xlate_capture_record {
  u8 text[96] = {};
  u8 stored_len = 0;
  u16 len = 0;
  u32 addr = 0;
  u32 pc = 0;
  u32 ra = 0;
  u32 frame = 0;
  u64 count = 0;
  u32 term = XLATE_TERM_NUL;
  bool translated = false;
};

// How many refused elements of one file are named, each on its line; the
// rest are counted in one more line.
inline constexpr std::size_t k_xlate_refusals_shown = 10;

// Bounds of the translations folder as a whole (each file is bounded by the
// TOML reader's own 1 MiB): the translation files it may hold, the bytes
// they may hold together, and the elements they may give together. A
// game's whole script is a few MiB of text; these leave it room many times
// over, and keep a folder of many large files from taking the memory.
inline constexpr std::size_t k_xlate_folder_files = 4096;
inline constexpr u64 k_xlate_folder_bytes = 64ull << 20;
inline constexpr std::size_t k_xlate_folder_elements = 1u << 20;

struct xlate_folder_bounds {
  std::size_t files = k_xlate_folder_files;
  u64 bytes = k_xlate_folder_bytes;
  std::size_t elements = k_xlate_folder_elements;
};

struct xlate_state {
  std::mutex xlate_lock;
  std::string xlate_lang = "en";
  std::string xlate_dir;  // empty until a base directory is given
  std::unordered_map<u64, xlate_entry> entries;
  std::vector<xlate_glyph_label> glyph_labels;
  std::vector<xlate_vram_patch> vram_patches;
  std::vector<xlate_msg_inplace> msg_inplace;
  std::vector<xlate_msg_sep> msg_seps;
  std::atomic<i32> glyph_pending{0};
  std::atomic<i32> inplace_pending{0};
  std::atomic<i32> sep_pending{0};
  std::atomic<i32> vram_patch_count{0};
  std::atomic<bool> xlate_apply{false};
  std::atomic<bool> xlate_capture{false};
  std::unordered_map<u64, xlate_capture_record> captures;  // survives reloads
  xlate_folder_bounds bounds;  // the translations folder's bounds (a test may lower them)
};

// The one process-wide state.
xlate_state& xlate_state_global();

// FNV-1a over the raw guest bytes (no terminator) with the prime
// 0x100000001B3 and the initial value 0x14650FB0739D0383. Translation files
// and captured hashes are keyed by exactly this value.
u64 xlate_text_hash(const u8* bytes, std::size_t length);
inline u64 xlate_text_hash(std::string_view bytes) {
  return xlate_text_hash(reinterpret_cast<const u8*>(bytes.data()), bytes.size());
}

// Pairs of hex digits, high digit first. Fewer than two characters give
// nothing; an odd last character is ignored; an invalid digit in a pair
// empties the whole result.
std::vector<u8> xlate_hex_decode(std::string_view text);
// The same bytes read as 16-bit little-endian values; empty unless the byte
// count is even and non-zero.
std::vector<u16> xlate_hex_decode_u16(std::string_view text);

// What one load took in, as its summary line reports it.
struct xlate_load_summary {
  std::size_t entries = 0;       // entry elements taken (a replaced key counts again)
  std::size_t glyph_labels = 0;
  std::size_t vram_patches = 0;
  std::size_t msg_inplace = 0;
  std::size_t files = 0;         // files parsed and taken
  std::vector<std::string> skipped;  // one line per file not taken (not TOML, a wrong-kind element,
                                     // nothing usable, the folder's bound passed)
  std::vector<std::string> refused;  // one line per element refused on its own (the first few of a file)
  bool ran = false;              // false when there is no translations folder (no summary line)
};

// Empties the tables and reads every "*.toml" file directly in `xlate_dir`
// (in the order the folder lists them; a later element or file wins for the
// same source bytes). Each file is opened without blocking and read through
// its descriptor. A file that cannot be read or is not valid TOML, and a
// file holding an element of the wrong kind (an element of one of the four
// arrays that is not a table), is skipped whole with one line naming the
// file, the line and the reason, so the tables never hold part of a file.
// An element that fails its own conditions (a key of the wrong type, hex
// that does not decode, a zero address, a glyph label wider than
// k_xlate_max_text or than its source allows, a span that leaves guest RAM,
// a rectangle outside VRAM) is refused with a line naming the file and the
// line of the value at fault (the element's own line when no one value
// is); one of the four keys holding something other than an array is
// refused at its line the same way; an element whose text is given for
// other languages only is passed over without a word. A file that then
// gives the tables nothing is not counted as loaded: one line says why.
// The first file past a bound of the folder (k_xlate_folder_*) is named on
// one line, and neither it nor any file after it is read. Lines go to
// standard error, then the "[xlate] loaded ..." summary line. The caller
// holds `xlate_lock`.
xlate_load_summary xlate_load_tables(xlate_state& st);

// Start-up's first load: the language from PSX_LANG (when set and non-empty)
// or `language` (when non-empty); the folder `base_dir`/translations (when
// `base_dir` is non-empty); PSX_XLATE_CAPTURE beginning with '0' or '1'
// switches capture; then a load under the lock.
void xlate_tables_init(xlate_state& st, const std::string& base_dir, const std::string& language);
// The final configured language: PSX_LANG when set and non-empty, else
// `language`; reloads only when it differs from the current one.
void xlate_tables_set_language(xlate_state& st, const std::string& language);
