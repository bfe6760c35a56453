// The compressed hunk map: a 16-byte header, then one bit stream holding a
// Huffman tree, the run-length coded hunk types and the per-hunk fields.
//
//   map header   0: u32 stream bytes   4: u48 first stored hunk offset
//               10: u16 CRC of the expanded map
//               12: u8 length bits  13: u8 self bits  14: u8 parent bits
//
// The expanded map (12 bytes per hunk: type, u24 length, u48 offset, u16
// crc) is never stored; its CRC-16 is checked against the header.
#include <string>

#include "cdrom/chd_internal.h"

namespace {

enum : int {
  MAP_CODEC3 = 3,
  MAP_NONE = 4,
  MAP_SELF = 5,
  MAP_PARENT = 6,
  MAP_RLE_SMALL = 7,
  MAP_RLE_LARGE = 8,
  MAP_SELF_0 = 9,
  MAP_SELF_1 = 10,
  MAP_PARENT_SELF = 11,
  MAP_PARENT_0 = 12,
  MAP_PARENT_1 = 13,
};

}  // namespace

chd_error chd_decode_compressed_map(chd_file* chd, std::string* reason) {
  const chd_header& h = chd->header;
  u8 mh[16];
  if (h.map_offset > chd->file_size || chd->file_size - h.map_offset < 16 ||
      !chd_read_at(chd, h.map_offset, mh, 16)) {
    *reason = "the hunk map lies past the end of the file";
    return CHD_ERR_INVALID_MAP;
  }
  u64 stream_bytes = chd_be(mh, 4);
  u64 cur = chd_be(mh + 4, 6);
  u16 map_crc = u16(chd_be(mh + 10, 2));
  int length_bits = mh[12], self_bits = mh[13], parent_bits = mh[14];
  if (stream_bytes > chd->file_size - h.map_offset - 16) {
    *reason = "the hunk map lies past the end of the file";
    return CHD_ERR_INVALID_MAP;
  }
  if (length_bits > 32 || self_bits > 32 || parent_bits > 32) {
    *reason = "the hunk map has a field wider than 32 bits";
    return CHD_ERR_INVALID_MAP;
  }
  std::vector<u8> stream(stream_bytes);
  if (!chd_read_at(chd, h.map_offset + 16, stream.data(), stream_bytes)) {
    *reason = "the hunk map cannot be read";
    return CHD_ERR_READ;
  }

  chd_bit_reader bits(stream.data(), stream_bytes);
  chd_huffman tree;
  tree.reset(16, 8);
  if (!tree.import_tree_rle(&bits)) {
    *reason = "the hunk map's type code is malformed";
    return CHD_ERR_INVALID_MAP;
  }

  // Pass 1: the type symbol of every hunk, runs expanded.
  const u32 count = h.hunk_count;
  std::vector<u8> types(count);
  int last = 0;
  u32 repeat = 0;
  for (u32 hunk = 0; hunk < count; ++hunk) {
    if (repeat > 0) {
      types[hunk] = u8(last);
      --repeat;
      continue;
    }
    int s = tree.decode(&bits);
    if (s < 0) {
      *reason = "the hunk map holds a code of no type";
      return CHD_ERR_INVALID_MAP;
    }
    if (s == MAP_RLE_SMALL) {
      int k = tree.decode(&bits);
      if (k < 0) {
        *reason = "the hunk map holds a code of no type";
        return CHD_ERR_INVALID_MAP;
      }
      types[hunk] = u8(last);
      repeat = 2 + u32(k);
    } else if (s == MAP_RLE_LARGE) {
      int hi = tree.decode(&bits);
      int lo = hi < 0 ? -1 : tree.decode(&bits);
      if (lo < 0) {
        *reason = "the hunk map holds a code of no type";
        return CHD_ERR_INVALID_MAP;
      }
      types[hunk] = u8(last);
      repeat = 18 + 16 * u32(hi) + u32(lo);
    } else {
      types[hunk] = u8(s);
      last = s;
    }
  }
  if (bits.overflowed()) {
    *reason = "the hunk map ends early";
    return CHD_ERR_INVALID_MAP;
  }

  // Pass 2: lengths, offsets and CRCs; the expanded map is hashed as it
  // forms. Stored hunks are packed back to back from the first offset.
  chd->map.assign(count, chd_map_entry{});
  u16 crc = 0xFFFF;
  u64 last_self = 0;
  const u64 file_size = chd->file_size;
  for (u32 hunk = 0; hunk < count; ++hunk) {
    chd_map_entry& e = chd->map[hunk];
    int t = types[hunk];
    u8 expanded_type = u8(t);
    u64 length = 0, offset = 0;
    u16 hunk_crc = 0;
    if (t <= MAP_CODEC3 || t == MAP_NONE) {
      if (t == MAP_NONE) {
        length = h.hunk_bytes;
      } else {
        length = bits.read(length_bits);
        if (h.codecs[t] == k_chd_codec_none) {
          *reason = "a hunk names an unused codec slot";
          return CHD_ERR_INVALID_MAP;
        }
        if (length == 0 || length > h.hunk_bytes) {
          *reason = "a hunk has an impossible stored length";
          return CHD_ERR_INVALID_MAP;
        }
      }
      hunk_crc = u16(bits.read(16));
      offset = cur;
      if (offset < k_chd_header_bytes || offset > file_size || length > file_size - offset) {
        *reason = "hunk " + std::to_string(hunk) + " lies past the end of the file";
        return CHD_ERR_INVALID_MAP;
      }
      cur += length;
      e.kind = u8(t == MAP_NONE ? CHD_HUNK_RAW : t);
      e.offset = offset;
      e.length = u32(length);
      e.crc = hunk_crc;
      e.has_crc = 1;
    } else if (t == MAP_SELF || t == MAP_SELF_0 || t == MAP_SELF_1) {
      if (t == MAP_SELF)
        offset = last_self = bits.read(self_bits);
      else if (t == MAP_SELF_0)
        offset = last_self;
      else
        offset = ++last_self;
      expanded_type = MAP_SELF;
      if (offset >= hunk) {
        *reason = "hunk " + std::to_string(hunk) + " copies a hunk that is not before it";
        return CHD_ERR_INVALID_MAP;
      }
      e.kind = CHD_HUNK_SELF;
      // Point straight at the stored hunk: the target is never a copy.
      const chd_map_entry& target = chd->map[offset];
      e.offset = target.kind == CHD_HUNK_SELF ? target.offset : offset;
    } else if (t == MAP_PARENT || (t >= MAP_PARENT_SELF && t <= MAP_PARENT_1)) {
      *reason = "needs a parent CHD, which is not supported";
      return CHD_ERR_REQUIRES_PARENT;
    } else {
      *reason = "the hunk map holds an unknown hunk type";
      return CHD_ERR_INVALID_MAP;
    }
    if (bits.overflowed()) {
      *reason = "the hunk map ends early";
      return CHD_ERR_INVALID_MAP;
    }
    u8 rec[12] = {expanded_type,
                  u8(length >> 16), u8(length >> 8), u8(length),
                  u8(offset >> 40), u8(offset >> 32), u8(offset >> 24),
                  u8(offset >> 16), u8(offset >> 8), u8(offset),
                  u8(hunk_crc >> 8), u8(hunk_crc)};
    crc = chd_crc16_update(crc, rec, 12);
  }
  if (crc != map_crc) {
    *reason = "the hunk map fails its CRC check";
    return CHD_ERR_MAP_CRC;
  }
  return CHD_ERR_NONE;
}
