// Pieces of the CHD reader shared by its files: the MSB-first bit reader,
// canonical Huffman decoding, the codec decoders and the open file record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cdrom/chd.h"

// Big-endian integer of n bytes (n <= 8).
inline u64 chd_be(const u8* p, int n) {
  u64 v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// Reads bit fields MSB first. Past the end of the buffer it yields zero bits
// and counts them, so callers test overflowed() after each stage.
struct chd_bit_reader {
  const u8* data;
  u64 size;      // bytes
  u64 position;  // bits consumed

  chd_bit_reader(const u8* d, u64 n) : data(d), size(n), position(0) {}
  // The next `count` bits (0..32) without consuming them.
  u32 peek(int count) const;
  u32 read(int count) {
    u32 v = peek(count);
    position += u64(count);
    return v;
  }
  void skip(int count) { position += u64(count); }
  bool overflowed() const { return position > size * 8; }
  // Bytes touched so far, rounded up.
  u64 bytes_used() const { return (position + 7) / 8; }
};

// Canonical Huffman code of up to 256 symbols and 16-bit codes, with a
// direct lookup table indexed by the next max_bits bits.
struct chd_huffman {
  int symbols = 0;
  int max_bits = 0;
  u8 lengths[256] = {};
  std::vector<u16> table;  // (symbol << 5) | length, 0 = no code starts here

  // Sets the alphabet; every length starts at 0.
  void reset(int symbol_count, int max_code_bits);
  // The two tree forms of the format. False on a malformed tree.
  bool import_tree_rle(chd_bit_reader* bits);
  bool import_tree_huffman(chd_bit_reader* bits);
  // Assigns canonical codes to `lengths` and fills the table. False when
  // the lengths over-subscribe the code space or break its parity rule.
  bool build();
  // Decodes one symbol; -1 when the bits match no code.
  int decode(chd_bit_reader* bits) const {
    u16 e = table[bits->peek(max_bits)];
    if (e == 0) return -1;
    bits->skip(e & 31);
    return e >> 5;
  }
};

// Decoder state reused across hunks; each member is created on first use.
struct chd_codec_state;
struct chd_codec_state_deleter {
  void operator()(chd_codec_state* s) const;
};
using chd_codec_state_ptr = std::unique_ptr<chd_codec_state, chd_codec_state_deleter>;
chd_codec_state_ptr chd_codec_state_new();

// True for a codec tag this reader can decode.
bool chd_codec_known(u32 tag);
// Decodes `src` with codec `tag` into exactly `out_bytes` bytes of `out`
// (hunk_bytes for whole hunks). False on any mismatch.
bool chd_codec_decode(chd_codec_state* state, u32 tag, const u8* src, u32 src_bytes, u8* out,
                      u32 out_bytes);

// One hunk of the map.
struct chd_map_entry {
  u64 offset;   // file offset, or the copied hunk for SELF
  u32 length;   // stored bytes
  u16 crc;      // CRC-16 of the decoded hunk
  u8 kind;      // chd_hunk_kind
  u8 has_crc;
};

struct chd_metadata_entry {
  u64 offset;   // file offset of the entry header
  u32 tag;
  u32 length;   // data bytes after the 16-byte entry header
  u8 flags;
};

struct chd_file {
  std::string name;          // path or memory name, for messages
  int fd = -1;               // open file, or -1 for a memory image
  std::vector<u8> memory;    // the image when fd is -1
  u64 file_size = 0;
  chd_header header{};
  std::vector<chd_map_entry> map;
  std::vector<chd_metadata_entry> metadata;
  std::vector<u8> compressed;  // staging buffer for stored hunk bytes
  chd_codec_state_ptr codecs;
};

// CRC-16 register update (start from 0xFFFF, no final step).
u16 chd_crc16_update(u16 crc, const u8* data, std::size_t length);

// Reads `length` bytes at `offset`; false when they are not all in the file.
bool chd_read_at(const chd_file* chd, u64 offset, void* out, u64 length);
// Decodes the compressed map into chd->map; returns an error and sets
// *reason for a message.
chd_error chd_decode_compressed_map(chd_file* chd, std::string* reason);
