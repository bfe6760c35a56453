// Opening a CHD v5 file: header, hunk map, metadata chain; hunk reads.
//
// Header (124 bytes, big-endian):
//    0 "MComprHD"   8 u32 header length (124)   12 u32 version (5)
//   16 u32 codec[4] 32 u64 logical bytes        40 u64 map offset
//   48 u64 metadata offset                      56 u32 hunk bytes
//   60 u32 unit bytes                           64 raw SHA-1 (20)
//   84 SHA-1 (20)   104 parent SHA-1 (20, all zero for a standalone file)
//
// Metadata entry: u32 tag, u8 flags, u24 data length, u64 next entry
// offset (0 ends the chain), then the data.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "cdrom/chd_internal.h"
#include "platform/file_read.h"

namespace {

// t[k][x]: the CRC register contribution of byte x followed by k zero
// bytes, so that four bytes are folded in with four lookups.
struct crc16_table {
  // t[0][1] is 0x1021, the polynomial itself. Each further row appends one zero byte to the row
  // before, so t[1][1] is 0x2100 ^ t[0][0x10] = 0x3331.
  u16 t[4][256];
  crc16_table() {
    for (int i = 0; i < 256; ++i) {
      u16 c = u16(i << 8);
      for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? u16((c << 1) ^ 0x1021) : u16(c << 1);
      t[0][i] = c;
    }
    for (int k = 1; k < 4; ++k)
      for (int i = 0; i < 256; ++i)
        t[k][i] = u16((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  }
};
// Never written after construction, so files used on different threads can share it.
const crc16_table k_crc16;

// Most metadata entries followed before the chain is taken as corrupt.
constexpr u32 k_max_metadata_entries = 4096;

bool all_zero(const u8* p, int n) {
  for (int i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Makes a tag printable for error messages, high byte first. Bytes outside printable ASCII become
// '?', so a corrupt tag cannot put control characters into the text.
std::string tag_text(u32 tag) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char(tag >> shift);
    s += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return s;
}

// Fills chd->header and checks it field by field; the map and metadata readers rely on the limits
// set here. On failure *reason holds the text that finish_open puts after the file name.
chd_error parse_header(chd_file* chd, std::string* reason) {
  u8 raw[k_chd_header_bytes];
  // Only the signature, length and version are read at first, so a short file that is no CHD, or
  // one of another version, gets that reason and not a complaint about a cut header.
  if (chd->file_size < 16 || !chd_read_at(chd, 0, raw, 16)) {
    *reason = "too short to be a CHD";
    return CHD_ERR_NOT_CHD;
  }
  if (std::memcmp(raw, "MComprHD", 8) != 0) {
    *reason = "not a CHD (no MComprHD signature)";
    return CHD_ERR_NOT_CHD;
  }
  u32 length = u32(chd_be(raw + 8, 4));
  u32 version = u32(chd_be(raw + 12, 4));
  // The version is judged before the length, because other versions have headers of other sizes
  // and would otherwise be reported as damaged.
  if (version != 5) {
    *reason = "CHD version " + std::to_string(version) + " is not supported (only version 5)";
    return CHD_ERR_UNSUPPORTED_VERSION;
  }
  if (length != k_chd_header_bytes) {
    *reason = "the header length is not 124 bytes";
    return CHD_ERR_INVALID_HEADER;
  }
  if (!chd_read_at(chd, 0, raw, k_chd_header_bytes)) {
    *reason = "the header is cut short";
    return CHD_ERR_INVALID_HEADER;
  }
  chd_header& h = chd->header;
  h.version = version;
  for (int i = 0; i < 4; ++i) h.codecs[i] = u32(chd_be(raw + 16 + 4 * i, 4));
  h.logical_bytes = chd_be(raw + 32, 8);
  h.map_offset = chd_be(raw + 40, 8);
  h.meta_offset = chd_be(raw + 48, 8);
  h.hunk_bytes = u32(chd_be(raw + 56, 4));
  h.unit_bytes = u32(chd_be(raw + 60, 4));
  std::memcpy(h.raw_sha1, raw + 64, 20);
  std::memcpy(h.sha1, raw + 84, 20);
  std::memcpy(h.parent_sha1, raw + 104, 20);
  // Slot 0 alone decides which map format finish_open reads.
  h.compressed = h.codecs[0] != k_chd_codec_none;

  if (!all_zero(h.parent_sha1, 20)) {
    *reason = "needs a parent CHD, which is not supported";
    return CHD_ERR_REQUIRES_PARENT;
  }
  for (int i = 0; i < 4; ++i) {
    if (h.codecs[i] != k_chd_codec_none && !chd_codec_known(h.codecs[i])) {
      *reason = "unknown codec '" + tag_text(h.codecs[i]) + "'";
      return CHD_ERR_UNSUPPORTED_CODEC;
    }
  }
  if (h.unit_bytes != k_chd_frame_bytes) {
    *reason = "the unit size is not one CD frame (2448 bytes)";
    return CHD_ERR_INVALID_HEADER;
  }
  if (h.hunk_bytes == 0 || h.hunk_bytes % k_chd_frame_bytes != 0 ||
      h.hunk_bytes > k_chd_max_hunk_bytes) {
    *reason = "the hunk size " + std::to_string(h.hunk_bytes) +
              " is not a whole number of CD frames up to 1 MiB";
    return CHD_ERR_INVALID_HEADER;
  }
  // The frame limit also bounds hunk_count, and with it the memory the map can claim: at one frame
  // per hunk there are at most 445,896 hunks.
  if (h.logical_bytes == 0 || h.logical_bytes % k_chd_frame_bytes != 0 ||
      h.logical_bytes / k_chd_frame_bytes > k_chd_max_frames) {
    *reason = "the data size is not a whole number of frames of a CD";
    return CHD_ERR_INVALID_HEADER;
  }
  h.unit_count = h.logical_bytes / h.unit_bytes;
  // Rounds up, since the last hunk may be only partly used: 20 frames in hunks of 8 are 48,960
  // bytes over 19,584, which gives 3 hunks.
  h.hunk_count = u32((h.logical_bytes + h.hunk_bytes - 1) / h.hunk_bytes);
  return CHD_ERR_NONE;
}

// The uncompressed map is one big-endian u32 per hunk, giving the hunk's file position in units of
// the hunk size. It records no CRC and no length, so every stored hunk, the last included, must be
// present in full.
chd_error read_uncompressed_map(chd_file* chd, std::string* reason) {
  const chd_header& h = chd->header;
  u64 bytes = u64(h.hunk_count) * 4;
  // Comparing against the space left after map_offset, instead of adding the two, keeps a huge
  // offset from wrapping past the check. The first test must come first, or the subtraction would
  // underflow.
  if (h.map_offset > chd->file_size || bytes > chd->file_size - h.map_offset) {
    *reason = "the hunk map lies past the end of the file";
    return CHD_ERR_INVALID_MAP;
  }
  std::vector<u8> raw(bytes);
  if (!chd_read_at(chd, h.map_offset, raw.data(), bytes)) {
    *reason = "the hunk map cannot be read";
    return CHD_ERR_READ;
  }
  chd->map.assign(h.hunk_count, chd_map_entry{});
  for (u32 i = 0; i < h.hunk_count; ++i) {
    u64 slot = chd_be(raw.data() + 4 * u64(i), 4);
    chd_map_entry& e = chd->map[i];
    if (slot == 0) {
      e.kind = CHD_HUNK_ZERO;
      continue;
    }
    // The product is 64-bit: a u32 slot times a hunk size below 1 MiB stays under 2^52. Slot 3
    // with 19,584-byte hunks lies at offset 58,752.
    u64 offset = slot * h.hunk_bytes;
    if (offset > chd->file_size || h.hunk_bytes > chd->file_size - offset) {
      *reason = "hunk " + std::to_string(i) + " lies past the end of the file";
      return CHD_ERR_INVALID_MAP;
    }
    e.kind = CHD_HUNK_RAW;
    e.offset = offset;
    e.length = h.hunk_bytes;
  }
  return CHD_ERR_NONE;
}

// Follows the chain from meta_offset and keeps only each entry's place, tag, flags and length;
// chd_get_metadata reads the data later. An offset of 0 in the header means no metadata and
// succeeds with an empty list.
chd_error read_metadata_chain(chd_file* chd, std::string* reason) {
  std::set<u64> seen;
  u64 at = chd->header.meta_offset;
  while (at != 0) {
    // A revisited offset fails the insert and ends a loop at once. The count limit stops a chain
    // that never repeats but is absurdly long; both give the same reason.
    if (seen.size() >= k_max_metadata_entries || !seen.insert(at).second) {
      *reason = "the metadata chain loops";
      return CHD_ERR_INVALID_METADATA;
    }
    u8 raw[16];
    // An entry may not start inside the file header, and its 16 fixed bytes must fit before they
    // are read. This also makes the subtraction of 16 in the length check below valid.
    if (at < k_chd_header_bytes || at > chd->file_size || chd->file_size - at < 16 ||
        !chd_read_at(chd, at, raw, 16)) {
      *reason = "a metadata entry lies past the end of the file";
      return CHD_ERR_INVALID_METADATA;
    }
    chd_metadata_entry e;
    e.offset = at;
    e.tag = u32(chd_be(raw, 4));
    e.flags = raw[4];
    e.length = u32(chd_be(raw + 5, 3));
    if (e.length > chd->file_size - at - 16) {
      *reason = "a metadata entry lies past the end of the file";
      return CHD_ERR_INVALID_METADATA;
    }
    chd->metadata.push_back(e);
    at = chd_be(raw + 8, 8);
  }
  return CHD_ERR_NONE;
}

// Takes ownership of chd: it either reaches the caller through *out or is closed here. The callers
// have already set *out to null, so a failure leaves it null. The order is fixed, as both map
// readers and the metadata walk need the parsed header.
chd_error finish_open(chd_file* chd, chd_file** out, std::string* message) {
  std::string reason;
  chd_error err = parse_header(chd, &reason);
  if (err == CHD_ERR_NONE)
    err = chd->header.compressed ? chd_decode_compressed_map(chd, &reason)
                                 : read_uncompressed_map(chd, &reason);
  if (err == CHD_ERR_NONE) err = read_metadata_chain(chd, &reason);
  if (err != CHD_ERR_NONE) {
    if (message) *message = chd->name + ": " + reason;
    chd_close(chd);
    return err;
  }
  // Scratch space for one stored hunk, sized to the decoded hunk size; chd_read reads a compressed
  // hunk's stored bytes into it, so a map entry's length must not exceed hunk_bytes.
  chd->compressed.resize(chd->header.hunk_bytes);
  chd->codecs = chd_codec_state_new();
  *out = chd;
  return CHD_ERR_NONE;
}

}  // namespace

// Continues a CRC from an earlier value, so data can be fed in pieces. Starting from 0xFFFF,
// "123456789" gives 0x29B1: two rounds of the four-byte loop, then one byte in the tail loop.
u16 chd_crc16_update(u16 crc, const u8* data, std::size_t length) {
  const auto& t = k_crc16.t;
  std::size_t i = 0;
  for (; i + 4 <= length; i += 4) {
    // The 16-bit register overlaps just the first two bytes of the group. Those are followed by
    // three and two more bytes, hence rows 3 and 2; the last two bytes are looked up unmixed.
    u8 a = u8((crc >> 8) ^ data[i]), b = u8(crc ^ data[i + 1]);
    crc = u16(t[3][a] ^ t[2][b] ^ t[1][data[i + 2]] ^ t[0][data[i + 3]]);
  }
  for (; i < length; ++i) crc = u16((crc << 8) ^ t[0][((crc >> 8) ^ data[i]) & 0xFF]);
  return crc;
}

u16 chd_crc16(const void* data, std::size_t length) {
  return chd_crc16_update(0xFFFF, static_cast<const u8*>(data), length);
}

// Without a default case, compilers can warn when a new enumerator has no text; a value outside
// the enum falls through to the last return. The strings are literals and must not be freed.
const char* chd_error_text(chd_error err) {
  switch (err) {
    case CHD_ERR_NONE: return "no error";
    case CHD_ERR_FILE_NOT_FOUND: return "file cannot be opened";
    case CHD_ERR_READ: return "read error";
    case CHD_ERR_NOT_CHD: return "not a CHD file";
    case CHD_ERR_UNSUPPORTED_VERSION: return "unsupported CHD version";
    case CHD_ERR_REQUIRES_PARENT: return "needs a parent CHD";
    case CHD_ERR_UNSUPPORTED_CODEC: return "unsupported codec";
    case CHD_ERR_INVALID_HEADER: return "invalid header";
    case CHD_ERR_INVALID_MAP: return "invalid hunk map";
    case CHD_ERR_MAP_CRC: return "hunk map CRC mismatch";
    case CHD_ERR_INVALID_METADATA: return "invalid metadata";
    case CHD_ERR_METADATA_NOT_FOUND: return "metadata not found";
    case CHD_ERR_HUNK_OUT_OF_RANGE: return "hunk out of range";
    case CHD_ERR_DECOMPRESSION: return "decompression error";
    case CHD_ERR_HUNK_CRC: return "hunk CRC mismatch";
    case CHD_ERR_INVALID_PARAMETER: return "invalid parameter";
  }
  return "unknown error";
}

// Reads exactly length bytes or fails; every access to the file's contents goes through here,
// whether they come from a descriptor or from memory. On failure part of out may already be
// written.
bool chd_read_at(const chd_file* chd, u64 offset, void* out, u64 length) {
  if (offset > chd->file_size || length > chd->file_size - offset) return false;
  if (chd->fd < 0) {
    // A zero length skips memcpy, whose pointers must be valid even then; chd_get_metadata may
    // pass a null out with no bytes wanted.
    if (length) std::memcpy(out, chd->memory.data() + offset, length);
    return true;
  }
  u8* dst = static_cast<u8*>(out);
  while (length > 0) {
    // pread leaves the descriptor's position alone and may return fewer bytes than asked, so the
    // loop goes on from where it stopped. A result of 0 means the file ended before the size noted
    // at open, and counts as failure.
    ssize_t got = ::pread(chd->fd, dst, length, off_t(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    dst += got;
    offset += u64(got);
    length -= u64(got);
  }
  return true;
}

chd_error chd_open(const std::string& path, chd_file** out, std::string* message) {
  if (!out) return CHD_ERR_INVALID_PARAMETER;
  *out = nullptr;
  struct stat st {};
  file_read_status why = file_read_status::ok;
  int fd = file_open_regular(path, file_links::follow, k_file_any_size, &st, &why);
  // This refusal has a status of its own, so its message does not depend on errno.
  if (fd < 0 && why == file_read_status::not_regular) {
    if (message) *message = path + ": not a regular file";
    return CHD_ERR_FILE_NOT_FOUND;
  }
  if (fd < 0) {
    if (message) *message = path + ": cannot be opened (" + std::strerror(errno) + ")";
    return CHD_ERR_FILE_NOT_FOUND;
  }
  chd_file* chd = new chd_file;
  chd->name = path;
  chd->fd = fd;
  // The size is taken once, and all later bounds checks compare against it.
  chd->file_size = u64(st.st_size);
  return finish_open(chd, out, message);
}

chd_error chd_open_memory(const void* data, std::size_t size, const std::string& name,
                          chd_file** out, std::string* message) {
  // Null data is accepted with size 0; such a file then fails in parse_header as too short.
  if (!out || (!data && size)) return CHD_ERR_INVALID_PARAMETER;
  *out = nullptr;
  chd_file* chd = new chd_file;
  chd->name = name;
  // The bytes are copied, so the caller may release its buffer after the call. fd is left at its
  // default, which must be negative for chd_read_at to choose the memory path.
  chd->memory.assign(static_cast<const u8*>(data), static_cast<const u8*>(data) + size);
  chd->file_size = size;
  return finish_open(chd, out, message);
}

void chd_close(chd_file* chd) {
  if (!chd) return;
  if (chd->fd >= 0) ::close(chd->fd);
  delete chd;
}

const chd_header* chd_get_header(const chd_file* chd) { return chd ? &chd->header : nullptr; }

// Looks through the list gathered at open, in chain order, so only the entry's data is read from
// the file. The result pointers are written on success only.
chd_error chd_get_metadata(chd_file* chd, u32 tag, u32 index, void* out, u32 out_bytes,
                           u32* result_bytes, u32* result_tag, u8* result_flags) {
  if (!chd || (!out && out_bytes)) return CHD_ERR_INVALID_PARAMETER;
  for (const chd_metadata_entry& e : chd->metadata) {
    if (tag != k_chd_tag_any && e.tag != tag) continue;
    // Counts down over matching entries alone: index 2 passes over two matches and takes the
    // third.
    if (index-- != 0) continue;
    u32 n = e.length < out_bytes ? e.length : out_bytes;
    if (!chd_read_at(chd, e.offset + 16, out, n)) return CHD_ERR_READ;
    // Reports the full length even when fewer bytes were copied, so a caller can spot truncation,
    // or ask for the size with a null out and out_bytes 0.
    if (result_bytes) *result_bytes = e.length;
    if (result_tag) *result_tag = e.tag;
    if (result_flags) *result_flags = e.flags;
    return CHD_ERR_NONE;
  }
  return CHD_ERR_METADATA_NOT_FOUND;
}

// Reports the map entry as recorded: a copy shows up as CHD_HUNK_SELF with the source hunk's
// number in offset, where chd_read would follow it.
chd_error chd_get_hunk_info(const chd_file* chd, u32 hunk, chd_hunk_info* info) {
  if (!chd || !info) return CHD_ERR_INVALID_PARAMETER;
  if (hunk >= chd->header.hunk_count) return CHD_ERR_HUNK_OUT_OF_RANGE;
  const chd_map_entry& e = chd->map[hunk];
  info->kind = chd_hunk_kind(e.kind);
  info->offset = e.offset;
  info->length = e.length;
  info->crc = e.crc;
  info->has_crc = e.has_crc != 0;
  return CHD_ERR_NONE;
}

// Finds the hunk's map entry, reads or decodes its bytes into buffer, then checks the CRC if one
// is recorded. It uses the file's scratch buffer and codec state, which is why one chd_file cannot
// serve two threads at once.
chd_error chd_read(chd_file* chd, u32 hunk, void* buffer) {
  if (!chd || !buffer) return CHD_ERR_INVALID_PARAMETER;
  const chd_header& h = chd->header;
  if (hunk >= h.hunk_count) return CHD_ERR_HUNK_OUT_OF_RANGE;
  const chd_map_entry* e = &chd->map[hunk];
  // Copies point at a stored hunk (resolved when the map was read), whose
  // own CRC covers the data.
  if (e->kind == CHD_HUNK_SELF) e = &chd->map[e->offset];
  u8* out = static_cast<u8*>(buffer);
  switch (e->kind) {
    // Nothing is stored for such a hunk, so it returns before the CRC check.
    case CHD_HUNK_ZERO:
      std::memset(out, 0, h.hunk_bytes);
      return CHD_ERR_NONE;
    case CHD_HUNK_RAW:
      if (!chd_read_at(chd, e->offset, out, h.hunk_bytes)) return CHD_ERR_READ;
      break;
    case CHD_HUNK_CODEC0:
    case CHD_HUNK_CODEC1:
    case CHD_HUNK_CODEC2:
    case CHD_HUNK_CODEC3:
      if (!chd_read_at(chd, e->offset, chd->compressed.data(), e->length)) return CHD_ERR_READ;
      // The kinds 0 to 3 equal the codec slot numbers, so kind indexes the header's codec list
      // directly.
      if (!chd_codec_decode(chd->codecs.get(), h.codecs[e->kind], chd->compressed.data(),
                            e->length, out, h.hunk_bytes))
        return CHD_ERR_DECOMPRESSION;
      break;
    default:
      return CHD_ERR_INVALID_MAP;
  }
  // e is the resolved entry by now, so a copied hunk is checked against its source's CRC. Hunks
  // from an uncompressed map have none to compare.
  if (e->has_crc && chd_crc16(out, h.hunk_bytes) != e->crc) return CHD_ERR_HUNK_CRC;
  return CHD_ERR_NONE;
}
