// Screen-preset colour tables: the named edge cases, and every entry of
// every preset (sRGB and Display P3, default and set strengths) against
// tests/present/crt_lut_model.py, written from the table's rules alone.
#include "present/crt_lut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Tables must go back through crt_color_lut_free, not delete, so the smart pointer needs its own
// deleter.
struct lut_deleter {
  void operator()(u8* t) const { crt_color_lut_free(t); }
};
using lut_ptr = std::unique_ptr<u8, lut_deleter>;

// The default strength of -1 stands for the preset's own strength, and gamut 0 is sRGB. The caller
// owns the table through the returned pointer.
lut_ptr build(i32 preset, double strength = -1.0, i32 gamut = 0) {
  const crt_lut_params p = {preset, strength, gamut};
  return lut_ptr(crt_build_color_lut(&p));
}

// Runs the Python model and decodes the hexadecimal text it prints. If the process cannot be
// started, the result is empty, and the caller detects that by its size.
std::vector<u8> model_table(i32 preset, double strength, i32 gamut) {
  char cmd[512];
  // Seventeen significant digits carry a double through text without loss, so the model computes
  // with exactly the same strength.
  std::snprintf(cmd, sizeof cmd, "python3 %s/tests/present/crt_lut_model.py %d %.17g %d",
                TW_SOURCE_DIR, preset, strength, gamut);
  std::vector<u8> out;
  FILE* f = popen(cmd, "r");
  if (!f) return out;
  std::string hex;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) hex.append(buf, n);
  pclose(f);
  // Reads two digits per byte. The bound i + 1 leaves out a single character at the end, such as a
  // line feed after the digits.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<u8>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace

TEST(crt_lut, preset_names_are_case_sensitive) {
  // The 77 is no preset's number here, so finding it afterwards shows that a failed lookup leaves
  // the output alone.
  const struct {
    const char* name;
    int ok;
    i32 number;
  } cases[] = {{"raw", 1, 0},  {"crt", 1, 1},       {"composite", 1, 2}, {"trinitron", 1, 3},
               {"CRT", 0, 77}, {"crt ", 0, 77},     {"", 0, 77},         {"pvm", 0, 77}};
  for (const auto& c : cases) {
    i32 n = 77;
    EXPECT_EQ(crt_preset_by_name(c.name, &n), c.ok) << c.name;
    EXPECT_EQ(n, c.number) << c.name;
  }
  i32 n = 77;
  EXPECT_EQ(crt_preset_by_name(nullptr, &n), 0);
  EXPECT_EQ(n, 77);
}

TEST(crt_lut, black_is_the_lift_and_white_a_grey) {
  const struct {
    i32 preset;
    u8 black, white;
  } cases[] = {{1, 13, 246}, {2, 29, 244}, {3, 7, 249}};
  for (const auto& c : cases) {
    lut_ptr t = build(c.preset);
    ASSERT_TRUE(t);
    u8 r, g, b;
    // Colour 0 is black and 0x7FFF has all three five-bit channels at 31, which is white. Equal
    // channels in both results show that the preset adds no tint to them.
    crt_lut_lookup(t.get(), 0, &r, &g, &b);
    EXPECT_EQ(r, c.black);
    EXPECT_EQ(g, c.black);
    EXPECT_EQ(b, c.black);
    crt_lut_lookup(t.get(), 0x7FFF, &r, &g, &b);
    EXPECT_EQ(r, c.white);
    EXPECT_EQ(g, c.white);
    EXPECT_EQ(b, c.white);
    EXPECT_EQ(crt_lut_is_identity(t.get()), 0);
  }
}

TEST(crt_lut, raw_and_no_params_are_the_identity_expansion) {
  lut_ptr raw = build(0);
  lut_ptr none(crt_build_color_lut(nullptr));
  for (u8* t : {raw.get(), none.get()}) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(crt_lut_is_identity(t), 1);
    u8 r, g, b;
    crt_lut_lookup(t, 0x7FFF, &r, &g, &b);
    EXPECT_EQ(r, 255);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 255);
    // Five bits widen to eight by repeating the top bits at the bottom: (v << 3) | (v >> 2). For 1
    // that is 8 | 0 = 8.
    crt_lut_lookup(t, 0x0421, &r, &g, &b);  // 1, 1, 1
    EXPECT_EQ(r, 8 | 0);
    // Red is in the low five bits, green in the next five and blue above them. Three different
    // values reveal swapped channels: 16 gives 132, 8 gives 66 and 28 gives 231.
    crt_lut_lookup(t, 0x10 | (0x08 << 5) | (0x1C << 10), &r, &g, &b);
    EXPECT_EQ(r, (0x10 << 3) | (0x10 >> 2));
    EXPECT_EQ(g, (0x08 << 3) | (0x08 >> 2));
    EXPECT_EQ(b, (0x1C << 3) | (0x1C >> 2));
  }
  // A missing table is not an identity table, although missing parameters do build one.
  EXPECT_EQ(crt_lut_is_identity(nullptr), 0);
}

TEST(crt_lut, bit_15_looks_up_the_low_bits) {
  lut_ptr t = build(1);
  // Only 15 bits carry colour, so setting the top bit must neither change the result nor read
  // beyond the table.
  for (u16 c : {u16(0x0000), u16(0x1234), u16(0x7FFF), u16(0x001F)}) {
    u8 a[3], b[3];
    crt_lut_lookup(t.get(), c, &a[0], &a[1], &a[2]);
    crt_lut_lookup(t.get(), static_cast<u16>(c | 0x8000), &b[0], &b[1], &b[2]);
    EXPECT_EQ(std::memcmp(a, b, 3), 0) << c;
  }
}

TEST(crt_lut, every_entry_matches_the_model) {
  const struct {
    i32 preset;
    double strength;
    i32 gamut;
  } cases[] = {{0, -1, 0}, {1, -1, 0}, {2, -1, 0}, {3, -1, 0},
               {1, 0.6, 0}, {2, 3.0, 0}, {1, -1, 1}, {3, -1, 1}};
  for (const auto& c : cases) {
    lut_ptr t = build(c.preset, c.strength, c.gamut);
    ASSERT_TRUE(t);
    const std::vector<u8> want = model_table(c.preset, c.strength, c.gamut);
    // Stops before the comparison, which would otherwise read past the end of a short or empty
    // model table.
    ASSERT_EQ(want.size(), CRT_LUT_BYTES) << "model did not run";
    // Counts all differences but remembers only the first, because bad++ == 0 holds just once. A
    // wrong table thus gives one message instead of one for each byte.
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < CRT_LUT_BYTES; ++i)
      if (t.get()[i] != want[i] && bad++ == 0) first = i;
    EXPECT_EQ(bad, 0u) << "preset " << c.preset << " strength " << c.strength << " gamut "
                       << c.gamut << " first difference at byte " << first;
  }
}
