// Formatted appends for reply texts (see debug/dbg_text.h).
#include "debug/dbg_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "debug/dbg_reply.h"
#include "debug/dbg_request.h"

void dbg_textf(std::string* out, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    out->append(small, static_cast<std::size_t>(n));
  } else {
    const std::size_t at = out->size();
    out->resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&(*out)[at], static_cast<std::size_t>(n) + 1, format, again);
    out->resize(at + static_cast<std::size_t>(n));
  }
  va_end(again);
}

bool dbg_text_reserve(i32 id, std::string* text, std::size_t size, const char* message) {
  try {
    text->reserve(size);
  } catch (const std::bad_alloc&) {
    dbg_reply_error(id, message);
    return false;
  }
  return true;
}

bool dbg_arg_u64_at(const char* line, const char* key, u64* out) {
  char text[32];
  if (dbg_request_arg(line, key, text, sizeof text) == nullptr) return false;
  *out = std::strtoull(text, nullptr, 0);
  return true;
}

u64 dbg_arg_u64(const char* line, const char* key, u64 fallback) {
  u64 v = fallback;
  dbg_arg_u64_at(line, key, &v);
  return v;
}

std::string dbg_json_escape_capped(const char* text, std::size_t n, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; text != nullptr && i < n && text[i] != '\0'; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    char piece[8];
    if (ch < 0x20) {
      std::snprintf(piece, sizeof piece, "\\u%04X", ch);
    } else if (ch == '"' || ch == '\\') {
      piece[0] = '\\';
      piece[1] = static_cast<char>(ch);
      piece[2] = '\0';
    } else {
      piece[0] = static_cast<char>(ch);
      piece[1] = '\0';
    }
    if (out.size() + std::strlen(piece) > limit) break;
    out += piece;
  }
  return out;
}
