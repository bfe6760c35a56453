// Bounded text appending with snprintf semantics, for the core's JSON and
// text reports: what does not fit is cut, the text stays terminated and the
// length never passes the buffer.
#pragma once

#include "core/types.h"

struct text_out {
  char* buf;
  int size;
  int len;
  int room() const { return size - len; }
};

// Appends the formatted text; nothing when the buffer is null or full.
void text_put(text_out* o, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
