// Payload files of mod packages: a whole-file read with a size cap, and the
// lower-case SHA-256 text by which manifests pin payloads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TarnwickV4 {

inline constexpr std::uint64_t k_mod_file_cap = 0x10000000;  // 256 MiB

// Both readers open the file without following a link and without blocking
// (O_NOFOLLOW | O_NONBLOCK), check the opened descriptor with fstat and use
// only that descriptor: a link, a FIFO, a folder or a device is refused at
// once and never waited on.
//
// Reads the whole file into `out`, as many bytes as fstat gave. Failures:
// "cannot open <path>" (missing or unreadable), "cannot open <path>: it is a
// symbolic link, and package files are not read through links", "cannot open
// <path>: not a regular file", "archive is too large" (over the cap), "cannot
// read <path>" (shorter than its size; ": it grew while being read" when
// longer). `out` is untouched on every failure. `error` may be null.
bool mod_read_file_capped(const std::filesystem::path& path, std::vector<std::uint8_t>* out, std::string* error);

// The size of a payload file without reading it, with the same opening and
// the same failures as mod_read_file_capped.
bool mod_file_size_capped(const std::filesystem::path& path, std::uint64_t* size, std::string* error);

// 64 lower-case hex digits of the SHA-256 of the bytes.
std::string mod_sha256_hex(const std::vector<std::uint8_t>& bytes);
std::string mod_sha256_hex(const void* data, std::size_t size);

}  // namespace TarnwickV4
