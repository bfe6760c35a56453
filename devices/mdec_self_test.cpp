// The start-up self-test of the MDEC's fast paths: the IDCT (zero rows
// skipped, DC-only shortcut, vector sums) and the macroblock colour
// conversion, 24-bit and 15-bit, are held to their plain definitions; any
// difference stops the process before guest code runs.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/mdec.h"

namespace {

struct lcg {
  u32 s;
  u32 next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

[[noreturn]] void fail(const char* what, u32 index) {
  std::fprintf(stderr, "mdec: self-test failed: %s %u differs from its definition\n", what, index);
  std::abort();
}

// 512 blocks: eight with only a DC of 0, 100, ..., 700, then pseudo-random
// ones, sparse to dense, with zero rows and coefficient extremes; each with
// the second pass rounding and truncating.
void test_idct_blocks(lcg& g) {
  for (u32 n = 0; n < 512; ++n) {
    i16 coefs[64] = {};
    if (n < 8) {
      coefs[0] = static_cast<i16>(n * 100);
    } else {
      const u32 density = g.next() % 64;
      for (u32 i = 0; i < 64; ++i)
        if (g.next() % 64 <= density) coefs[i] = static_cast<i16>(static_cast<int>(g.next() % 32768) - 16384);
    }
    // Each block both ways: rounded (a block with a scale) and truncated
    // (a block of scale 0).
    for (mdec_rounding rounding : {mdec_rounding::nearest, mdec_rounding::truncate}) {
      alignas(16) i16 fast[64];
      i16 slow[64];
      std::memcpy(fast, coefs, sizeof fast);
      std::memcpy(slow, coefs, sizeof slow);
      mdec_idct(fast, mdec.scale_table, rounding);
      mdec_idct_reference(slow, mdec.scale_table, rounding);
      if (std::memcmp(fast, slow, sizeof slow) != 0) fail("IDCT block", n);
    }
  }
}

void test_idct() {
  lcg g{0xC0FFEEu};
  // Multiples of 256 between -1024 and 1024, in no simple pattern.
  for (u32 i = 0; i < 64; ++i)
    mdec.scale_table[i] = static_cast<i16>((static_cast<int>((i * 7 + i / 8 * 3) % 9) - 4) * 256);
  test_idct_blocks(g);
  // The pattern's sums seldom leave nine bits in the second pass; a matrix
  // of the full range (an uploaded halfword >> 3) makes the wrap common.
  for (i16& v : mdec.scale_table) v = static_cast<i16>(static_cast<int>(g.next() % 8192) - 4096);
  test_idct_blocks(g);
}

void test_colour() {
  std::memset(mdec.scale_table, 0, sizeof mdec.scale_table);
  lcg g{0xBADC0DEEu};
  alignas(16) i16 blocks[6 * 64];
  u8 out[768], out15[512];
  // 256 rows unsigned and 64 rows signed: 16 macroblocks and 4 macroblocks
  // of 16 rows each.
  for (u32 mb = 0; mb < 20; ++mb) {
    const bool is_signed = mb >= 16;
    for (i16& v : blocks) v = static_cast<i16>(static_cast<int>(g.next() % 256) - 128);
    mdec_macroblock_24(blocks, out, is_signed);
    mdec_macroblock_15(blocks, out15, is_signed, (mb & 1) != 0);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int yb = 2 + (y / 8) * 2 + x / 8;
        const int c = (y / 2) * 8 + x / 2;
        int r, gg, b;
        mdec_yuv_reference(blocks[yb * 64 + (y % 8) * 8 + x % 8], blocks[64 + c], blocks[c], &r, &gg, &b);
        const u8 flip = is_signed ? 0 : 0x80;
        const u8* p = out + (y * 16 + x) * 3;
        if (p[0] != (static_cast<u8>(r) ^ flip) || p[1] != (static_cast<u8>(gg) ^ flip) ||
            p[2] != (static_cast<u8>(b) ^ flip))
          fail("colour row", mb * 16 + y);
        u32 want = 0;
        const int comp[3] = {r, gg, b};
        for (int i = 0; i < 3; ++i) {
          const u32 u = static_cast<u8>(comp[i]) ^ 0x80u;
          const u32 c5 = ((u & 0xFCu) + 4) >> 3;
          want |= (c5 > 31 ? 31 : c5) << (5 * i);
        }
        if (mb & 1) want |= 0x8000u;
        if (is_signed) want ^= 0x4210u;
        const u8* q = out15 + (y * 16 + x) * 2;
        if ((q[0] | q[1] << 8) != static_cast<int>(want)) fail("15-bit colour row", mb * 16 + y);
      }
  }
}

}  // namespace

void mdec_self_test() {
  test_idct();
  test_colour();
}
