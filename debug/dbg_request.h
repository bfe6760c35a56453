// Reading a debug request line: the command name, the id and the named
// arguments.
//
// A request is one line, normally a JSON object ({"cmd":"frame","id":7,
// "token":"..."}). The line is read with a small tokenizer that walks the
// object's members in order, so a key is found only where it names a
// member, never inside another value or inside a nested object. A line
// that is not an object has no members; a bare "frame" names its command
// by the line itself.
#pragma once

#include <cstddef>

#include "core/types.h"

// The value of the top-level member `key` (its first occurrence) into `out`
// (at most size - 1 characters, always terminated), or null when the line
// has no such member. A string value is copied as written between its
// quotes (escapes are left as they are); a bare value (number, true, null)
// is its token. A bare value of decimal digits only is handed over as the
// same number in "0x%llX" form, so that handlers reading hexadecimal and
// handlers reading any base agree; signed, prefixed or other values stay
// as they are.
const char* dbg_request_arg(const char* line, const char* key, char* out, std::size_t size);

// The command name: the "cmd" member, else the first 63 characters of the
// line with trailing spaces and carriage returns removed. `out` holds 64.
void dbg_request_command(const char* line, char out[64]);

// The request id: the "id" member read as a number in any base ("0x" hex,
// leading 0 octal) when its value (quoted or not) begins with a digit or a
// minus sign; 0 otherwise or without "id". Saturates at the i32 range.
i32 dbg_request_id(const char* line);

// The integer argument `key` by the same reading as the id; `fallback` when
// the member is absent or holds no number.
i32 dbg_arg_int(const char* line, const char* key, i32 fallback);
// An integer argument clamped to 1..max (a value below 2 gives 1); the
// fallback applies unclamped when the member is absent or holds no number.
i32 dbg_arg_count(const char* line, const char* key, i32 fallback, i32 max);
// A hexadecimal argument (an optional "0x" skipped); false when absent.
bool dbg_arg_hex(const char* line, const char* key, u64* out);
