/*
 * Computes a reflected CRC-32 eight bytes per step from tables built once on first use, then byte
 * by byte for the tail; util_crc32_update works on the raw state, so a buffer can be fed in
 * pieces, and util_crc32 adds the inversions before and after.
 */
#include <cstring>
#include <mutex>

#include "platform/hash.h"

// Slice-by-8 tables: T0 is the table of the reflected polynomial, Tk[i] =
// (Tk-1[i] >> 8) ^ T0[Tk-1[i] & 0xFF].
static u32 s_tables[8][256];
static std::once_flag s_tables_once;

static void build_tables() {
  for (u32 i = 0; i < 256; ++i) {
    u32 c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    s_tables[0][i] = c;
  }
  for (int t = 1; t < 8; ++t)
    for (u32 i = 0; i < 256; ++i) {
      u32 prev = s_tables[t - 1][i];
      s_tables[t][i] = (prev >> 8) ^ s_tables[0][prev & 0xFF];
    }
}

u32 util_crc32_update(u32 crc, const u8* data, std::size_t length) {
  std::call_once(s_tables_once, build_tables);
  const u32(*t)[256] = s_tables;
  while (length >= 8) {
    u32 lo, hi;
    std::memcpy(&lo, data, 4);
    std::memcpy(&hi, data + 4, 4);
    // The state overlaps only the first four bytes. The oldest byte takes T7 because seven more
    // follow it in the block, the last one T0.
    lo ^= crc;
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    data += 8;
    length -= 8;
  }
  while (length--) crc = (crc >> 8) ^ t[0][(crc ^ *data++) & 0xFF];
  return crc;
}

u32 util_crc32(const void* data, std::size_t length) {
  return ~util_crc32_update(0xFFFFFFFFu, static_cast<const u8*>(data), length);
}
