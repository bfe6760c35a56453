// Reader of CHD ("compressed hunks of data") version 5 files holding CD-ROM
// images, as the chdman tool writes them.
//
// A CHD stores a disc as a run of 2448-byte frames (2352 sector bytes and 96
// subcode bytes) cut into hunks of equal size; each hunk is stored raw,
// compressed by one of up to four codecs named in the header, or as a copy
// of an earlier hunk. A hunk map locates every hunk and carries its CRC-16.
// Track layout lives in tagged metadata entries ("CHT2"/"CHTR").
//
// Only standalone files are read: a file that needs a parent CHD, any other
// version, or an unknown codec is refused at open. Every offset and length
// taken from the file is checked against the file size before use, every
// hunk must decode to exactly the hunk size and match its CRC, and the
// metadata chain is walked once at open with a loop guard.
//
// A chd_file is used by one thread at a time; distinct files are independent.
#pragma once

#include <cstddef>
#include <string>

#include "core/types.h"

// Results of the calls below. The values are part of the contract only by
// name.
enum chd_error : int {
  CHD_ERR_NONE = 0,
  CHD_ERR_FILE_NOT_FOUND,       // the file cannot be opened
  CHD_ERR_READ,                 // a read of the file failed or came short
  CHD_ERR_NOT_CHD,              // no "MComprHD" signature
  CHD_ERR_UNSUPPORTED_VERSION,  // a version other than 5
  CHD_ERR_REQUIRES_PARENT,      // the file depends on a parent CHD
  CHD_ERR_UNSUPPORTED_CODEC,    // a codec tag this reader does not know
  CHD_ERR_INVALID_HEADER,       // a header field out of range
  CHD_ERR_INVALID_MAP,          // the hunk map is malformed or points outside the file
  CHD_ERR_MAP_CRC,              // the hunk map fails its CRC
  CHD_ERR_INVALID_METADATA,     // the metadata chain is malformed or loops
  CHD_ERR_METADATA_NOT_FOUND,   // no metadata entry with that tag and index
  CHD_ERR_HUNK_OUT_OF_RANGE,    // hunk number at or past the hunk count
  CHD_ERR_DECOMPRESSION,        // a hunk did not decode to exactly the hunk size
  CHD_ERR_HUNK_CRC,             // a decoded hunk fails its CRC
  CHD_ERR_INVALID_PARAMETER,    // a null pointer or a zero-sized buffer
};

// Short English description of a result ("hunk map CRC mismatch").
const char* chd_error_text(chd_error err);

// Four ASCII characters as the big-endian tag the file stores.
constexpr u32 chd_make_tag(char a, char b, char c, char d) {
  return (u32(u8(a)) << 24) | (u32(u8(b)) << 16) | (u32(u8(c)) << 8) | u32(u8(d));
}

constexpr u32 k_chd_codec_none = 0;
constexpr u32 k_chd_codec_zlib = chd_make_tag('z', 'l', 'i', 'b');
constexpr u32 k_chd_codec_lzma = chd_make_tag('l', 'z', 'm', 'a');
constexpr u32 k_chd_codec_huff = chd_make_tag('h', 'u', 'f', 'f');
constexpr u32 k_chd_codec_flac = chd_make_tag('f', 'l', 'a', 'c');
constexpr u32 k_chd_codec_zstd = chd_make_tag('z', 's', 't', 'd');
constexpr u32 k_chd_codec_cdzl = chd_make_tag('c', 'd', 'z', 'l');
constexpr u32 k_chd_codec_cdlz = chd_make_tag('c', 'd', 'l', 'z');
constexpr u32 k_chd_codec_cdfl = chd_make_tag('c', 'd', 'f', 'l');
constexpr u32 k_chd_codec_cdzs = chd_make_tag('c', 'd', 'z', 's');

constexpr u32 k_chd_tag_cht2 = chd_make_tag('C', 'H', 'T', '2');
constexpr u32 k_chd_tag_chtr = chd_make_tag('C', 'H', 'T', 'R');
// Tag that matches every metadata entry in chd_get_metadata.
constexpr u32 k_chd_tag_any = 0;

constexpr u32 k_chd_header_bytes = 124;
constexpr u32 k_chd_frame_bytes = 2448;    // one CD frame: sector + subcode
constexpr u32 k_chd_sector_bytes = 2352;
constexpr u32 k_chd_subcode_bytes = 96;
// Largest hunk accepted (a whole number of frames, just under 1 MiB).
constexpr u32 k_chd_max_hunk_bytes = 428 * k_chd_frame_bytes;
// Most frames a file may hold: a full 99-minute disc plus track padding.
constexpr u64 k_chd_max_frames = 99 * 60 * 75 + 4 * 99;

// The header fields, decoded.
struct chd_header {
  u32 version;          // always 5 for an opened file
  u32 codecs[4];        // codec tags of compression slots 0..3, 0 = unused
  u64 logical_bytes;    // size of the decoded data
  u64 map_offset;       // file offset of the hunk map
  u64 meta_offset;      // file offset of the first metadata entry, 0 = none
  u32 hunk_bytes;       // bytes per hunk, a multiple of the unit size
  u32 unit_bytes;       // bytes per unit (one CD frame, 2448)
  u32 hunk_count;       // hunks in the file
  u64 unit_count;       // units (frames) in the file
  u8 raw_sha1[20];      // SHA-1 of the decoded data; all zero = not recorded
  u8 sha1[20];          // SHA-1 of the data and checksummed metadata
  u8 parent_sha1[20];   // all zero: standalone (the only kind opened)
  bool compressed;      // codec slot 0 is in use, so the map is the compressed form
};

struct chd_file;

// Opens a CHD read-only, without a parent. On success *out owns the file;
// on failure *out is null and *message (when given) names the file and the
// reason ("disc.chd: needs a parent CHD, which is not supported").
chd_error chd_open(const std::string& path, chd_file** out, std::string* message);
// The same over a copy of bytes held in memory; `name` stands in for the
// path in messages.
chd_error chd_open_memory(const void* data, std::size_t size, const std::string& name,
                          chd_file** out, std::string* message);
// Releases the file. Null is accepted.
void chd_close(chd_file* chd);

// The header of an open file (never null for an open file).
const chd_header* chd_get_header(const chd_file* chd);

// Copies the data of the index-th metadata entry with `tag` (k_chd_tag_any
// for any tag) into `out`, at most out_bytes of it. The entry's full length,
// tag and flags go to the optional result pointers. Not found:
// CHD_ERR_METADATA_NOT_FOUND.
chd_error chd_get_metadata(chd_file* chd, u32 tag, u32 index, void* out, u32 out_bytes,
                           u32* result_bytes, u32* result_tag, u8* result_flags);

// Decodes hunk `hunk` into `buffer` (hunk_bytes long). On failure the
// buffer's content is unspecified.
chd_error chd_read(chd_file* chd, u32 hunk, void* buffer);

// How a hunk is stored, for tools and tests.
enum chd_hunk_kind : u8 {
  CHD_HUNK_CODEC0 = 0,  // compressed by codec slot 0..3 (kind = slot)
  CHD_HUNK_CODEC1 = 1,
  CHD_HUNK_CODEC2 = 2,
  CHD_HUNK_CODEC3 = 3,
  CHD_HUNK_RAW = 4,     // stored as is
  CHD_HUNK_SELF = 5,    // a copy of an earlier hunk (offset = its number)
  CHD_HUNK_ZERO = 6,    // never written: all zero (uncompressed map slot 0)
};
struct chd_hunk_info {
  chd_hunk_kind kind;
  u64 offset;     // file offset of the stored bytes, or the copied hunk
  u32 length;     // stored bytes (0 for copies and zero hunks)
  u16 crc;        // CRC-16 of the decoded hunk (compressed map only)
  bool has_crc;   // the map records a CRC for this hunk
};
chd_error chd_get_hunk_info(const chd_file* chd, u32 hunk, chd_hunk_info* info);

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial 0xFFFF), as the map uses.
u16 chd_crc16(const void* data, std::size_t length);
