// MDEC decoder: commands and status, block decoding, the IDCT and colour
// conversion against their definitions, output reads, the DMA input rules
// and the save block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/clock.h"
#include "devices/mdec.h"

namespace {

constexpr u32 DATA = 0x1F801820u;
constexpr u32 CTRL = 0x1F801824u;
constexpr u32 DECODE_24 = 0x30000000u;
constexpr u32 DECODE_15 = 0x38000000u;
constexpr u32 DECODE_8 = 0x28000000u;
constexpr u32 DECODE_4 = 0x20000000u;
// How the samples of a block of scale 0 (the top six bits of its first
// halfword clear, as in most blocks built here) come out: truncated.
constexpr mdec_rounding SCALE_0 = mdec_rounding::truncate;

struct Mdec : ::testing::Test {
  void SetUp() override {
    clock_cycles = 0;
    mdec_init();
  }
  void TearDown() override { clock_cycles = 0; }
  static void put(u32 w) { mdec_write_reg(DATA, w); }
  static u32 status() { return mdec_read_reg(CTRL); }
  // Halfwords as data-port words (an odd count ends with 0xFE00).
  static std::vector<u32> words(std::vector<u16> hw) {
    if (hw.size() % 2) hw.push_back(0xFE00);
    std::vector<u32> w;
    for (size_t i = 0; i < hw.size(); i += 2) w.push_back(hw[i] | static_cast<u32>(hw[i + 1]) << 16);
    return w;
  }
  static void decode(u32 cmd, const std::vector<u16>& hw) {
    const std::vector<u32> w = words(hw);
    put(cmd | static_cast<u32>(w.size()));
    for (u32 v : w) put(v);
  }
  static std::vector<u8> read_all() {
    std::vector<u8> out;
    while (mdec_dma_out_ready()) {
      const u32 w = mdec_read_output_word();
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<u8>(w >> (8 * i)));
    }
    return out;
  }
  // A scale table whose first basis row is the DCT's (0x5A82 uploaded,
  // 2896 kept) and the rest 0: a block with only a DC comes out flat.
  static void flat_scale() {
    put(0x60000000u);
    for (u32 j = 0; j < 64; j += 2) put(j < 8 ? 0x5A825A82u : 0);
  }
  // The flat sample of a DC-only block with coefficient dc, by the plain
  // IDCT; a block of scale 0 (the first halfword's top six bits 0)
  // truncates its samples, a block with a scale rounds them.
  static int flat_sample(int dc, mdec_rounding rounding) {
    i16 b[64] = {};
    b[0] = static_cast<i16>(dc);
    mdec_idct_reference(b, mdec.scale_table, rounding);
    for (int i = 1; i < 64; ++i) EXPECT_EQ(b[i], b[0]);
    return b[0];
  }
};

TEST_F(Mdec, InitialStateAndStatusWord) {
  EXPECT_EQ(mdec.output_depth, 3u);
  EXPECT_EQ(mdec.current_block, 4u);
  for (u32 i = 0; i < 64; ++i) {
    EXPECT_EQ(mdec.quant_luma[i], 1u);
    EXPECT_EQ(mdec.quant_chroma[i], 1u);
    EXPECT_EQ(mdec.scale_table[i], 0);
  }
  EXPECT_EQ(mdec_last_decode_cycle, MDEC_NO_DECODE);
  // Idle: no parameters missing, block 4, depth 3, no output waiting.
  EXPECT_EQ(status(), 0x80040000u | 3u << 25 | 0xFFFFu);
  EXPECT_EQ(mdec.last_status, status());
  mdec_write_reg(CTRL, 0x60000000u);
  EXPECT_EQ(status() & (1u << 28), 1u << 28);  // input accepted and requested
  EXPECT_EQ(status() & (1u << 27), 0u);
}

TEST_F(Mdec, StatusCountsMissingParameterWords) {
  put(0x30000003u);  // three parameter words
  EXPECT_EQ(status() & 0xFFFFu, 2u);
  EXPECT_TRUE(status() & (1u << 29));
  put(0xFE00FE00u);
  put(0xFE00FE00u);
  EXPECT_EQ(status() & 0xFFFFu, 0u);  // one word missing
  put(0xFE00FE00u);
  EXPECT_EQ(status() & 0xFFFFu, 0xFFFFu);
  EXPECT_FALSE(status() & (1u << 29));
}

TEST_F(Mdec, CommandsThatEndAtOnce) {
  for (u32 cmd : {0x30000000u, 0x00000000u, 0x80000000u, 0xE0000005u}) {
    put(cmd);
    EXPECT_FALSE(status() & (1u << 29)) << std::hex << cmd;
    EXPECT_EQ(mdec.busy, 0u);
  }
  EXPECT_EQ(mdec_decode_count(), 0u);
  EXPECT_EQ(mdec.decode_blocks, 0u);
  // The command word's output fields are taken even so.
  put(0x1E000000u);  // bits 25-28 set, command 0
  EXPECT_EQ(mdec.output_depth, 3u);
  EXPECT_EQ(mdec.output_signed, 1u);
  EXPECT_EQ(mdec.output_bit15, 1u);
  EXPECT_EQ((status() >> 23) & 0xFu, 0xFu);
}

TEST_F(Mdec, QuantisationTables) {
  // Bit 0 clear: 64 luminance bytes, copied to the chrominance table.
  put(0x40000000u);
  for (u32 i = 0; i < 16; ++i) put(0x04030201u + 0x04040404u * i);
  EXPECT_EQ(mdec.busy, 0u);
  for (u32 i = 0; i < 64; ++i) {
    EXPECT_EQ(mdec.quant_luma[i], i + 1);
    EXPECT_EQ(mdec.quant_chroma[i], i + 1);
  }
  // Bit 0 set: 64 + 64 bytes.
  put(0x40000001u);
  for (u32 i = 0; i < 32; ++i) put(i < 16 ? 0x05050505u : 0x09090909u);
  EXPECT_EQ(mdec.quant_luma[63], 5u);
  EXPECT_EQ(mdec.quant_chroma[0], 9u);
}

TEST_F(Mdec, ScaleTableIsTransposedAndShifted) {
  put(0x60000000u);
  for (u32 j = 0; j < 64; j += 2) {
    const u32 lo = static_cast<u16>(static_cast<i16>((j - 32) * 8 - 1));
    const u32 hi = static_cast<u16>(static_cast<i16>((j + 1 - 32) * 8 - 1));
    put(lo | hi << 16);
  }
  for (u32 j = 0; j < 64; ++j)
    EXPECT_EQ(mdec.scale_table[(j % 8) * 8 + j / 8], ((static_cast<int>(j) - 32) * 8 - 1) >> 3) << j;
}

TEST_F(Mdec, ColourConversionTable) {
  struct row {
    int y, cb, cr, r, g, b;
  };
  const row rows[] = {
      {0, 0, 0, 0, 0, 0},
      {127, 0, 127, -128, 36, 127},      // R: 127 + 178 = 305 wraps to -207: -128
      {-128, 0, -128, 127, -36, -128},   // R: -128 - 179 = -307 wraps to 205: 127
      {100, -128, 0, 100, 127, -127},    // G 144 clamps; B 100 - 227
      {-50, 60, -60, -128, -28, 56},     // R -134 clamps without a wrap
      {127, 127, 127, -128, -8, -128},
      {-128, -128, -128, 127, 8, 127},
      {0, 127, -128, -128, 48, 127},
      {64, -1, 1, 65, 64, 62},           // Cb's term loses its low 5 bits
  };
  for (const row& r : rows) {
    int R, G, B;
    mdec_yuv_reference(r.y, r.cb, r.cr, &R, &G, &B);
    EXPECT_EQ(R, r.r) << r.y << " " << r.cb << " " << r.cr;
    EXPECT_EQ(G, r.g) << r.y << " " << r.cb << " " << r.cr;
    EXPECT_EQ(B, r.b) << r.y << " " << r.cb << " " << r.cr;
  }
  const int wraps[][2] = {{305, -128}, {200, 127}, {-200, -128}, {-307, 127}, {511, -1}, {256, -128}};
  for (const auto& w : wraps) EXPECT_EQ(mdec_clamp9(w[0]), w[1]) << w[0];
}

TEST_F(Mdec, FastIdctEqualsDefinition) {
  std::mt19937 rng(1234);
  for (int n = 0; n < 3000; ++n) {
    i16 m[64], fast[64], slow[64];
    for (i16& v : m) v = static_cast<i16>(static_cast<int>(rng() % 8192) - 4096);
    const int kind = n % 4;
    for (int i = 0; i < 64; ++i) {
      int v = static_cast<int>(rng() % 32768) - 16384;
      if (kind == 0) v = i == 0 ? v : 0;                  // DC only
      if (kind == 1 && (i / 8) % 2) v = 0;               // zero rows
      if (kind == 2 && rng() % 8) v = 0;                 // sparse
      fast[i] = slow[i] = static_cast<i16>(v);
    }
    // Alternate blocks round and truncate in the second pass.
    const mdec_rounding rounding = (n / 4) % 2 ? mdec_rounding::truncate : mdec_rounding::nearest;
    mdec_idct(fast, m, rounding);
    mdec_idct_reference(slow, m, rounding);
    ASSERT_EQ(std::memcmp(fast, slow, sizeof fast), 0) << "block " << n;
    for (i16 v : fast) ASSERT_TRUE(v >= -128 && v <= 127);
  }
}

TEST_F(Mdec, StreamRunningOutAfterSecondCbStopsAtY1) {
  // Eight blocks of a DC and an end: a whole macroblock, then Cr and Cb.
  std::vector<u16> hw;
  for (int b = 0; b < 8; ++b) {
    hw.push_back(static_cast<u16>((1 << 10) | (b * 3)));
    hw.push_back(0xFE00);
  }
  decode(DECODE_24, hw);
  EXPECT_EQ(mdec_decode_count(), 1u);
  EXPECT_EQ(mdec.decode_stop_reason, 4u);
  EXPECT_EQ(mdec.decode_macroblocks, 1u);
  EXPECT_EQ(mdec.decode_blocks, 8u);
  EXPECT_EQ(mdec.decode_input_pos, 16u);
  EXPECT_EQ(mdec.output_size, 768u);
  EXPECT_NE(mdec_last_decode_cycle, MDEC_NO_DECODE);
  // A whole stream ends with reason 1.
  hw.resize(12);
  decode(DECODE_15, hw);
  EXPECT_EQ(mdec.decode_stop_reason, 1u);
  EXPECT_EQ(mdec.output_size, 512u);
}

TEST_F(Mdec, FifteenBitOutputReadOutInWords) {
  flat_scale();
  std::vector<u16> hw;
  for (int b = 0; b < 6; ++b) {
    hw.push_back(static_cast<u16>(b == 2 ? 40 : 0));
    hw.push_back(0xFE00);
  }
  decode(DECODE_15 | (1u << 25), hw);
  ASSERT_EQ(mdec.output_size, 512u);
  EXPECT_FALSE(status() & (1u << 31));
  EXPECT_TRUE(status() & (1u << 30));
  for (u32 i = 0; i < 128; ++i) {
    const u32 w = mdec_read_output_word();
    EXPECT_TRUE(w & 0x80008000u) << i;  // bit 15 of both pixels
  }
  EXPECT_EQ(mdec.output_size, 0u);
  EXPECT_EQ(mdec.output_pos, 0u);
  EXPECT_TRUE(status() & (1u << 31));
  EXPECT_EQ(mdec.dma_read_underflows, 0u);
  EXPECT_EQ(mdec_read_output_word(), 0u);
  EXPECT_EQ(mdec.dma_read_underflows, 1u);
  EXPECT_EQ(mdec.dma_out_words, 129u);
}

TEST_F(Mdec, MacroblockPixelsFollowTheFormulas) {
  flat_scale();
  // DC-only blocks, v = Cr 8, Cb -16, Y1..Y4 40, 0, -30, 100 (quantisation
  // 1): coefficients v·16 - 8·sign(v).
  const std::vector<u16> hw = {8, 0xFE00, 0x3F0, 0xFE00, 40, 0xFE00, 0, 0xFE00, 0x3E2, 0xFE00, 100, 0xFE00};
  const int cr = flat_sample(8 * 16 - 8, SCALE_0), cb = flat_sample(-16 * 16 + 8, SCALE_0);
  const int ys[4] = {flat_sample(40 * 16 - 8, SCALE_0), 0, flat_sample(-30 * 16 + 8, SCALE_0), flat_sample(100 * 16 - 8, SCALE_0)};
  for (u32 cmd : {DECODE_24, DECODE_24 | (1u << 26), DECODE_15, DECODE_15 | (1u << 26) | (1u << 25)}) {
    decode(cmd, hw);
    const std::vector<u8> out = read_all();
    const bool is15 = ((cmd >> 27) & 3u) == 3, is_signed = (cmd >> 26) & 1u;
    ASSERT_EQ(out.size(), is15 ? 512u : 768u);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        int c[3];
        mdec_yuv_reference(ys[(y / 8) * 2 + x / 8], cb, cr, &c[0], &c[1], &c[2]);
        const int px = y * 16 + x;
        if (!is15) {
          for (int i = 0; i < 3; ++i)
            ASSERT_EQ(out[px * 3 + i], static_cast<u8>(c[i]) ^ (is_signed ? 0 : 0x80)) << x << "," << y;
          continue;
        }
        u32 want = 0;
        for (int i = 0; i < 3; ++i) {
          const u32 u = static_cast<u8>(c[i]) ^ 0x80u;
          want |= std::min(31u, ((u & 0xFCu) + 4) >> 3) << (5 * i);
        }
        if ((cmd >> 25) & 1u) want |= 0x8000u;
        if (is_signed) want ^= 0x4210u;
        ASSERT_EQ(out[px * 2] | out[px * 2 + 1] << 8, static_cast<int>(want)) << x << "," << y;
      }
  }
}

// 8-bit monochrome is a byte a sample; 4-bit packs the nibbles of two
// samples a byte, the first in the low nibble (eight samples a word).
// Orientation of the zigzag order, the scale table and the IDCT, by hand:
// with the DCT basis uploaded in rows of frequency (as encoders supply
// it), zigzag position 1 is the first horizontal frequency (every row the
// same cosine across x) and position 2 the first vertical one (every
// column the same cosine down y). A block whose scale (the top bits of its
// first halfword) is 0 gives its coefficients in row order instead, row
// k / 8 and column k % 8: position 2 is the second horizontal frequency and
// 8 the first vertical one. Samples are the orthonormal IDCT of the
// dequantised coefficient over 16: 792 = ((400 x 1) & ~7) x 2 - 8, and 640
// = 20 x 32 for scale 0.
TEST_F(Mdec, OneAcCoefficientInEachDirection) {
  put(0x60000000u);
  std::vector<u16> basis;
  for (int k = 0; k < 8; ++k)
    for (int n = 0; n < 8; ++n) {
      const double c = k == 0 ? std::sqrt(0.125) : 0.5;
      basis.push_back(static_cast<u16>(std::lround(65536 * c * std::cos((2 * n + 1) * k * M_PI / 16))));
    }
  for (u32 w : words(basis)) put(w);
  struct row {
    const char* what;
    u16 dc, ac;  // the block's first halfword and its one AC halfword
    int fx, fy;  // the frequencies along x and y it must give
    int coef;    // the dequantised coefficient
  } rows[] = {
      {"zigzag 1", 1u << 10, 400, 1, 0, 792},
      {"zigzag 2", 1u << 10, (1u << 10) | 400, 0, 1, 792},
      {"scale 0, row order 1", 0, 20, 1, 0, 640},
      {"scale 0, row order 2", 0, (1u << 10) | 20, 2, 0, 640},
      {"scale 0, row order 8", 0, (7u << 10) | 20, 0, 1, 640},
  };
  const auto c = [](int f) { return f == 0 ? std::sqrt(0.125) : 0.5; };
  for (const row& r : rows) {
    // A zero coefficient after it keeps the block at four halfwords.
    decode(DECODE_8 | (1u << 26), {r.dc, r.ac, 0x0000, 0xFE00});
    const std::vector<u8> out = read_all();
    ASSERT_EQ(out.size(), 64u) << r.what;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const double want = c(r.fx) * c(r.fy) * std::cos((2 * x + 1) * r.fx * M_PI / 16) *
                            std::cos((2 * y + 1) * r.fy * M_PI / 16) * r.coef / 16;
        const int got = static_cast<i8>(out[y * 8 + x]);
        EXPECT_LE(std::abs(got - want), 1.0) << r.what << " x " << x << " y " << y;
        // Exactly equal along the other direction.
        EXPECT_EQ(out[y * 8 + x], r.fy == 0 ? out[x] : out[y * 8]) << r.what;
      }
  }
}

TEST_F(Mdec, MonochromeIsOneBytePerPixelAndFourBitPacksTwo) {
  flat_scale();
  const std::vector<u16> hw = {40, 0xFE00, 0x3F0, 0xFE00};  // two blocks: 40 and -16
  const int first = flat_sample(40 * 16 - 8, SCALE_0), second = flat_sample(-16 * 16 + 8, SCALE_0);
  for (u32 cmd : {DECODE_4, DECODE_8}) {
    const u64 before = mdec_last_decode_cycle;
    clock_cycles = 777;
    decode(cmd, hw);
    EXPECT_EQ(mdec.decode_macroblocks, 2u);
    EXPECT_EQ(mdec.decode_stop_reason, 1u);
    EXPECT_EQ(mdec_last_decode_cycle, before);  // monochrome is not video
    const std::vector<u8> out = read_all();
    const u8 a = static_cast<u8>(first) ^ 0x80, b = static_cast<u8>(second) ^ 0x80;
    if (cmd == DECODE_8) {
      ASSERT_EQ(out.size(), 128u);
      for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(out[i], a);
        EXPECT_EQ(out[64 + i], b);
      }
    } else {
      ASSERT_EQ(out.size(), 64u);
      for (int i = 0; i < 32; ++i) {
        // Blocks of scale 0: the top four bits of each sample.
        EXPECT_EQ(out[i], (a >> 4) * 0x11);
        EXPECT_EQ(out[32 + i], (b >> 4) * 0x11);
      }
    }
  }
  // The nibble order (the first sample low) is checked against the model
  // on real pictures (mdec_model_test.py, depth 0).
  decode(DECODE_8 | (1u << 26), hw);
  EXPECT_EQ(read_all()[0], static_cast<u8>(first));
}

TEST_F(Mdec, DequantisationRules) {
  flat_scale();
  // Q[0] = 0: the DC is v·32.
  put(0x40000000u);
  for (u32 i = 0; i < 16; ++i) put(i == 0 ? 0x02020200u : 0x02020202u);
  decode(DECODE_8 | (1u << 26), {20, 0xFE00});
  EXPECT_EQ(read_all()[0], static_cast<u8>(flat_sample(20 * 32, SCALE_0)));
  // Q[0] = 3: v·Q·16 rounded towards zero by 8.
  put(0x40000000u);
  for (u32 i = 0; i < 16; ++i) put(i == 0 ? 0x02020203u : 0x02020202u);
  decode(DECODE_8 | (1u << 26), {0x3F6, 0xFE00});  // v = -10
  EXPECT_EQ(read_all()[0], static_cast<u8>(flat_sample(-10 * 3 * 16 + 8, SCALE_0)));
  // Clamped to -16384..16383 before the transform.
  decode(DECODE_8 | (1u << 26), {0x1FF, 0xFE00});  // 511·48 - 8 = 24520
  EXPECT_EQ(read_all()[0], static_cast<u8>(flat_sample(16383, SCALE_0)));
  // Leading 0xFE00 halfwords before a DC are skipped.
  decode(DECODE_8 | (1u << 26), {0xFE00, 0xFE00, 20, 0xFE00});
  EXPECT_EQ(mdec.decode_macroblocks, 1u);
  EXPECT_EQ(mdec.decode_blocks, 1u);
  EXPECT_EQ(read_all()[0], static_cast<u8>(flat_sample(20 * 48 - 8, SCALE_0)));
}

// The second rounding pass takes a sum exactly half-way between two levels
// to the lower one. The tables put the ties where the console's figures
// show them: a matrix whose first column is 3008 and whose second is
// 88 8 -16 -64 -64 -16 8 88 (uploaded eight times larger), quantisation 2
// for the DC and 1 for the first AC, scale 16.
TEST_F(Mdec, SecondPassRoundsHalfWaySumsDown) {
  put(0x40000000u);
  for (u32 i = 0; i < 16; ++i) put(i == 0 ? 0x01010102u : 0x01010101u);
  put(0x60000000u);
  const i16 column1[8] = {88, 8, -16, -64, -64, -16, 8, 88};
  std::vector<u16> upload(64, 0);
  for (u32 k = 0; k < 8; ++k) {
    upload[k] = 3008 << 3;
    upload[8 + k] = static_cast<u16>(column1[k] * 8);
  }
  for (u32 w : words(upload)) put(w);
  auto s10 = [](int v) { return static_cast<u16>(v & 0x3FF); };
  struct Case {
    const char* name;
    u32 command;
    std::vector<u16> block;
    std::vector<u8> row;  // every row of the block reads the same
  } cases[] = {
      // A DC-only block half-way between 10 and 11 (signed -117.5).
      {"dc only", DECODE_8, {16 << 10 | s10(-436), 0xFE00}, {10, 10, 10, 10, 10, 10, 10, 10}},
      // The middle two pixels half-way between 8 and 9.
      {"row", DECODE_8, {16 << 10 | s10(-436), 349, 0xFE00}, {13, 11, 10, 8, 8, 10, 11, 13}},
  };
  for (const Case& c : cases) {
    decode(c.command, c.block);
    const std::vector<u8> out = read_all();
    // (A block of three halfwords is padded to a word with 0xFE00, which
    // starts a second block; the first is the one under test.)
    ASSERT_GE(out.size(), c.row.size() * 8) << c.name;
    for (size_t i = 0; i < c.row.size() * 8; ++i) EXPECT_EQ(out[i], c.row[i % c.row.size()]) << c.name << " byte " << i;
  }
  // 4-bit output rounds the 8-bit sample: with DC quantisation 1, a DC-only
  // block half-way between 151 and 152 (signed 23.5) is 151, whose nibble
  // is 9 (152's would be 10).
  put(0x40000000u);
  for (u32 i = 0; i < 16; ++i) put(0x01010101u);
  decode(DECODE_8, {16 << 10 | 175});
  for (u8 b : read_all()) EXPECT_EQ(b, 151u) << "eight bit";
  decode(DECODE_4, {16 << 10 | 175});
  const std::vector<u8> four = read_all();
  ASSERT_EQ(four.size(), 32u);
  for (u8 b : four) EXPECT_EQ(b, 0x99u) << "four bit";
}

// 4-bit output of a block with a quantisation scale: each 8-bit sample v
// (as the 8-bit output gives it) becomes min(15, (v + 8) >> 4), rounded to
// sixteenths; signed output rounds the signed sample s the same way,
// min(7, (s + 8) >> 4), as a 4-bit two's complement number. A block of
// scale 0 keeps the top four bits instead: v >> 4, and s >> 4 signed. Each
// row's sample comes from a flat DC-only block of the row's scale (DC
// quantisation 8: one DC step is about one sample); the row is checked in
// 8-bit output first, then every nibble of the 4-bit block.
TEST_F(Mdec, FourBitOutputRoundsEachSampleToSixteenths) {
  flat_scale();
  put(0x40000000u);
  for (u32 i = 0; i < 16; ++i) put(i == 0 ? 0x01010108u : 0x01010101u);
  const struct {
    u32 scale;
    bool is_signed;
    int sample;  // the 8-bit output byte, as a signed number for signed output
    u8 nibble;
  } rows[] = {
      {1, false, 0, 0},    {1, false, 7, 0},     {1, false, 8, 1},    {1, false, 23, 1},
      {1, false, 24, 2},   {1, false, 119, 7},   {1, false, 120, 8},  {1, false, 127, 8},
      {1, false, 128, 8},  {1, false, 135, 8},   {1, false, 136, 9},  {1, false, 231, 14},
      {1, false, 232, 15}, {1, false, 247, 15},  {1, false, 248, 15}, {1, false, 255, 15},
      {1, true, -128, 8},  {1, true, -121, 8},   {1, true, -120, 9},  {1, true, -9, 15},
      {1, true, -8, 0},    {1, true, 7, 0},      {1, true, 8, 1},     {1, true, 119, 7},
      {1, true, 120, 7},   {1, true, 127, 7},
      {0, false, 0, 0},    {0, false, 8, 0},     {0, false, 15, 0},   {0, false, 16, 1},
      {0, false, 127, 7},  {0, false, 128, 8},   {0, false, 136, 8},  {0, false, 143, 8},
      {0, false, 144, 9},  {0, false, 239, 14},  {0, false, 240, 15}, {0, false, 255, 15},
      {0, true, -128, 8},  {0, true, -113, 8},   {0, true, -112, 9},  {0, true, -1, 15},
      {0, true, 0, 0},     {0, true, 8, 0},      {0, true, 15, 0},    {0, true, 16, 1},
      {0, true, 127, 7},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << "scale " << row.scale << (row.is_signed ? " signed " : " unsigned ")
                                    << row.sample);
    const u32 sign = row.is_signed ? 1u << 26 : 0u;
    const u8 byte = static_cast<u8>(row.sample);
    auto dc = [&](int v) { return static_cast<u16>(row.scale << 10 | (v & 0x3FF)); };
    // The DC whose flat block gives the sample.
    bool have = false;
    int found = 0;
    for (int v = -512; v < 512 && !have; ++v) {
      decode(DECODE_8 | sign, {dc(v)});
      have = read_all()[0] == byte;
      found = v;
    }
    ASSERT_TRUE(have) << "no DC gives the sample";
    decode(DECODE_8 | sign, {dc(found)});
    for (u8 b : read_all()) ASSERT_EQ(b, byte);
    decode(DECODE_4 | sign, {dc(found)});
    const std::vector<u8> four = read_all();
    ASSERT_EQ(four.size(), 32u);
    for (u8 b : four) EXPECT_EQ(b, row.nibble * 0x11u);
  }
}

TEST_F(Mdec, ResetKeepsTablesAndClearsTheRest) {
  put(0x40000000u);
  for (u32 i = 0; i < 16; ++i) put(0x07070707u);
  put(0x30000004u);  // a decode waiting for four words
  put(1);
  mdec_write_reg(CTRL, 0xA0000000u);  // reset, DMA-out enable
  EXPECT_EQ(mdec.busy, 0u);
  EXPECT_EQ(mdec.input_count, 0u);
  EXPECT_EQ(mdec.command, 0u);
  EXPECT_EQ(mdec.output_depth, 3u);
  EXPECT_EQ(mdec.current_block, 4u);
  EXPECT_EQ(mdec.enable_dma_out, 1u);
  EXPECT_EQ(mdec.enable_dma_in, 0u);
  EXPECT_EQ(mdec.quant_luma[5], 7u);
  EXPECT_NE(mdec.param_capacity, 0u);
}

TEST_F(Mdec, DmaInputWaitsForOutputButTheCpuDoesNot) {
  const std::vector<u16> hw = {0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00};
  std::vector<u32> in = {DECODE_15 | 6u};
  for (u32 w : words(hw)) in.push_back(w);
  in.push_back(DECODE_15 | 6u);  // the next command must wait
  EXPECT_TRUE(mdec_dma_in_ready());
  EXPECT_EQ(mdec_dma_in_block(in.data(), static_cast<u32>(in.size())), 7u);
  EXPECT_FALSE(mdec_dma_in_ready());
  EXPECT_TRUE(mdec_dma_out_ready());
  EXPECT_EQ(mdec_dma_in_block(in.data() + 7, 1), 0u);
  // A CPU write is a command even now; the next decode drops the output.
  put(0x40000000u);
  EXPECT_EQ(mdec.busy, 1u);
  EXPECT_EQ(mdec.output_size, 512u);
  mdec_dma_in_done(8);
  EXPECT_EQ(mdec.dma_in_words, 8u);
}

TEST_F(Mdec, DecodeTimeQueries) {
  EXPECT_FALSE(mdec_active_within(1000));
  EXPECT_EQ(mdec_cycles_since_decode(), ~0ull);
  clock_cycles = 1000000;
  decode(DECODE_24, {0, 0xFE00});  // stops at Cb; still a colour decode
  EXPECT_EQ(mdec_last_decode_cycle, 1000000u);
  clock_cycles += 338688 + 169344;
  EXPECT_TRUE(mdec_active_within(1));
  EXPECT_FALSE(mdec_active_within(0));
  EXPECT_EQ(mdec_cycles_since_decode(), 338688u + 169344u);
  clock_cycles = 10;
  EXPECT_FALSE(mdec_active_within(5));
  EXPECT_EQ(mdec_cycles_since_decode(), ~0ull);
  mdec_snapshot s;
  mdec_state_snapshot(&s);
  EXPECT_EQ(s.decode_count, 1u);
  EXPECT_EQ(s.decode_stop_reason, 3u);
  EXPECT_EQ(mdec_trace_count(), 0u);
}

// ---- save block ----

std::vector<u8> save() {
  std::vector<u8> b(mdec_state_size());
  mdec_state_save(b.data());
  return b;
}
void put32(std::vector<u8>& b, u32 off, u32 v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<u8>(v >> (8 * i));
}

TEST_F(Mdec, IdleBlockIs340Bytes) {
  EXPECT_EQ(mdec_state_size(), 340u);
  const std::vector<u8> b = save();
  EXPECT_EQ(b[0], 2u);
  EXPECT_EQ(b[62], 3u);
  EXPECT_EQ(b[63], 4u);
  EXPECT_TRUE(mdec_state_check(b.data(), 340));
  for (int i = 332; i < 340; ++i) EXPECT_EQ(b[i], 0xFFu);  // no decode yet
}

TEST_F(Mdec, SaveAndLoadResumeADecodeBetweenTransfers) {
  flat_scale();
  // Output half read, and a decode collecting its parameters.
  decode(DECODE_24, {40, 0xFE00, 8, 0xFE00, 16, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00});
  for (int i = 0; i < 10; ++i) mdec_read_output_word();
  const std::vector<u8> block = save();
  EXPECT_EQ(block.size(), 340u + 768u);
  std::vector<u8> expect = read_all();
  ASSERT_TRUE(mdec_state_load(block.data(), static_cast<u32>(block.size())));
  EXPECT_EQ(mdec.output_pos, 40u);
  EXPECT_EQ(read_all(), expect);

  put(DECODE_15 | 6u);
  put(0xFE000000u | 40u);
  put(0xFE000000u | 8u);
  const std::vector<u8> mid = save();
  EXPECT_EQ(mid.size(), 340u + 2 * 4);
  put(0xFE000000u);
  put(0xFE000000u);
  put(0xFE000000u);
  put(0xFE000000u);
  const std::vector<u8> want = read_all();
  ASSERT_TRUE(mdec_state_load(mid.data(), static_cast<u32>(mid.size())));
  EXPECT_EQ(mdec.input_count, 4u);
  EXPECT_EQ(save(), mid);
  for (int i = 0; i < 4; ++i) put(0xFE000000u);
  EXPECT_EQ(read_all(), want);
}

// A decode's macroblocks are decoded as their input arrives: a program
// that writes the command's data in pieces and reads in between gets each
// macroblock as soon as its last block is in, through the data port and
// through DMA input, and the pixels equal those of the whole command
// decoded at once. A save between the pieces resumes the same way.
TEST_F(Mdec, MacroblocksDecodeAsTheirInputArrives) {
  flat_scale();
  const std::vector<u16> mb1 = {40, 0xFE00, 8, 0xFE00, 16, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00};
  const std::vector<u16> mb2 = {24, 0xFE00, 0, 0xFE00, 0xFE00, 32, 0xFE00, 0, 0xFE00, 8, 0xFE00, 0xFE00, 0, 0xFE00};
  std::vector<u16> both = mb1;
  both.insert(both.end(), mb2.begin(), mb2.end());
  decode(DECODE_24, both);
  const std::vector<u8> whole = read_all();
  ASSERT_EQ(whole.size(), 2u * 768u);
  const std::vector<u8> first(whole.begin(), whole.begin() + 768), second(whole.begin() + 768, whole.end());
  const std::vector<u32> w = words(both);
  ASSERT_EQ(w.size(), 13u);

  // The data port: six words complete the first macroblock.
  put(DECODE_24 | static_cast<u32>(w.size()));
  for (u32 i = 0; i < 5; ++i) put(w[i]);
  EXPECT_FALSE(mdec_dma_out_ready()) << "the sixth block is not in yet";
  put(w[5]);
  EXPECT_EQ(status() >> 31, 0u) << "output waits";
  EXPECT_TRUE(mdec_dma_in_ready()) << "the rest of the command is still taken";
  EXPECT_EQ(read_all(), first);
  // A padding halfword at the end of what has arrived may be followed by
  // more: the second macroblock waits for its last word.
  for (u32 i = 6; i < 12; ++i) put(w[i]);
  EXPECT_FALSE(mdec_dma_out_ready());
  EXPECT_EQ(mdec.busy, 1u);
  put(w[12]);
  EXPECT_EQ(mdec.busy, 0u);
  EXPECT_EQ(read_all(), second);
  EXPECT_EQ(mdec.decode_macroblocks, 2u);
  EXPECT_EQ(mdec.decode_stop_reason, static_cast<u32>(MDEC_STOP_INPUT_END));
  EXPECT_EQ(mdec_decode_count(), 2u);

  // DMA input in pieces of four words.
  std::vector<u32> in = {DECODE_24 | static_cast<u32>(w.size())};
  in.insert(in.end(), w.begin(), w.end());
  std::vector<u8> got;
  for (u32 at = 0; at < in.size();) {
    const u32 n = std::min<u32>(4, static_cast<u32>(in.size()) - at);
    ASSERT_EQ(mdec_dma_in_block(in.data() + at, n), n) << at;
    at += n;
    const std::vector<u8> part = read_all();
    if (at == 8) {
      EXPECT_EQ(part, first) << "after the first macroblock's words";
    }
    got.insert(got.end(), part.begin(), part.end());
  }
  EXPECT_EQ(got, whole);

  // A save with the first macroblock streamed and partly read.
  put(DECODE_24 | static_cast<u32>(w.size()));
  for (u32 i = 0; i < 7; ++i) put(w[i]);
  for (int i = 0; i < 10; ++i) mdec_read_output_word();
  const std::vector<u8> mid = save();
  auto finish = [&] {
    std::vector<u8> out = read_all();
    for (u32 i = 7; i < w.size(); ++i) put(w[i]);
    const std::vector<u8> rest = read_all();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
  };
  const std::vector<u8> want = finish();
  EXPECT_EQ(want, std::vector<u8>(whole.begin() + 40, whole.end()));
  ASSERT_TRUE(mdec_state_load(mid.data(), static_cast<u32>(mid.size())));
  EXPECT_EQ(finish(), want);
}

TEST_F(Mdec, StreamingStatusLetsAProgramFeedThePaddingAfterReading) {
  // A program's pattern: it writes each word of a decode once status bit
  // 30 (input full) is clear, reads 512 words of what has come out, writes
  // the command's trailing padding and waits for the command to end.
  flat_scale();
  constexpr u32 MACROBLOCKS = 3;  // 24-bit: 576 words of output
  constexpr u32 PADDING = 4;      // words of 0xFE00 pairs
  std::vector<u16> hw;
  for (u32 m = 0; m < MACROBLOCKS; ++m)
    for (u32 b = 0; b < 6; ++b) {
      hw.push_back(static_cast<u16>(8 * (m + b)));
      hw.push_back(0xFE00);
    }
  const std::vector<u32> data = words(hw);
  mdec_write_reg(CTRL, 0);
  put(DECODE_24 | static_cast<u32>(data.size() + PADDING));
  const u32 bits = 7u << 29;
  EXPECT_EQ(status() & bits, 1u << 31 | 1u << 29) << "busy, nothing out";
  EXPECT_EQ((status() >> 16) & 7u, 4u);
  // Each word is one block: the current block follows Cr, Cb, Y1..Y4.
  const u32 next_block[6] = {5, 0, 1, 2, 3, 4};
  for (u32 i = 0; i < data.size(); ++i) {
    ASSERT_FALSE(status() & (1u << 30)) << "input full before word " << i;
    put(data[i]);
    EXPECT_EQ((status() >> 16) & 7u, next_block[i % 6]) << "after word " << i;
    EXPECT_EQ(status() >> 29 & 1u, 1u) << "busy after word " << i;
    EXPECT_EQ(status() >> 31, i % 6 == 5 || i >= 6 ? 0u : 1u) << "output after word " << i;
  }
  u32 read = 0;
  while (read < 512 && !(status() & (1u << 31))) {
    mdec_read_output_word();
    ++read;
  }
  ASSERT_EQ(read, 512u);
  EXPECT_EQ(status() & bits, 1u << 29) << "busy, output waiting, input not full";
  for (u32 i = 0; i < PADDING; ++i) {
    ASSERT_FALSE(status() & (1u << 30)) << "input full before padding word " << i;
    put(0xFE00FE00u);
  }
  // The command has ended: its last word is in and 64 words wait.
  EXPECT_EQ(status() & bits, 1u << 30) << "not busy, last word received";
  EXPECT_EQ(status() & 0xFFFFu, 0xFFFFu);
  while (!(status() & (1u << 31))) {
    mdec_read_output_word();
    ++read;
  }
  EXPECT_EQ(read, MACROBLOCKS * 192);
  EXPECT_EQ(status() & bits, 1u << 31) << "idle";
  EXPECT_EQ((status() >> 16) & 7u, 4u);
  EXPECT_EQ(mdec.dma_read_underflows, 0u);
  EXPECT_EQ(mdec.decode_macroblocks, MACROBLOCKS);
}

TEST_F(Mdec, ElapsedCyclesAcrossALoad) {
  clock_cycles = 9000;
  decode(DECODE_24, {0, 0xFE00});
  clock_cycles = 10000;
  std::vector<u8> b = save();
  clock_cycles = 5000;
  ASSERT_TRUE(mdec_state_load(b.data(), static_cast<u32>(b.size())));
  EXPECT_EQ(mdec_last_decode_cycle, 4000u);
  EXPECT_EQ(mdec_cycles_since_decode(), 1000u);
  // Version 1 with 1000 stored: no decode recorded.
  put32(b, 0, 1);
  ASSERT_TRUE(mdec_state_load(b.data(), static_cast<u32>(b.size())));
  EXPECT_EQ(mdec_last_decode_cycle, MDEC_NO_DECODE);
  // A clock behind the stored value: none either.
  put32(b, 0, 2);
  put32(b, 332, 6000);
  ASSERT_TRUE(mdec_state_load(b.data(), static_cast<u32>(b.size())));
  EXPECT_EQ(mdec_last_decode_cycle, MDEC_NO_DECODE);
}

TEST_F(Mdec, RefusedBlocksChangeNothing) {
  decode(DECODE_15, {0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00, 0, 0xFE00});
  mdec_read_output_word();
  const std::vector<u8> good = save();
  ASSERT_EQ(good.size(), 340u + 512u);
  struct bad_case {
    const char* what;
    u32 offset, value, width;
  };
  const bad_case cases[] = {
      {"version 3", 0, 3, 4},
      {"version 0", 0, 0, 4},
      {"output position beyond the output", 48, 513, 4},
      {"more output than the block holds", 328, 513, 4},
      {"parameters beyond the block", 324, 1, 4},
      {"parameter count over the limit", 324, 0x400001u, 4},
      {"output size over the limit", 328, 0x800001u, 4},
      {"awaited halfwords over the limit", 8, 0x400001u, 4},
      {"depth of three bits", 62, 4, 1},
      {"current block beyond three bits", 63, 8, 1},
      {"busy flag of 2", 64, 2, 1},
      {"DMA-out flag of 2", 67, 2, 1},
      {"scale entry above 4095", 196 + 2 * 9, 0x1000u, 2},
      {"scale entry below -4096", 196 + 2 * 63, 0xEFFFu, 2},
  };
  for (const bad_case& c : cases) {
    std::vector<u8> b = good;
    if (c.width <= 2)
      for (u32 i = 0; i < c.width; ++i) b[c.offset + i] = static_cast<u8>(c.value >> (8 * i));
    else
      put32(b, c.offset, c.value);
    // The check a save-state reader runs before applying anything refuses
    // exactly what the load refuses.
    EXPECT_FALSE(mdec_state_check(b.data(), static_cast<u32>(b.size()))) << c.what;
    EXPECT_FALSE(mdec_state_load(b.data(), static_cast<u32>(b.size()))) << c.what;
    EXPECT_EQ(save(), good) << c.what;
  }
  EXPECT_FALSE(mdec_state_load(good.data(), 339));
  EXPECT_FALSE(mdec_state_load(good.data(), static_cast<u32>(good.size() - 1)));
  EXPECT_FALSE(mdec_state_load(nullptr, 340));
  EXPECT_EQ(save(), good);
}

TEST_F(Mdec, ShortOutputTailReadsInTheLowBytes) {
  std::vector<u8> b = save();
  b.resize(346);
  put32(b, 328, 6);
  for (int i = 0; i < 6; ++i) b[340 + i] = static_cast<u8>(0x11 * (i + 1));
  ASSERT_TRUE(mdec_state_load(b.data(), static_cast<u32>(b.size())));
  EXPECT_EQ(mdec_read_output_word(), 0x44332211u);
  EXPECT_EQ(mdec_read_output_word(), 0x00006655u);
  EXPECT_FALSE(mdec_dma_out_ready());
  EXPECT_EQ(mdec.output_size, 0u);
}

TEST_F(Mdec, LoadedCommandAwaitingMoreThanItsBufferHolds) {
  // A block whose command awaits 1,000 halfwords with 2 received: the
  // buffer grows as the rest arrives.
  std::vector<u8> b = save();
  b.resize(344);
  put32(b, 4, 0x30000000u | 500u);
  put32(b, 8, 1000);
  b[64] = 1;  // busy
  put32(b, 324, 2);
  b[340] = 0;
  b[341] = 0;
  b[342] = 0x00;
  b[343] = 0xFE;
  ASSERT_TRUE(mdec_state_load(b.data(), static_cast<u32>(b.size())));
  EXPECT_EQ(mdec_status() & 0xFFFFu, 498u);
  for (int i = 0; i < 499; ++i) put(0xFE00FE00u);
  EXPECT_EQ(mdec.busy, 0u);
  EXPECT_EQ(mdec.decode_input_end, 1000u);
}

}  // namespace
