/*
 * Appends formatted text at the end of a caller's fixed buffer, capping the length when vsnprintf
 * reports more than fitted.
 */
#include "core/text_out.h"

#include <cstdarg>
#include <cstdio>

void text_put(text_out* o, const char* fmt, ...) {
  if (o->buf == nullptr || o->size <= 0 || o->len >= o->size - 1) return;
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(o->buf + o->len, static_cast<size_t>(o->size - o->len), fmt, ap);
  va_end(ap);
  if (n < 0) return;
  o->len += n;
  if (o->len > o->size - 1) o->len = o->size - 1;
}
