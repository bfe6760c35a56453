// JSON string literals of the mod runtime's views.
#include "modrt/mod_json_text.h"

#include <cstdio>

void resident_json_append_string(std::string* out, const void* bytes, std::size_t length) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  out->push_back('"');
  for (std::size_t i = 0; i < length; ++i) {
    // Unsigned, so bytes from 0x80 up do not compare as negative and fall into the
    // control-character branch.
    const unsigned char c = p[i];
    if (c == '"' || c == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out->append(esc);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
  out->push_back('"');
}
