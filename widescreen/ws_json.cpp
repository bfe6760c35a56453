// The bounded JSON piece writer.
#include "widescreen/ws_json.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Appends formatted text to a caller's buffer and refuses every later piece once one has failed; a
// null buffer gets capacity 0.
ws_json_writer ws_json_begin(char* buf, size_t cap) {
  if (buf && cap) buf[0] = 0;
  return {buf, buf ? cap : 0, 0, false};
}

size_t ws_json_room(const ws_json_writer* w) { return w->cap > w->len + 1 ? w->cap - w->len - 1 : 0; }

bool ws_json_put(ws_json_writer* w, size_t reserve, const char* fmt, ...) {
  if (w->full) return false;
  char piece[512];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(piece, sizeof piece, fmt, ap);
  va_end(ap);
  // A piece of 512 characters or more fails even when the buffer has room.
  if (n < 0 || static_cast<size_t>(n) >= sizeof piece ||
      static_cast<size_t>(n) + reserve > ws_json_room(w)) {
    w->full = true;
    return false;
  }
  // The extra byte copies the terminating NUL.
  std::memcpy(w->buf + w->len, piece, static_cast<size_t>(n) + 1);
  w->len += static_cast<size_t>(n);
  return true;
}
