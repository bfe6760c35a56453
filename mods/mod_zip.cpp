// The ZIP reader of package archives. All fields are little-endian; the
// central directory's sizes and CRC-32 are used, never the local header's,
// so entries written with a trailing data descriptor read the same.
#include "mods/mod_zip.h"

#include <zlib.h>

#include <algorithm>

#include "mods/mod_text.h"
#include "platform/hash.h"

namespace TarnwickV4 {

namespace {

constexpr std::uint32_t k_end_signature = 0x06054B50;
constexpr std::uint32_t k_entry_signature = 0x02014B50;
constexpr std::uint32_t k_local_signature = 0x04034B50;
// Fixed parts of the three records, without the variable-length name, extra field and comment that
// may follow.
constexpr std::size_t k_end_size = 22;
constexpr std::size_t k_entry_size = 46;
constexpr std::size_t k_local_size = 30;
constexpr std::size_t k_max_comment = 65535;

// Neither reader checks bounds: the caller must have made sure that 2 or 4 bytes exist at the
// offset.
std::uint16_t u16_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint16_t(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Widening before the shift keeps a top byte of 0x80 or more out of the sign bit of int.
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
         (std::uint32_t(b[at + 3]) << 24);
}

bool has_control_byte(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  });
}

}  // namespace

// Collects the entries in a local list and moves it to *entries at the very end, so a failure
// leaves the caller's list untouched.
bool mod_zip_read_directory(const std::vector<std::uint8_t>& archive, std::vector<ZipEntry>* entries,
                            std::string* error) {
  const std::size_t size = archive.size();
  if (size < k_end_size) return mod_fail(error, "not a ZIP archive");
  std::size_t end = size - k_end_size;
  if (u32_at(archive, end) != k_end_signature) {
    // A trailing comment moves the end record forward by at most 65535 bytes. For an archive of
    // 100000 bytes the search goes down to 100000 - 22 - 65535 = 34443; a small archive is
    // searched to its start.
    const std::size_t lowest = size - k_end_size >= k_max_comment + 1 ? size - k_end_size - k_max_comment : 0;
    bool found = false;
    // Searches backwards, so the match nearest the end of the file wins. The position size - 22
    // was tested above, and the decrement in the condition starts the loop one byte before it.
    for (std::size_t at = size - k_end_size; at-- > lowest;) {
      if (u32_at(archive, at) == k_end_signature) {
        end = at;
        found = true;
        break;
      }
    }
    if (!found) return mod_fail(error, "ZIP end record is missing");
  }
  const std::uint32_t count = u16_at(archive, end + 10);
  // Held in 64 bits so that the sum of two 32-bit fields below cannot wrap past the size check.
  const std::uint64_t dir_size = u32_at(archive, end + 12);
  const std::uint64_t dir_offset = u32_at(archive, end + 16);
  if (count > k_mod_zip_max_entries || dir_offset + dir_size > size)
    return mod_fail(error, "ZIP central directory is invalid");
  if (count == 0) return mod_fail(error, "archive root does not contain manifest.toml");

  std::vector<ZipEntry> kept;
  std::uint64_t total = 0;
  std::uint64_t at = dir_offset;
  bool manifest = false;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The fixed part must fit before its fields are read; the variable part is checked through
    // next.
    if (at + k_entry_size > size || u32_at(archive, at) != k_entry_signature)
      return mod_fail(error, "ZIP entry record is invalid");
    const std::uint16_t flags = u16_at(archive, at + 8);
    if ((flags & 1u) != 0) return mod_fail(error, "encrypted ZIP entries are not supported");
    ZipEntry e;
    e.method = u16_at(archive, at + 10);
    if (e.method != 0 && e.method != 8) return mod_fail(error, "ZIP compression method is not supported");
    e.crc32 = u32_at(archive, at + 16);
    e.compressed_size = u32_at(archive, at + 20);
    e.uncompressed_size = u32_at(archive, at + 24);
    const std::size_t name_size = u16_at(archive, at + 28);
    // Name, extra field and comment follow the fixed part, and their three lengths lead to the
    // next record. Checking next also covers the name read below.
    const std::uint64_t next =
        at + k_entry_size + name_size + u16_at(archive, at + 30) + u16_at(archive, at + 32);
    if (next > size) return mod_fail(error, "ZIP entry name is truncated");
    e.local_header_offset = u32_at(archive, at + 42);
    e.name.assign(reinterpret_cast<const char*>(archive.data() + at + k_entry_size), name_size);
    // Done before the directory and manifest tests, so "data\" counts as a directory just like
    // "data/".
    std::replace(e.name.begin(), e.name.end(), '\\', '/');
    e.is_directory = !e.name.empty() && e.name.back() == '/';
    // mod_path_is_safe refuses a trailing slash, as it leaves an empty last component, so a
    // directory name is tested without it.
    const std::string tested = e.is_directory ? e.name.substr(0, e.name.size() - 1) : e.name;
    // Control bytes (NUL among them) would make the name the kernel sees
    // differ from the one tested.
    if (has_control_byte(e.name) || !mod_path_is_safe(tested)) return mod_fail(error, "unsafe ZIP path: " + e.name);
    // Adds up the declared sizes before any data is unpacked. zip_inflate later holds the data to
    // those sizes, so the limit covers the real output too.
    total += e.uncompressed_size;
    if (total > k_mod_zip_max_expanded) return mod_fail(error, "expanded archive exceeds the size limit");
    // Only a file at the root with exactly this name counts; "sub/manifest.toml" does not.
    if (!e.is_directory && e.name == "manifest.toml") manifest = true;
    kept.push_back(std::move(e));
    at = next;
  }
  if (!manifest) return mod_fail(error, "archive root does not contain manifest.toml");
  *entries = std::move(kept);
  return true;
}

// Takes an entry from mod_zip_read_directory together with the same archive, as the offsets refer
// to it. *out is replaced only once size and checksum agree.
bool mod_zip_entry_data(const std::vector<std::uint8_t>& archive, const ZipEntry& entry,
                        std::vector<std::uint8_t>* out, std::string* error) {
  const std::uint64_t size = archive.size();
  const std::uint64_t local = entry.local_header_offset;
  if (local + k_local_size > size || u32_at(archive, local) != k_local_signature)
    return mod_fail(error, "ZIP local entry is invalid");
  // Name and extra lengths come from the local header, because its extra field may differ in
  // length from the one in the central directory. They serve only to find where the payload
  // starts.
  const std::uint64_t payload = local + k_local_size + u16_at(archive, local + 26) + u16_at(archive, local + 28);
  if (payload + entry.compressed_size > size) return mod_fail(error, "ZIP entry payload is invalid");
  const std::uint8_t* in = archive.data() + payload;
  std::vector<std::uint8_t> content;
  if (entry.method == 0) {
    if (entry.compressed_size != entry.uncompressed_size)
      return mod_fail(error, "stored ZIP entry has inconsistent size");
    content.assign(in, in + entry.compressed_size);
  } else {
    if (!zip_inflate(in, entry.compressed_size, entry.uncompressed_size, &content))
      return mod_fail(error, "cannot inflate ZIP entry: " + entry.name);
  }
  // Covers stored and inflated content alike, and compares with the central directory's value.
  if (util_crc32(content.data(), content.size()) != entry.crc32)
    return mod_fail(error, "ZIP entry checksum failed: " + entry.name);
  *out = std::move(content);
  return true;
}

// Inflates to exactly out_size bytes; a shorter or longer stream fails. *out is cleared first, so
// it is empty after a failure.
bool zip_inflate(const std::uint8_t* in, std::size_t in_size, std::size_t out_size, std::vector<std::uint8_t>* out) {
  out->clear();
  z_stream z{};
  // Negative window bits select raw deflate data, which is how ZIP stores it, without a zlib
  // header or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  std::uint8_t none = 0;
  // Empty input may come with a null pointer, so zlib gets the address of a local byte, which
  // avail_in = 0 keeps unread.
  z.next_in = const_cast<Bytef*>(in_size > 0 ? in : &none);
  z.avail_in = uInt(in_size);
  // The buffer grows with what the stream really produces: a header may
  // claim any size, the data decides how much memory is taken.
  constexpr std::size_t k_first = 64 * 1024;
  std::vector<std::uint8_t> buffer(std::min(out_size, k_first));
  std::size_t produced = 0;
  bool ok = false;
  for (;;) {
    if (produced == buffer.size()) {
      // An output size of 0 arrives here in the first round, with an empty buffer.
      if (buffer.size() == out_size) {
        // Full at the declared size: the stream must end without writing
        // another byte.
        std::uint8_t extra = 0;
        z.next_out = &extra;
        z.avail_out = 1;
        const int r = inflate(&z, Z_NO_FLUSH);
        // inflate can fill the output before it has read the end-of-stream mark, so a full buffer
        // does not yet prove the end. If the spare byte gets used, the stream is longer than
        // declared.
        ok = r == Z_STREAM_END && z.avail_out == 1;
        break;
      }
      // Doubles up to the declared size: 200 KiB is reached in steps of 64, 128 and 200 KiB.
      buffer.resize(std::min(out_size, std::max(buffer.size() * 2, k_first)));
    }
    // Set anew in each round, since the resize may have moved the buffer.
    z.next_out = buffer.data() + produced;
    z.avail_out = uInt(buffer.size() - produced);
    const int r = inflate(&z, Z_NO_FLUSH);
    produced = buffer.size() - z.avail_out;
    if (r == Z_STREAM_END) {
      // A stream that ends early is refused here, although zlib itself found it complete.
      ok = produced == out_size;
      break;
    }
    // Z_BUF_ERROR: no progress is possible (input used up, or output full
    // with more to come); anything else is a malformed stream.
    if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_out == 0)) break;
  }
  // Every way out of the loop is a break, so the zlib state is released on success and failure
  // alike.
  inflateEnd(&z);
  if (!ok) return false;
  buffer.resize(produced);
  *out = std::move(buffer);
  return true;
}

}  // namespace TarnwickV4
