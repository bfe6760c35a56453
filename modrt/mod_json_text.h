// JSON string literals for the mod runtime's diagnostic views (the
// resident cache views, the translation backend's lists): every text that
// comes from a file, a guest or a caller goes through this one writer.
#pragma once

#include <cstddef>
#include <string>

// Appends the bytes as a JSON string literal: quotation mark and backslash
// escaped with a backslash, bytes 0x00-0x1F as \u00XX (lower-case hex),
// every other byte copied unchanged.
void resident_json_append_string(std::string* out, const void* bytes, std::size_t length);
inline void resident_json_append_string(std::string* out, const std::string& text) {
  resident_json_append_string(out, text.data(), text.size());
}
