/*
 * Streams 16-bit VRAM words into XXH3-64 or CRC-32 through a fixed stack buffer. Both hashes carry
 * their state from piece to piece, so cutting the input at CHUNK words or at the end of a VRAM row
 * leaves the result unchanged. Input that fails a function's checks gives 0, which a caller cannot
 * tell from a real hash of 0.
 */
#include "hdtex/hd_hash.h"

// The state lives on the stack: no allocation per hash.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "core/hash.h"

// Words go through a fixed buffer of this many, as little-endian bytes.
constexpr std::size_t CHUNK = 1024;

static void to_bytes(const u16* words, std::size_t n, u8* bytes) {
  for (std::size_t i = 0; i < n; ++i) {
    bytes[2 * i] = static_cast<u8>(words[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<u8>(words[i] >> 8);
  }
}

static void xxh3_feed(XXH3_state_t* state, const u16* words, std::size_t n) {
  u8 bytes[2 * CHUNK];
  while (n > 0) {
    const std::size_t piece = n < CHUNK ? n : CHUNK;
    to_bytes(words, piece, bytes);
    XXH3_64bits_update(state, bytes, 2 * piece);
    words += piece;
    n -= piece;
  }
}

u64 hd_xxh3_u16(const u16* values, std::size_t count) {
  if (count > HD_VRAM_WORDS || (values == nullptr && count != 0)) return 0;
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  if (count != 0) xxh3_feed(&state, values, count);
  return XXH3_64bits_digest(&state);
}

u64 hd_xxh3_vram_rect(const u16* vram, std::size_t vram_words, u16 x, u16 y, u16 w, u16 h) {
  if (vram == nullptr || vram_words < HD_VRAM_WORDS || w == 0 || h == 0) return 0;
  // A rectangle may touch the edge but not pass it: x 1000 with w 24 ends at 1024 and is hashed, w
  // 25 gives 0.
  if (u32{x} + w > 1024 || u32{y} + h > 512) return 0;
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  for (u32 row = y; row < u32{y} + h; ++row) xxh3_feed(&state, vram + row * 1024 + x, w);
  return XXH3_64bits_digest(&state);
}

static u32 crc_feed(u32 crc, const u16* words, std::size_t n) {
  u8 bytes[2 * CHUNK];
  while (n > 0) {
    const std::size_t piece = n < CHUNK ? n : CHUNK;
    to_bytes(words, piece, bytes);
    crc = util_crc32_update(crc, bytes, 2 * piece);
    words += piece;
    n -= piece;
  }
  return crc;
}

u32 hd_crc32_u16(const u16* values, std::size_t n) {
  if (values == nullptr) return 0;
  // The register starts at all ones and is inverted once, after the last piece, so zero words give
  // 0.
  return ~crc_feed(0xFFFFFFFFu, values, n);
}

u32 hd_clut_crc32(const u16* vram, std::size_t vram_words, u32 x, u32 y, u32 depth) {
  if (vram == nullptr || vram_words < HD_VRAM_WORDS) return 0;
  const u32 entries = depth == 0 ? 16 : depth == 1 ? 256 : 0;
  if (entries == 0) return 0;
  u16 row[256];
  const u16* line = vram + (y & 0x1FF) * 1024;
  // With x 1020, entries 0 to 3 come from columns 1020 to 1023 and entry 4 from column 0 of the
  // same row.
  for (u32 i = 0; i < entries; ++i) row[i] = line[(x + i) & 0x3FF];
  return hd_crc32_u16(row, entries);
}
