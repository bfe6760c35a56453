// Small byte and text helpers shared by the disc readers.
#pragma once

#include <string>

#include "core/types.h"

// Little-endian u32 at p.
inline u32 disc_le32(const u8* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24);
}

inline char disc_upper_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// ASCII letters in upper case, every other byte unchanged.
inline std::string disc_upper(std::string s) {
  for (char& c : s) c = disc_upper_char(c);
  return s;
}
