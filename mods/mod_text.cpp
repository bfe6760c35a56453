/*
 * Tests and converts short texts and byte groups without keeping any state, so calls may come in
 * any order. The parsers report bad input by returning false and write their result after the last
 * check; mod_hex_decode differs, since it fills its vector as it goes. The number
 * mod_encoding_parse gives is what mod_encoding_width and mod_encoding_max take. mod_path_is_safe
 * judges the normal form of a path, not just its raw text.
 */
#include "mods/mod_text.h"

#include <filesystem>

namespace TarnwickV4 {

bool mod_id_is_valid(std::string_view s) {
  if (s.empty() || s.size() > k_mod_id_max) return false;
  // Dots inside are free, so "a..b" passes; testing both ends is what turns away "." and "..".
  if (s.front() == '.' || s.back() == '.') return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

const char* mod_channel_name(std::uint32_t channel) {
  switch (channel) {
    case MOD_CHANNEL_EXPERIMENTAL: return "experimental";
    case MOD_CHANNEL_DEVELOPER: return "developer";
    default: return "stable";
  }
}

bool mod_channel_parse(std::string_view s, std::uint32_t* out) {
  if (s == "stable") *out = MOD_CHANNEL_STABLE;
  else if (s == "experimental") *out = MOD_CHANNEL_EXPERIMENTAL;
  else if (s == "developer") *out = MOD_CHANNEL_DEVELOPER;
  else return false;
  return true;
}

bool mod_encoding_parse(std::string_view s, std::uint32_t* out) {
  if (s == "u8") *out = MOD_ENCODING_U8;
  else if (s == "u16le") *out = MOD_ENCODING_U16LE;
  else if (s == "u32le") *out = MOD_ENCODING_U32LE;
  else if (s == "mips_lui_ori_u32") *out = MOD_ENCODING_MIPS_LUI_ORI_U32;
  else return false;
  return true;
}

std::uint64_t mod_encoding_width(std::uint32_t encoding) {
  switch (encoding) {
    case MOD_ENCODING_U8: return 1;
    case MOD_ENCODING_U16LE: return 2;
    case MOD_ENCODING_U32LE: return 4;
    default: return 8;
  }
}

std::uint64_t mod_encoding_max(std::uint32_t encoding) {
  switch (encoding) {
    case MOD_ENCODING_U8: return 0xFF;
    case MOD_ENCODING_U16LE: return 0xFFFF;
    // The LUI/ORI pair takes 8 bytes but holds 32 bits, 16 in each instruction, so it shares the
    // limit of u32le.
    default: return 0xFFFFFFFFu;
  }
}

bool mod_lui_ori_linked(const std::uint8_t* b) {
  // Register 8 passes as b[2] = 0x08, b[3] = 0x3C, b[6] = 0x08, b[7] = 0x35. The ORI source is
  // split over two bytes: (0x35 & 3) << 3 gives 8, 0x08 >> 5 adds 0; the target is 0x08 & 0x1F =
  // 8.
  const unsigned reg = b[2] & 0x1F;
  return b[3] == 0x3C && b[2] < 0x20 && reg != 0 && b[7] >= 0x34 && b[7] <= 0x37 &&
         ((((b[7] & 3u) << 3) | (b[6] >> 5)) == reg) && (b[6] & 0x1Fu) == reg;
}

bool mod_integer_text_parse(std::string_view s, std::int64_t* out) {
  const bool negative = !s.empty() && s.front() == '-';
  const std::string_view digits = negative ? s.substr(1) : s;
  if (digits.empty() || digits.size() > 19) return false;
  if (digits.front() == '0' && (digits.size() > 1 || negative)) return false;  // 05, -0
  std::uint64_t magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + std::uint64_t(c - '0');  // 19 digits fit u64
  }
  // The negative side reaches one further, to 2^63. Negating as unsigned keeps that case defined:
  // 0 - 2^63 wraps to 2^63, which converts to the lowest int64.
  const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
  if (magnitude > limit) return false;
  *out = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
  return true;
}

std::string mod_integer_text(std::int64_t value) { return std::to_string(value); }

static int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool mod_hex_decode(std::string_view text, std::vector<std::uint8_t>* out) {
  std::string kept;
  for (char c : text)
    if (c != '_' && c != ' ' && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r')
      kept.push_back(c);
  // Separators are gone by now, so they may even split a pair: "D E" is the byte DE. An odd count
  // fails before the clear and leaves *out as it was.
  if (kept.size() % 2 != 0) return false;
  out->clear();
  for (std::size_t i = 0; i < kept.size(); i += 2) {
    const int hi = hex_digit(kept[i]);
    const int lo = hex_digit(kept[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(std::uint8_t(hi << 4 | lo));
  }
  return true;
}

bool mod_is_web_link(std::string_view s) { return s.starts_with("https://") || s.starts_with("http://"); }

bool mod_sha256_text_valid(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool mod_path_is_safe(std::string_view text) {
  if (text.empty() || text.size() > k_mod_path_max) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  if (text.front() == '/' || text.front() == '\\') return false;
  const char c0 = text[0];
  // On a POSIX host std::filesystem sees no drive in "C:", so the prefix is tested by hand.
  if (text.size() >= 2 && ((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z')) && text[1] == ':') return false;
  // Both separators count, whatever the host's own is.
  std::string slashed(text);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  // "a/../b" becomes "b" and passes; "a/../../b" becomes "../b" and fails; "a/.." becomes "." and
  // fails. A trailing slash leaves an empty last part, so "a/" fails too.
  const std::filesystem::path normal = std::filesystem::path(slashed).lexically_normal();
  for (const std::filesystem::path& part : normal) {
    const std::string& name = part.native();
    if (name.empty() || name == "." || name == "..") return false;
  }
  return true;
}

}  // namespace TarnwickV4
