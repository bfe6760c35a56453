/*
 * Reads or measures one payload file through the platform's capped file calls and turns their
 * status into error text. Both readers pass the same link rule and cap and hand the status to one
 * mapping, so a given status reads the same from either. The hash helpers work on bytes already in
 * memory and open no file.
 */
#include "mods/mod_file.h"

#include <unistd.h>

#include "platform/file_read.h"
#include "platform/hash.h"

namespace TarnwickV4 {

static void set(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// A package's files are its own: a payload is never read through a link,
// never waited on (a FIFO), and only a regular file within the cap is read.
static bool refused(file_read_status why, const std::filesystem::path& path, std::string* error) {
  switch (why) {
    case file_read_status::ok: return false;
    case file_read_status::link:
      set(error, "cannot open " + path.string() + ": it is a symbolic link, and package files are not read through links");
      break;
    case file_read_status::not_regular: set(error, "cannot open " + path.string() + ": not a regular file"); break;
    case file_read_status::too_large: set(error, "archive is too large"); break;
    case file_read_status::cannot_read: set(error, "cannot read " + path.string()); break;
    case file_read_status::changed: set(error, "cannot read " + path.string() + ": it grew while being read"); break;
    // A status without a case of its own still counts as a refusal and still gets a text.
    default: set(error, "cannot open " + path.string()); break;
  }
  return true;
}

bool mod_read_file_capped(const std::filesystem::path& path, std::vector<std::uint8_t>* out, std::string* error) {
  return !refused(file_read_capped(path, file_links::refuse, k_mod_file_cap, out), path, error);
}

bool mod_file_size_capped(const std::filesystem::path& path, std::uint64_t* size, std::string* error) {
  struct stat st {};
  file_read_status why = file_read_status::ok;
  // On a negative descriptor the reason is in why; otherwise st describes the opened file and the
  // descriptor must be closed here.
  const int fd = file_open_regular(path, file_links::refuse, k_mod_file_cap, &st, &why);
  if (fd < 0) return !refused(why, path, error);
  ::close(fd);
  *size = std::uint64_t(st.st_size);
  return true;
}

std::string mod_sha256_hex(const void* data, std::size_t size) {
  u8 digest[32];
  util_sha256(data, size, digest);
  // 32 digest bytes give 64 digits; the 65th char leaves room for a terminator, which the returned
  // string omits.
  char text[65];
  util_sha256_hex(digest, text);
  return std::string(text, 64);
}

std::string mod_sha256_hex(const std::vector<std::uint8_t>& bytes) {
  return mod_sha256_hex(bytes.data(), bytes.size());
}

}  // namespace TarnwickV4
