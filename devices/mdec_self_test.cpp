// The start-up self-test of the MDEC's fast paths: the IDCT (zero rows
// skipped, DC-only shortcut, vector sums) and the macroblock colour
// conversion are held to their plain definitions; any difference stops the
// process before guest code runs.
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

void test_idct() {
  // Multiples of 256 between -1024 and 1024, in no simple pattern.
  for (u32 i = 0; i < 64; ++i)
    mdec.scale_table[i] = static_cast<i16>((static_cast<int>((i * 7 + i / 8 * 3) % 9) - 4) * 256);
  lcg g{0xC0FFEEu};
  for (u32 n = 0; n < 512; ++n) {
    alignas(16) i16 fast[64] = {};
    i16 slow[64];
    if (n < 8) {
      fast[0] = static_cast<i16>(n * 100);
    } else {
      // Sparse and dense blocks alike, including zero rows and the
      // coefficient extremes.
      const u32 density = g.next() % 64;
      for (u32 i = 0; i < 64; ++i)
        if (g.next() % 64 <= density) fast[i] = static_cast<i16>(static_cast<int>(g.next() % 32768) - 16384);
    }
    std::memcpy(slow, fast, sizeof slow);
    mdec_idct(fast, mdec.scale_table);
    mdec_idct_reference(slow, mdec.scale_table);
    if (std::memcmp(fast, slow, sizeof slow) != 0) fail("IDCT block", n);
  }
}

void test_colour() {
  std::memset(mdec.scale_table, 0, sizeof mdec.scale_table);
  lcg g{0xBADC0DEEu};
  alignas(16) i16 blocks[6 * 64];
  u8 out[768];
  // 256 rows unsigned and 64 rows signed: 16 macroblocks and 4 macroblocks
  // of 16 rows each.
  for (u32 mb = 0; mb < 20; ++mb) {
    const bool is_signed = mb >= 16;
    for (i16& v : blocks) v = static_cast<i16>(static_cast<int>(g.next() % 256) - 128);
    mdec_macroblock_24(blocks, out, is_signed);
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
      }
  }
}

}  // namespace

void mdec_self_test() {
  test_idct();
  test_colour();
}
