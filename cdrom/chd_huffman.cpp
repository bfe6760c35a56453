// Bit reader and canonical Huffman codes of the CHD format: the map's type
// symbols and the "huff" codec.
#include <cstring>

#include "cdrom/chd_internal.h"

u32 chd_bit_reader::peek(int count) const {
  if (count == 0) return 0;
  u64 byte = position >> 3;
  int bit = int(position & 7);
  u64 window = 0;
  // Five bytes are enough: at most 7 bits precede the field and it has at most 32, so 39 of the 40
  // are needed.
  for (int i = 0; i < 5; ++i) {
    u64 at = byte + u64(i);
    window = (window << 8) | (at < size ? data[at] : 0);
  }
  return u32((window >> (40 - bit - count)) & ((u64(1) << count) - 1));
}

void chd_huffman::reset(int symbol_count, int max_code_bits) {
  symbols = symbol_count;
  max_bits = max_code_bits;
  std::memset(lengths, 0, sizeof lengths);
  table.assign(std::size_t(1) << max_bits, 0);
}

bool chd_huffman::import_tree_rle(chd_bit_reader* bits) {
  // With max_bits 8 the fields are 4 bits wide and can hold up to 15, hence the length check after
  // the loop.
  int width = max_bits >= 16 ? 5 : max_bits >= 8 ? 4 : 3;
  int cur = 0;
  while (cur < symbols) {
    int v = int(bits->read(width));
    // A 1 is the escape. With 4-bit fields, 1 1 is a single length of 1, while 1 5 2 is length 5
    // for five symbols.
    if (v != 1) {
      lengths[cur++] = u8(v);
      continue;
    }
    int x = int(bits->read(width));
    if (x == 1) {
      lengths[cur++] = 1;
      continue;
    }
    int run = int(bits->read(width)) + 3;
    if (cur + run > symbols) return false;
    while (run-- > 0) lengths[cur++] = u8(x);
  }
  if (bits->overflowed()) return false;
  for (int i = 0; i < symbols; ++i)
    if (lengths[i] > max_bits) return false;
  return build();
}

bool chd_huffman::import_tree_huffman(chd_bit_reader* bits) {
  // A small code of 24 symbols (lengths up to 6) describes the big one.
  chd_huffman small;
  small.reset(24, 6);
  // A 7 here exceeds the small code's limit of 6, so build() refuses it.
  small.lengths[0] = u8(bits->read(3));
  // Symbols from 1 up to start - 1 keep length 0: a field of 2 gives start 3 and skips symbols 1
  // and 2.
  int start = int(bits->read(3)) + 1;
  bool ended = false;
  for (int i = 1; i < 24; ++i) {
    if (i < start || ended) continue;
    int v = int(bits->read(3));
    if (v == 7) {
      ended = true;
      continue;
    }
    small.lengths[i] = u8(v);
  }
  if (bits->overflowed() || !small.build()) return false;

  int last = 0;
  int cur = 0;
  while (cur < symbols) {
    int v = small.decode(bits);
    if (v < 0 || bits->overflowed()) return false;
    // Symbol v stands for length v - 1, and 0 repeats the last length.
    if (v != 0) {
      last = v - 1;
      lengths[cur++] = u8(last);
      continue;
    }
    // Runs are 2 to 8 long, or 9 plus an 8-bit extra: fields 7 and 10 give 19. A run past the
    // alphabet is clipped here, unlike in import_tree_rle.
    int count = int(bits->read(3)) + 2;
    if (count == 9) count += int(bits->read(8));
    while (count-- > 0 && cur < symbols) lengths[cur++] = u8(last);
  }
  if (bits->overflowed()) return false;
  for (int i = 0; i < symbols; ++i)
    if (lengths[i] > max_bits) return false;
  return build();
}

bool chd_huffman::build() {
  // Canonical assignment with the long codes taking the small numbers:
  // going from the longest length down, each length starts where the
  // previous (longer) one ended, halved.
  u32 count[33] = {};
  for (int i = 0; i < symbols; ++i) {
    if (lengths[i] > max_bits) return false;
    count[lengths[i]]++;
  }
  u32 first[33] = {};
  u32 c = 0;
  // Lengths {1, 2, 2} give symbols 1 and 2 the codes 00 and 01, and symbol 0 the code 1. An odd
  // sum cannot be halved into whole shorter prefixes.
  for (int len = 32; len >= 1; --len) {
    u32 sum = c + count[len];
    if (len > 1 && (sum & 1)) return false;
    first[len] = c;
    c = sum >> 1;
  }
  std::fill(table.begin(), table.end(), u16(0));
  for (int sym = 0; sym < symbols; ++sym) {
    int len = lengths[sym];
    if (len == 0) continue;
    u32 code = first[len]++;
    // Catches too many codes, such as a third one of length 1, before they index past the table.
    if (code >= (u32(1) << len)) return false;
    int shift = max_bits - len;
    u32 at = code << shift;
    u16 entry = u16((sym << 5) | len);
    // Every index that begins with the code gets the entry, so decode() needs one lookup whatever
    // bits follow.
    for (u32 j = 0; j < (u32(1) << shift); ++j) table[at + j] = entry;
  }
  return true;
}
