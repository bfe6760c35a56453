// XXH3-64 and CRC-32 of VRAM words: byte order, bounds, rectangles against
// the same words copied out, CLUT rows wrapping at column 1023.
#include "hdtex/hd_hash.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/hash.h"

namespace {

// A fixed seed gives the same words on every run, so a failing case can be repeated.
std::vector<u16> random_vram(u32 seed) {
  std::mt19937 rng(seed);
  std::vector<u16> v(HD_VRAM_WORDS);
  for (u16& w : v) w = static_cast<u16>(rng());
  return v;
}

}  // namespace

TEST(HdHash, Xxh3KnownValuesAndByteOrder) {
  // XXH3-64 of the empty input with seed 0.
  EXPECT_EQ(hd_xxh3_u16(nullptr, 0), 0x2D06800538D394C2ull);
  const u16 word = 0x1234;
  const u16 swapped[1] = {0x3412};
  EXPECT_NE(hd_xxh3_u16(&word, 1), hd_xxh3_u16(swapped, 1));
  // The word 0x1234 contributes 0x34 then 0x12: the same as the CRC of
  // those bytes.
  const u8 bytes[2] = {0x34, 0x12};
  EXPECT_EQ(hd_crc32_u16(&word, 1), util_crc32(bytes, 2));
}

TEST(HdHash, Xxh3Bounds) {
  std::vector<u16> big(HD_VRAM_WORDS + 1, 7);
  // The buffer really holds the extra word, so the 0 comes from the count limit and not from
  // missing data.
  EXPECT_EQ(hd_xxh3_u16(big.data(), HD_VRAM_WORDS + 1), 0u);
  EXPECT_NE(hd_xxh3_u16(big.data(), HD_VRAM_WORDS), 0u);
  // Null is refused only with a nonzero count; null with count 0 gives the empty-input hash tested
  // above.
  EXPECT_EQ(hd_xxh3_u16(nullptr, 1), 0u);
  const std::vector<u16> vram = random_vram(1);
  // 1000 + 24 = 1024 ends exactly at the right edge. One more column gives 0, because rectangles
  // do not wrap as CLUT rows do.
  EXPECT_NE(hd_xxh3_vram_rect(vram.data(), vram.size(), 1000, 0, 24, 1), 0u);
  EXPECT_EQ(hd_xxh3_vram_rect(vram.data(), vram.size(), 1000, 0, 25, 1), 0u);
  // 500 + 13 = 513, one row past the 512 of VRAM.
  EXPECT_EQ(hd_xxh3_vram_rect(vram.data(), vram.size(), 0, 500, 1, 13), 0u);
  EXPECT_EQ(hd_xxh3_vram_rect(vram.data(), vram.size(), 0, 0, 0, 1), 0u);
  // The single word at (0, 0) is present, yet a buffer one word short of full VRAM is refused.
  EXPECT_EQ(hd_xxh3_vram_rect(vram.data(), vram.size() - 1, 0, 0, 1, 1), 0u);
  EXPECT_EQ(hd_xxh3_vram_rect(nullptr, vram.size(), 0, 0, 1, 1), 0u);
}

TEST(HdHash, RectEqualsCopiedWords) {
  const std::vector<u16> vram = random_vram(2);
  std::mt19937 rng(3);
  for (int i = 0; i < 50; ++i) {
    const u16 w = static_cast<u16>(1 + rng() % 1024), h = static_cast<u16>(1 + rng() % 512);
    // The modulus keeps x + w within 1024 and y + h within 512, and is never 0: w = 1024 leaves
    // only x = 0.
    const u16 x = static_cast<u16>(rng() % (1025 - w)), y = static_cast<u16>(rng() % (513 - h));
    std::vector<u16> copy;
    for (u32 r = y; r < u32{y} + h; ++r)
      copy.insert(copy.end(), vram.begin() + r * 1024 + x, vram.begin() + r * 1024 + x + w);
    EXPECT_EQ(hd_xxh3_vram_rect(vram.data(), vram.size(), x, y, w, h),
              hd_xxh3_u16(copy.data(), copy.size()))
        << x << "," << y << " " << w << "x" << h;
  }
}

TEST(HdHash, CrcOfWordsAndClutRows) {
  const std::vector<u16> vram = random_vram(4);
  std::vector<u8> bytes;
  // 3000 words run across nearly three VRAM rows, each word low byte first.
  for (u32 i = 0; i < 3000; ++i) {
    bytes.push_back(static_cast<u8>(vram[i]));
    bytes.push_back(static_cast<u8>(vram[i] >> 8));
  }
  EXPECT_EQ(hd_crc32_u16(vram.data(), 3000), util_crc32(bytes.data(), bytes.size()));
  EXPECT_EQ(hd_crc32_u16(nullptr, 5), 0u);
  // 4-bit CLUT at x = 1020 reads columns 1020..1023 then 0..11 of its row.
  const u32 y = 300;
  std::vector<u16> row;
  for (u32 c : {1020u, 1021u, 1022u, 1023u}) row.push_back(vram[y * 1024 + c]);
  for (u32 c = 0; c < 12; ++c) row.push_back(vram[y * 1024 + c]);
  EXPECT_EQ(hd_clut_crc32(vram.data(), vram.size(), 1020, y, 0), hd_crc32_u16(row.data(), 16));
  // Rows wrap at 512: 300 + 512 = 812 reads row 300 again.
  EXPECT_EQ(hd_clut_crc32(vram.data(), vram.size(), 1020, y + 512, 0), hd_crc32_u16(row.data(), 16));
  // Depth 1 covers 256 entries where depth 0 covers 16; depth 2 gives 0.
  EXPECT_EQ(hd_clut_crc32(vram.data(), vram.size(), 0, y, 1),
            hd_crc32_u16(vram.data() + y * 1024, 256));
  EXPECT_EQ(hd_clut_crc32(vram.data(), vram.size(), 0, y, 2), 0u);
  EXPECT_EQ(hd_clut_crc32(vram.data(), vram.size() - 1, 0, y, 0), 0u);
}
