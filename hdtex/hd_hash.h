// Hashes of VRAM words for texture packs: XXH3-64 (seed 0, default secret)
// of 16-bit words for config.yaml-kind names, and the CRC-32 of 16-bit words
// and of one CLUT row for Hashes.ini-kind names. Words are always taken low
// byte first, whatever the host's byte order.
#pragma once

#include <cstddef>

#include "core/types.h"

// Words of the whole VRAM image (1024 x 512).
constexpr std::size_t HD_VRAM_WORDS = 0x80000;

// XXH3-64 of count words; 0 when count exceeds HD_VRAM_WORDS or values is
// null with a count. A count of 0 hashes the empty input.
u64 hd_xxh3_u16(const u16* values, std::size_t count);
// XXH3-64 of the rectangle's words, rows top to bottom; equals hd_xxh3_u16 of
// the same words copied row by row. 0 when the image holds fewer than
// HD_VRAM_WORDS words, w or h is 0, or the rectangle passes the right or
// bottom edge (it never wraps).
u64 hd_xxh3_vram_rect(const u16* vram, std::size_t vram_words, u16 x, u16 y, u16 w, u16 h);

// Standard CRC-32 of n words (the core's util_crc32 over their bytes); 0
// without values.
u32 hd_crc32_u16(const u16* values, std::size_t n);
// CRC-32 of one CLUT row: 16 entries for depth 0, 256 for depth 1, read from
// row y & 0x1FF at columns (x + i) & 0x3FF (wrapping at column 1023). 0 for
// other depths or an image of fewer than HD_VRAM_WORDS words.
u32 hd_clut_crc32(const u16* vram, std::size_t vram_words, u32 x, u32 y, u32 depth);
