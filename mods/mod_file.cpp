#include "mods/mod_file.h"

#include <fstream>
#include <system_error>

#include "platform/hash.h"

namespace TarnwickV4 {

static void set(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

bool mod_read_file_capped(const std::filesystem::path& path, std::vector<std::uint8_t>* out, std::string* error) {
  // A folder opens as a stream on some systems; it is no payload.
  std::error_code ec;
  std::ifstream in;
  if (!std::filesystem::is_directory(path, ec)) in.open(path, std::ios::binary);
  if (!in.is_open()) {
    set(error, "cannot open " + path.string());
    return false;
  }
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (!in || size < 0 || std::uint64_t(size) > k_mod_file_cap) {
    set(error, "archive is too large");
    return false;
  }
  out->resize(std::size_t(size));
  in.seekg(0, std::ios::beg);
  if (size != 0 && !in.read(reinterpret_cast<char*>(out->data()), size)) {
    set(error, "cannot read " + path.string());
    return false;
  }
  return true;
}

bool mod_file_size_capped(const std::filesystem::path& path, std::uint64_t* size, std::string* error) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::is_regular_file(st)) {
    set(error, "cannot open " + path.string());
    return false;
  }
  const std::uintmax_t n = std::filesystem::file_size(path, ec);
  if (ec) {
    set(error, "cannot open " + path.string());
    return false;
  }
  if (std::uint64_t(n) > k_mod_file_cap) {
    set(error, "archive is too large");
    return false;
  }
  *size = std::uint64_t(n);
  return true;
}

std::string mod_sha256_hex(const void* data, std::size_t size) {
  u8 digest[32];
  util_sha256(data, size, digest);
  char text[65];
  util_sha256_hex(digest, text);
  return std::string(text, 64);
}

std::string mod_sha256_hex(const std::vector<std::uint8_t>& bytes) {
  return mod_sha256_hex(bytes.data(), bytes.size());
}

}  // namespace TarnwickV4
