// Payload files of mod packages: a whole-file read with a size cap, and the
// lower-case SHA-256 text by which manifests pin payloads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TarnwickV4 {

inline constexpr std::uint64_t k_mod_file_cap = 0x10000000;  // 256 MiB

// Reads the whole file into `out`. Failures: "cannot open <path>", "archive
// is too large" (over the cap, or no size), "cannot read <path>". `out` is
// untouched when opening or the size check fails. `error` may be null.
bool mod_read_file_capped(const std::filesystem::path& path, std::vector<std::uint8_t>* out, std::string* error);

// The size of a payload file without reading it, with the same failures as
// mod_read_file_capped: "cannot open <path>" (missing, or not a regular
// file) and "archive is too large" (over the cap).
bool mod_file_size_capped(const std::filesystem::path& path, std::uint64_t* size, std::string* error);

// 64 lower-case hex digits of the SHA-256 of the bytes.
std::string mod_sha256_hex(const std::vector<std::uint8_t>& bytes);
std::string mod_sha256_hex(const void* data, std::size_t size);

}  // namespace TarnwickV4
