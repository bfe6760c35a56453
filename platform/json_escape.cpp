/*
 * Turns raw bytes into JSON string content one byte at a time, building each escaped piece apart
 * before appending it.
 */
#include "platform/json_escape.h"

#include <cstdio>
#include <cstring>

std::string json_escape(const char* data, std::size_t size, const json_escape_style& style, std::size_t limit) {
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    // Unsigned, because a negative char from 0x80 up would pass the c < 0x20 test.
    const unsigned char c = static_cast<unsigned char>(data[i]);
    char piece[8];
    std::size_t n = 0;
    if (c == '\r' && style.drop_cr) {
      continue;
    } else if (c == '"' || c == '\\') {
      piece[0] = '\\';
      piece[1] = static_cast<char>(c);
      n = 2;
    } else if (style.short_tab_lf && (c == '\t' || c == '\n')) {
      piece[0] = '\\';
      piece[1] = c == '\t' ? 't' : 'n';
      n = 2;
    } else if (c < 0x20 || (c >= 0x80 && style.escape_high)) {
      std::snprintf(piece, sizeof piece, style.upper_hex ? "\\u%04X" : "\\u%04x", c);
      n = 6;
    } else {
      piece[0] = static_cast<char>(c);
      n = 1;
    }
    // Pieces are never cut: with limit 5, four letters and a two-character escape stop at four.
    if (limit != std::string::npos && out.size() + n > limit) break;
    out.append(piece, n);
  }
  return out;
}

std::string json_escape(const char* text, const json_escape_style& style) {
  if (text == nullptr) return {};
  return json_escape(text, std::strlen(text), style);
}
