// A bounded writer of the widescreen engine's JSON report bodies: each piece
// is written whole or not at all, and only when the characters its caller
// reserves for closing the open arrays and objects still fit after it, so a
// body cut short by a small buffer stays well-formed.
#pragma once

#include <cstddef>

struct ws_json_writer {
  char* buf;
  size_t cap;  // bytes of buf, the terminating NUL included
  size_t len;
  bool full;   // a piece did not fit
};

// An empty body in buf (when cap >= 1).
ws_json_writer ws_json_begin(char* buf, size_t cap);
// Appends the formatted piece when it and `reserve` more characters fit;
// false (and full set) otherwise.
bool ws_json_put(ws_json_writer* w, size_t reserve, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// Characters still free (the NUL excluded).
size_t ws_json_room(const ws_json_writer* w);
