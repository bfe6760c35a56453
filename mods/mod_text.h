// Text tests shared by the manifest reader, the package store and the
// selection file: the one id rule, channel and encoding names, integer text,
// hex bytes, web links, SHA-256 text and the safe package-relative path.
// All are pure and work byte by byte in the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace TarnwickV4 {

// Release channel of a package or feature.
enum ModChannel : std::uint32_t {
  MOD_CHANNEL_STABLE = 0,
  MOD_CHANNEL_EXPERIMENTAL = 1,
  MOD_CHANNEL_DEVELOPER = 2,
};

// Encodings of patch values.
enum ModEncoding : std::uint32_t {
  MOD_ENCODING_U8 = 0,
  MOD_ENCODING_U16LE = 1,
  MOD_ENCODING_U32LE = 2,
  MOD_ENCODING_MIPS_LUI_ORI_U32 = 3,
};

// Puts `message` into the optional error text and answers false.
inline bool mod_fail(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
  return false;
}

inline constexpr std::size_t k_mod_id_max = 96;
inline constexpr std::size_t k_mod_path_max = 512;

// The id of a package, feature, option, resource, plug-in, preparer, shared
// source or handler: 1 to 96 of "a"-"z", "0"-"9", "-", ".", "_", neither
// beginning nor ending with ".".
bool mod_id_is_valid(std::string_view text);

// "stable", "experimental" or "developer"; any number but 1 and 2 names
// "stable".
const char* mod_channel_name(std::uint32_t channel);
// Exactly one of the three names; false otherwise (`*out` untouched).
bool mod_channel_parse(std::string_view text, std::uint32_t* out);

// "u8", "u16le", "u32le", "mips_lui_ori_u32" give 0 to 3.
bool mod_encoding_parse(std::string_view text, std::uint32_t* out);

// Bytes an encoded value takes, and the largest value it holds.
std::uint64_t mod_encoding_width(std::uint32_t encoding);
std::uint64_t mod_encoding_max(std::uint32_t encoding);
// Whether the eight bytes at `bytes` are a little-endian MIPS LUI that loads
// a register other than 0, followed by an ORI whose source and target are
// that register.
bool mod_lui_ori_linked(const std::uint8_t* bytes);

// Canonical decimal text of a signed 64-bit number: optional "-", digits
// without leading zeros ("0" itself), no "+", no spaces, no "-0".
bool mod_integer_text_parse(std::string_view text, std::int64_t* out);
std::string mod_integer_text(std::int64_t value);

// Hex bytes with "_" and white space ignored. False on an odd digit count or
// a byte that is not a hex digit (the bytes decoded before it stay in `out`).
bool mod_hex_decode(std::string_view text, std::vector<std::uint8_t>* out);

// Begins with "https://" or "http://".
bool mod_is_web_link(std::string_view text);

// Exactly 64 of "0"-"9" and "a"-"f".
bool mod_sha256_text_valid(std::string_view text);

// A relative path that cannot leave the folder it is appended to: 1 to 512
// bytes, no NUL, not beginning with "/", "\" or a drive prefix ("C:"), and
// whose lexical normal form ("/" and "\" both separate) has no empty, "."
// or ".." component.
bool mod_path_is_safe(std::string_view text);

}  // namespace TarnwickV4
