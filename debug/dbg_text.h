// Building a reply text in a private buffer before it is appended whole:
// formatted appends onto a string that a handler caps itself.
#pragma once

#include <string>

#include "core/types.h"

// Appends the formatted text to `out`.
void dbg_textf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
// "," for every entry but the first.
inline const char* dbg_sep(bool first) { return first ? "" : ","; }

// `text` (at most `n` bytes, ending early at a zero byte) as a JSON string
// body of at most `limit` characters: control bytes as \u00XX (upper-case
// digits), quote and backslash escaped; an escape that would pass the limit
// ends the text before it.
std::string dbg_json_escape_capped(const char* text, std::size_t n, std::size_t limit);

// Reserves `size` bytes for a reply text; false after replying the error
// `message` (as a rule "oom") when the memory cannot be had.
bool dbg_text_reserve(i32 id, std::string* text, std::size_t size, const char* message);

// A request value read as an unsigned 64-bit number in any base (a bare
// decimal arrives as hexadecimal text and keeps its value): `fallback`, or
// false, when the key is absent.
u64 dbg_arg_u64(const char* line, const char* key, u64 fallback);
bool dbg_arg_u64_at(const char* line, const char* key, u64* out);

// A file path as a JSON string body: control bytes as \u00XX (upper-case
// digits), quote and backslash escaped; at most `limit` bytes, cut between
// whole characters, never inside an escape.
inline std::string dbg_path_text(const char* path, std::size_t limit) {
  return dbg_json_escape_capped(path, static_cast<std::size_t>(-1), limit);
}
