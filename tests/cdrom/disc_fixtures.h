// Shared helpers of the disc tests: where the build-time discs are, what the
// disc writer puts into sectors no ISO image fills, an independent check of
// a raw sector's EDC and parity, and small file writers for scratch discs.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/types.h"

namespace disc_test {

inline std::string disc_dir() { return std::string(TW_BINARY_DIR) + "/tests/cdrom/discs"; }
inline std::string disc(const std::string& name) { return disc_dir() + "/" + name; }

inline std::vector<u8> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A file of the folder the test ISO is made from, as text.
inline std::string iso_fixture(const std::string& rel) {
  std::vector<u8> b = file_bytes(std::string(TW_TEST_FIXTURES) + "/cdrom/iso/" + rel);
  return std::string(b.begin(), b.end());
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<u8>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The writer's user data of a sector no ISO image fills: the LBA as 4
// little-endian bytes, then byte j = (lba * 7 + j * 13 + (j >> 8)) & 0xFF.
inline std::vector<u8> pattern_user_data(u32 lba, std::size_t length = 2048) {
  std::vector<u8> b(length);
  for (std::size_t j = 0; j < length; ++j) b[j] = static_cast<u8>((lba * 7 + j * 13 + (j >> 8)) & 0xFF);
  for (int k = 0; k < 4; ++k) b[k] = static_cast<u8>(lba >> (8 * k));
  return b;
}

// The writer's CD-DA frame: left = lba * 3 + k, right = -(lba + k).
inline std::vector<u8> pattern_audio(u32 lba) {
  std::vector<u8> b;
  for (u32 k = 0; k < 588; ++k) {
    u16 l = static_cast<u16>(lba * 3 + k), r = static_cast<u16>(0u - (lba + k));
    b.push_back(static_cast<u8>(l));
    b.push_back(static_cast<u8>(l >> 8));
    b.push_back(static_cast<u8>(r));
    b.push_back(static_cast<u8>(r >> 8));
  }
  return b;
}

inline u8 bcd(u32 v) { return static_cast<u8>(((v / 10) << 4) | (v % 10)); }

// EDC bit by bit: the CRC of polynomial x^32+x^31+x^16+x^15+x^4+x^3+x+1,
// least significant bit first, register starting at 0.
inline u32 edc_bitwise(const u8* data, std::size_t length) {
  u32 v = 0;
  for (std::size_t i = 0; i < length; ++i) {
    v ^= data[i];
    for (int b = 0; b < 8; ++b) v = (v & 1) ? (v >> 1) ^ 0xD8018001u : v >> 1;
  }
  return v;
}

// GF(2^8) with x^8+x^4+x^3+x^2+1, multiplication by shift and add.
inline u8 gf_mul(u8 a, u8 b) {
  u8 r = 0;
  while (b) {
    if (b & 1) r ^= a;
    b >>= 1;
    a = static_cast<u8>((a << 1) ^ ((a & 0x80) ? 0x1D : 0));
  }
  return r;
}

// alpha^e for e below 64 (codewords are at most 45 symbols long).
inline u8 gf_pow_alpha(u32 e) {
  static const std::vector<u8> powers = [] {
    std::vector<u8> p(64);
    p[0] = 1;
    for (std::size_t i = 1; i < p.size(); ++i) p[i] = gf_mul(p[i - 1], 2);
    return p;
  }();
  return powers[e];
}

// Both syndromes of a codeword are zero: sum c_i = 0 and
// sum alpha^(n-1-i) c_i = 0.
inline bool codeword_ok(const std::vector<u8>& c) {
  u8 s0 = 0, s1 = 0;
  std::size_t n = c.size();
  for (std::size_t i = 0; i < n; ++i) {
    s0 ^= c[i];
    s1 ^= gf_mul(c[i], gf_pow_alpha(static_cast<u32>(n - 1 - i)));
  }
  return s0 == 0 && s1 == 0;
}

// The P and Q codewords of the product code over bytes 12-2351 hold: P is
// 86 columns of 24 symbols (stride 86) plus bytes 2076+k and 2162+k; Q is 52
// diagonals of 43 symbols (stride 88 modulo 2236) plus 2248+k and 2300+k.
// For Mode 2 Form 1 the header is taken as zero.
inline bool parity_ok(const u8* sector, bool zero_header) {
  std::vector<u8> s(sector, sector + 2352);
  if (zero_header) std::memset(s.data() + 12, 0, 4);
  const u8* b = s.data() + 12;
  for (u32 k = 0; k < 86; ++k) {
    std::vector<u8> c;
    for (u32 i = 0; i < 24; ++i) c.push_back(b[k + 86 * i]);
    c.push_back(s[2076 + k]);
    c.push_back(s[2162 + k]);
    if (!codeword_ok(c)) return false;
  }
  for (u32 k = 0; k < 52; ++k) {
    std::vector<u8> c;
    u32 start = (k >> 1) * 86 + (k & 1);
    for (u32 i = 0; i < 43; ++i) c.push_back(b[(start + 88 * i) % 2236]);
    c.push_back(s[2248 + k]);
    c.push_back(s[2300 + k]);
    if (!codeword_ok(c)) return false;
  }
  return true;
}

inline u32 le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }

// A data sector's framing: sync, header time of `lba`, EDC and parity.
// Returns an empty text when all hold, else what failed.
inline std::string check_data_sector(const u8* s, u32 lba) {
  static const u8 sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  if (std::memcmp(s, sync, 12) != 0) return "sync";
  u32 f = lba + 150;
  if (s[12] != bcd(f / 4500) || s[13] != bcd((f / 75) % 60) || s[14] != bcd(f % 75)) return "header time";
  if (s[15] == 1) {
    if (edc_bitwise(s, 2064) != le32(s + 2064)) return "mode 1 EDC";
    if (!parity_ok(s, false)) return "mode 1 parity";
    return "";
  }
  if (s[15] != 2) return "mode byte";
  if (std::memcmp(s + 16, s + 20, 4) != 0) return "subheader copies";
  if (s[18] & 0x20) return edc_bitwise(s + 16, 2332) == le32(s + 2348) ? "" : "form 2 EDC";
  if (edc_bitwise(s + 16, 2056) != le32(s + 2072)) return "form 1 EDC";
  if (!parity_ok(s, true)) return "form 1 parity";
  return "";
}

}  // namespace disc_test
