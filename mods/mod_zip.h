// Reading mod package archives: the ZIP central directory of a whole archive
// held in memory, and the bytes of one entry (stored, or Deflate inflated by
// zlib into a buffer that grows up to the declared size), each checked against the
// archive's limits and its CRC-32. Zip64, encryption and other compression
// methods are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TarnwickV4 {

inline constexpr std::uint32_t k_mod_zip_max_entries = 4096;
inline constexpr std::uint64_t k_mod_zip_max_expanded = 0x10000000;  // 256 MiB, all entries together

struct ZipEntry {
  std::string name;  // backslashes turned into slashes
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  std::uint32_t local_header_offset = 0;
  bool is_directory = false;  // the name ends with "/"
};

// The entries in central-directory order. Every name is a safe relative
// path with no control byte; the archive's root holds a "manifest.toml"
// file. False with one message otherwise.
bool mod_zip_read_directory(const std::vector<std::uint8_t>& archive, std::vector<ZipEntry>* entries,
                            std::string* error);

// The content of a file entry, its CRC-32 checked. False with one message.
bool mod_zip_entry_data(const std::vector<std::uint8_t>& archive, const ZipEntry& entry,
                        std::vector<std::uint8_t>* out, std::string* error);

// Raw Deflate into exactly `out_size` bytes: false when the stream is
// malformed, ends early, or would write more. The buffer grows with the
// output the stream really produces, so a large `out_size` taken from a
// header costs memory only when the data is there.
bool zip_inflate(const std::uint8_t* in, std::size_t in_size, std::size_t out_size, std::vector<std::uint8_t>* out);

}  // namespace TarnwickV4
