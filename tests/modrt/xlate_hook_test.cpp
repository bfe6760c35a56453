// The translation text hook, the fixed-address passes, the VRAM patches and
// the capture with its "xlate" backend: encodings against a Python model
// (xlate_hook_model.py) on seeded texts, and the hook on strings laid out in
// guest RAM.
#include "modrt/xlate_hook.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/code_valid.h"
#include "gpu/gpu.h"
#include "gpu/renderer.h"
#include "modrt/xlate_capture.h"
#include "tests/modrt/xlate_test_text.h"
#include "tests/support/model_lines.h"
#include "tests/support/env_switch_set.h"

using xlate_test::fields;
using xlate_test::hex_of;

namespace {

std::vector<u8> unhex(const std::string& s) { return s == "-" ? std::vector<u8>{} : xlate_hex_decode(s); }

constexpr u32 k_sp = 0x801FFF00u;
constexpr u32 k_buffer = (k_sp & ~7u) - 0x900u;

class Xlate : public ::testing::Test {
 protected:
  void SetUp() override {
    switch_unsetenv("PSX_XLATE_LE");
    switch_unsetenv("PSX_XLATE_ALLOW_NUL");
    xlate_hook_test_reset();
    std::memset(bus_ram_base(), 0, 0x200000);
    st_.xlate_apply = true;
  }
  void TearDown() override {
    switch_unsetenv("PSX_XLATE_LE");
    switch_unsetenv("PSX_XLATE_ALLOW_NUL");
    xlate_hook_test_reset();
  }
  static void put(u32 addr, const std::vector<u8>& b) {
    for (std::size_t i = 0; i < b.size(); ++i) bus_ram_base()[(addr + i) & 0x1FFFFF] = b[i];
  }
  static void put(u32 addr, const char* s) { put(addr, std::vector<u8>(s, s + std::strlen(s) + 1)); }
  static std::vector<u8> get(u32 addr, std::size_t n) {
    std::vector<u8> b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = bus_ram_base()[(addr + i) & 0x1FFFFF];
    return b;
  }
  void entry(const std::vector<u8>& src, const std::string& text, u32 term = XLATE_TERM_NUL) {
    st_.entries[xlate_text_hash(src.data(), src.size())] = {text, term};
  }
  void entry(const char* src, const std::string& text, u32 term = XLATE_TERM_NUL) {
    entry(std::vector<u8>(src, src + std::strlen(src)), text, term);
  }
  // One function entry with these argument registers; the registers after.
  std::vector<u32> call(std::vector<u32> a, u32 sp = k_sp) {
    a.resize(4, 0);
    xlate_hook_args(st_, a.data(), sp, 0x80012344u, 0x80013000u);
    return a;
  }
  xlate_state st_;
};

TEST(XlateEncode, GlyphCodes) {
  struct row { u32 c; u16 code; } rows[] = {
      {'0', 0x824F}, {'9', 0x8258}, {'A', 0x8260}, {'Z', 0x8279}, {'a', 0x8281}, {'z', 0x829A},
      {'!', 0x8149}, {'/', 0x815E}, {':', 0x8146}, {'_', 0x8151}, {' ', 0x8140}, {'#', 0x8140},
      {'~', 0x8140}, {'\\', 0x8140}, {0x0A, 0x8140}};
  for (const row& r : rows) EXPECT_EQ(xlate_glyph_code(r.c), r.code) << r.c;
}

TEST_F(Xlate, EncodingsAndCaptureTestAgreeWithModel) {
  const auto lines =
      tw_test::python_model_lines(std::string(TW_SOURCE_DIR) + "/tests/modrt/xlate_hook_model.py 871 300");
  int seen[4] = {0, 0, 0, 0};
  for (const std::string& line : lines) {
    const auto f = fields(line);
    ASSERT_GE(f.size(), 3u) << line;
    const std::vector<u8> tb = unhex(f[1]);
    const std::string text(tb.begin(), tb.end());
    if (f[0] == "E") {
      ASSERT_EQ(f.size(), 5u);
      EXPECT_EQ(hex_of(xlate_encode_replacement(text, std::stoul(f[2]), f[3] == "1")), f[4]) << line;
      ++seen[0];
    } else if (f[0] == "G") {
      // A glyph label over a source of one byte at its address.
      const u32 width = std::stoul(f[2]);
      std::memset(bus_ram_base() + 0x4000, 0x11, 64);
      st_.glyph_labels = {{0x80004000u, width, {0x11}, text, false}};
      xlate_glyph_label_pass(st_);
      const std::vector<u8> want = unhex(f[3]);
      if (want.empty() || text.empty()) {
        EXPECT_FALSE(st_.glyph_labels[0].patched) << line;
        EXPECT_EQ(get(0x80004000u, 1)[0], 0x11) << line;
      } else {
        EXPECT_TRUE(st_.glyph_labels[0].patched) << line;
        EXPECT_EQ(hex_of(get(0x80004000u, want.size())), f[3]) << line;
        EXPECT_EQ(get(0x80004000u + want.size(), 1)[0], 0x11) << line;  // no terminator
      }
      ++seen[1];
    } else if (f[0] == "M") {
      ASSERT_EQ(f.size(), 5u);
      const u32 s = std::stoul(f[2]);
      std::memset(bus_ram_base() + 0x5000, 0x22, 64);
      st_.msg_inplace = {{0x80005000u, std::vector<u8>(s, 0x22), text, static_cast<u32>(std::stoul(f[3])), false}};
      xlate_msg_inplace_pass(st_);
      const std::vector<u8> want = unhex(f[4]);
      if (text.empty()) {
        EXPECT_FALSE(st_.msg_inplace[0].patched);
      } else {
        EXPECT_TRUE(st_.msg_inplace[0].patched) << line;
        EXPECT_EQ(hex_of(get(0x80005000u, want.size())), f[4]) << line;
        EXPECT_EQ(get(0x80005000u + want.size(), 1)[0], 0x22) << line;
      }
      ++seen[2];
    } else if (f[0] == "C") {
      const std::vector<u8> g = unhex(f[1]);
      const std::size_t before = st_.captures.size();
      put(0x80006000u, std::vector<u8>{0x00});
      xlate_capture_step(st_, 0x80006001u, 0, 0, g.data(), g.size(), XLATE_TERM_NUL,
                         xlate_text_hash(g.data(), g.size()) ^ static_cast<u64>(seen[3]) << 40);
      EXPECT_EQ(st_.captures.size() - before, f[2] == "1" ? 1u : 0u) << line;
      ++seen[3];
    } else {
      ADD_FAILURE() << line;
    }
  }
  for (int k = 0; k < 4; ++k) EXPECT_EQ(seen[k], 300) << k;
}

// "Hi!" replaces a three-character source: glyph codes high byte first,
// then the source's own NUL, 0x900 below the aligned stack pointer.
TEST_F(Xlate, ReplacesAStringIntoTheScratchBuffer) {
  put(0x80010000u, "yes");
  entry("yes", "Hi!");
  const auto regs = call({0x80010000u});
  EXPECT_EQ(regs[0], k_buffer);
  EXPECT_EQ(hex_of(get(k_buffer, 7)), "826782898149" "00");
  EXPECT_EQ(xlate_hits.load(), 1u);
  EXPECT_EQ(xlate_calls.load(), 1u);
  EXPECT_EQ(hex_of(get(0x80010000u, 4)), "79657300");  // the source stays

  // The little-endian switch swaps each glyph code's bytes.
  switch_setenv("PSX_XLATE_LE", "1", 1);
  xlate_hook_test_reset();
  EXPECT_EQ(call({0x80010000u})[0], k_buffer);
  EXPECT_EQ(hex_of(get(k_buffer, 7)), "678289824981" "00");
}

TEST_F(Xlate, StringsThatDoNotQualifyStayUntouched) {
  put(0x80010000u, "ok");
  entry("ok", "Hi!");
  put(0x80010100u, "\nabc");
  entry("\nabc", "Hi!");
  put(0x80010200u, std::vector<u8>{0x82, 0xA0, 0x82, 0xA2, 0x00});  // two Shift-JIS characters qualify
  entry(std::vector<u8>{0x82, 0xA0, 0x82, 0xA2}, "AB");
  std::vector<u8> long_text(512, 'x');
  long_text.push_back(0);
  put(0x80011000u, long_text);  // no terminator within 512 bytes
  entry(std::vector<u8>(512, 'x'), "Hi!");
  const auto regs = call({0x80010000u, 0x80010100u, 0x80011000u, 0x80010200u});
  EXPECT_EQ(regs[0], 0x80010000u);
  EXPECT_EQ(regs[1], 0x80010100u);
  EXPECT_EQ(regs[2], 0x80011000u);
  EXPECT_EQ(regs[3], k_buffer);
  EXPECT_EQ(xlate_hits.load(), 1u);
}

// Two replaced arguments of one call get separate buffers; a string passed
// on from a scratch buffer is not translated again.
TEST_F(Xlate, TwoArgumentsUseSeparateBuffersAndOutputIsNotRetranslated) {
  put(0x80010000u, "one");
  put(0x80010100u, "two");
  entry("one", "AB");
  entry("two", "CDE");
  const auto regs = call({0x80010000u, 0x80010100u});
  EXPECT_EQ(regs[0], k_buffer);
  EXPECT_EQ(regs[1], k_buffer - k_xlate_buffer_stride);
  EXPECT_EQ(hex_of(get(regs[0], 5)), "8260826100");
  EXPECT_EQ(hex_of(get(regs[1], 7)), "82628263826400");
  // The encoded text itself has an entry: the hook still leaves it alone,
  // also 515 bytes into the buffer, but not 516.
  entry(get(regs[0], 4), "XYZ");
  EXPECT_EQ(call({regs[0]}, k_sp - 0x1000)[0], regs[0]);
  put(regs[0] + 515, "abc");
  entry("abc", "Q");
  EXPECT_EQ(call({regs[0] + 515}, k_sp - 0x2000)[0], regs[0] + 515);
  put(regs[0] + 516, "abc");
  EXPECT_EQ(call({regs[0] + 516}, k_sp - 0x3000)[0], k_buffer - 0x3000);
}

TEST_F(Xlate, StackPointerLimits) {
  put(0x80010000u, "yes");
  entry("yes", "Hi!");
  EXPECT_EQ(call({0x80010000u}, 0x801FFFF8u)[0], 0x801FF6F8u);  // just below the top of 2 MiB
  EXPECT_EQ(call({0x80010000u}, 0x80000FF8u)[0], 0x80010000u);  // below 0x80001000: nothing
  EXPECT_EQ(call({0x80010000u}, 0x80001000u)[0], 0x80000700u);
}

TEST_F(Xlate, TerminatorKindsAndControlBytes) {
  // An FFFF-terminated source: a line feed becomes FE FF and the buffer
  // ends FF FF.
  put(0x80010000u, std::vector<u8>{'a', 'b', 'c', 0xFF, 0xFF});
  entry("abc", "A\nB");
  EXPECT_EQ(call({0x80010000u})[0], k_buffer);
  EXPECT_EQ(hex_of(get(k_buffer, 8)), "8260feff8261ffff");
  // NUL-terminated: the line feed is dropped.
  put(0x80010100u, "abd");
  entry("abd", "A\nB");
  EXPECT_EQ(call({0x80010100u}, k_sp - 0x1000)[0], k_buffer - 0x1000);
  EXPECT_EQ(hex_of(get(k_buffer - 0x1000, 5)), "8260826100");
  // An entry of mode none still ends with one NUL; ffff forces FF FF.
  put(0x80010200u, "abe");
  entry("abe", "C", XLATE_TERM_FFFF);
  EXPECT_EQ(call({0x80010200u}, k_sp - 0x2000)[0], k_buffer - 0x2000);
  EXPECT_EQ(hex_of(get(k_buffer - 0x2000, 4)), "8262ffff");
  // A NUL source holding 0x05 is refused unless allowed; 0x10 is fine.
  put(0x80010300u, std::vector<u8>{'a', 0x05, 'b', 'c', 0});
  entry(std::vector<u8>{'a', 0x05, 'b', 'c'}, "X");
  put(0x80010400u, std::vector<u8>{'a', 0x10, 'b', 'c', 0});
  entry(std::vector<u8>{'a', 0x10, 'b', 'c'}, "Y");
  EXPECT_EQ(call({0x80010300u}, k_sp - 0x3000)[0], 0x80010300u);
  EXPECT_EQ(call({0x80010400u}, k_sp - 0x4000)[0], k_buffer - 0x4000);
  switch_setenv("PSX_XLATE_ALLOW_NUL", "1", 1);
  xlate_hook_test_reset();
  EXPECT_EQ(call({0x80010300u}, k_sp - 0x5000)[0], k_buffer - 0x5000);
}

TEST_F(Xlate, PassesRunEvery512thCallWhilePending) {
  put(0x80020000u, std::vector<u8>{0x40, 0x81});
  st_.msg_seps = {{0x80020000u, false}, {0x807FFFFFu, false}};
  st_.sep_pending = 2;
  call({});
  EXPECT_TRUE(st_.msg_seps[0].patched);
  EXPECT_FALSE(st_.msg_seps[1].patched);  // its second byte lies past the window
  EXPECT_EQ(hex_of(get(0x80020000u, 2)), "ffff");
  EXPECT_EQ(st_.sep_pending.load(), 1);
  // The next pass comes with call 512.
  put(0x80020010u, std::vector<u8>{0x40, 0x81});
  st_.msg_seps.push_back({0x80020010u, false});
  for (int i = 1; i < 512; ++i) call({});
  EXPECT_FALSE(st_.msg_seps[2].patched);
  call({});
  EXPECT_TRUE(st_.msg_seps[2].patched);
}

TEST_F(Xlate, GlyphLabelOfWidthSevenGetsThreeCodes) {
  put(0x80030000u, std::vector<u8>{0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81});
  st_.glyph_labels = {{0x80030000u, 7, {0x81, 0x40}, "ABCD", false}, {0x80030100u, 4, {0x55}, "AB", false}};
  xlate_glyph_label_pass(st_);
  EXPECT_EQ(hex_of(get(0x80030000u, 7)), "608261826282" "81");
  EXPECT_TRUE(st_.glyph_labels[0].patched);
  EXPECT_FALSE(st_.glyph_labels[1].patched);  // its source is not in memory
  EXPECT_EQ(st_.glyph_pending.load(), 1);
}

// A label or message whose span does not fit is never written, however its
// width or length was made: the window test does not wrap past the top of
// the address space, and no span is longer than the longest text.
TEST_F(Xlate, FixedAddressTextStaysInsideItsSpan) {
  struct row {
    u32 addr;
    u32 width;
  } rows[] = {
      {0x80010000u, 0x100000u},    // 1 MiB: inside RAM, but far past any text
      {0x80010000u, 513u},         // one byte more than the longest text
      {0xE07FFF00u, 0x1F800200u},  // wraps the 32-bit sum back into the window
      {0x807FFF00u, 512u},         // runs off the end of the window
  };
  for (const row& r : rows) {
    std::memset(bus_ram_base(), 0, 0x200000);
    put(r.addr, std::vector<u8>{0x82, 0xA0});
    st_.glyph_labels = {{r.addr, r.width, {0x82, 0xA0}, "Go", false}};
    xlate_glyph_label_pass(st_);
    EXPECT_FALSE(st_.glyph_labels[0].patched) << std::hex << r.addr << " " << r.width;
    EXPECT_EQ(st_.glyph_pending.load(), 1);
    EXPECT_EQ(hex_of(get(r.addr, 4)), "82a00000") << std::hex << r.addr << " " << r.width;
  }
  // The same source at 512 bytes' width is written, padded to the width.
  std::memset(bus_ram_base(), 0, 0x200000);
  put(0x80010000u, std::vector<u8>{0x82, 0xA0});
  st_.glyph_labels = {{0x80010000u, 512u, {0x82, 0xA0}, "Go", false}};
  xlate_glyph_label_pass(st_);
  EXPECT_TRUE(st_.glyph_labels[0].patched);
  EXPECT_EQ(hex_of(get(0x80010000u + 508u, 6)), "40814081" "0000");

  // An in-place message whose source leaves the window, or is longer than
  // the longest text, stays pending.
  std::memset(bus_ram_base(), 0, 0x200000);
  st_.msg_inplace = {{0x807FFFFEu, {0, 0, 0, 0}, "AB", XLATE_TERM_NUL, false},
                     {0x80010000u, std::vector<u8>(513, 0), "AB", XLATE_TERM_NUL, false}};
  xlate_msg_inplace_pass(st_);
  EXPECT_FALSE(st_.msg_inplace[0].patched);
  EXPECT_FALSE(st_.msg_inplace[1].patched);
  EXPECT_EQ(st_.inplace_pending.load(), 2);
  EXPECT_EQ(hex_of(get(0x80010000u, 4)), "00000000");
}

// The in-place pass tells the pristine image about the bytes it wrote, no
// more: the byte after a NUL terminator keeps the image's own value.
TEST_F(Xlate, InPlaceMessageReportsTheBytesWritten) {
  static u8 image[0x100];
  std::memset(image, 0x11, sizeof image);
  bus_set_pristine_image(0x40000u, image, sizeof image);
  put(0x80040000u, std::vector<u8>{'a', 'b', 'c', 'd', 0x77, 0x77});
  st_.msg_inplace = {{0x80040000u, {'a', 'b', 'c', 'd'}, "ABC", XLATE_TERM_NUL, false}};
  xlate_msg_inplace_pass(st_);
  EXPECT_EQ(hex_of(get(0x80040000u, 6)), "60826182" "0077");  // cut to 4 bytes, then the NUL
  EXPECT_EQ(hex_of(std::vector<u8>(image, image + 6)), "60826182" "0011");
  bus_test_reset();
}

TEST_F(Xlate, VramPatchesInsideTheUploadOnly) {
  renderer_select(RENDERER_SOFTWARE);
  gpu_test_reset();
  for (int i = 0; i < 4; ++i) renderer_poke(100 + i % 2, 50 + i / 2, static_cast<u16>(0x1000 + i));
  xlate_vram_patch p;
  p.x = 100, p.y = 50, p.w = 2, p.h = 2;
  p.src = {0x1000, 0x1001, 0x1002, 0x1003};
  p.dst = {0x7C00, 0x7C01, 0x7C02, 0x7C03};
  st_.vram_patches = {p};
  EXPECT_EQ(xlate_vram_patches_scan(st_, 101, 50, 10, 10, false), 0);  // straddles the edge
  EXPECT_EQ(renderer_vram_read(100, 50), 0x1000);
  EXPECT_EQ(xlate_vram_patches_scan(st_, 100, 50, 2, 2, false), 1);
  EXPECT_EQ(renderer_vram_read(101, 51), 0x7C03);
  EXPECT_EQ(xlate_vram_patches_scan(st_, 0, 0, 1024, 512, false), 0);  // source gone
  EXPECT_EQ(st_.vram_patches[0].applied, 1u);
}

TEST_F(Xlate, CapturePositionsAndLimits) {
  st_.xlate_apply = false;
  st_.xlate_capture = true;
  const std::vector<u8> hira = {0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4};
  put(0x80050000u, std::vector<u8>{0x00});
  put(0x80050001u, hira);
  put(0x80050100u, std::vector<u8>{0x20});
  put(0x80050101u, std::vector<u8>{0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA6, 0});
  const std::vector<u8> latin = {0x82, 0x60, 0x82, 0x61};
  put(0x80050200u, std::vector<u8>{0xFF, 0xFF});
  put(0x80050202u, latin);
  put(0x80050206u, std::vector<u8>{0xFF, 0xFF});
  call({0x80050001u, 0x80050101u, 0x80050202u});
  ASSERT_EQ(st_.captures.size(), 2u);
  const xlate_capture_record& h = st_.captures.at(xlate_text_hash(hira.data(), hira.size()));
  EXPECT_EQ(h.count, 1u);
  EXPECT_EQ(h.term, XLATE_TERM_NUL);
  EXPECT_EQ(h.addr, 0x80050001u);
  EXPECT_EQ(h.ra, 0x80012344u);
  EXPECT_EQ(st_.captures.at(xlate_text_hash(latin.data(), latin.size())).term, XLATE_TERM_FFFF);
  call({0x80050001u});
  EXPECT_EQ(st_.captures.at(xlate_text_hash(hira.data(), hira.size())).count, 2u);

  // A string of 200 bytes keeps 96 of them.
  std::vector<u8> big;
  while (big.size() < 200) big.insert(big.end(), {0x82, 0xA0});
  put(0x80060000u, std::vector<u8>{0x00});
  put(0x80060001u, big);
  call({0x80060001u});
  char out[4096];
  const int n = xlate_command(st_, "all", out, sizeof out);
  ASSERT_LT(n, static_cast<int>(sizeof out));
  const std::string list(out);
  const std::string key = "\"len\":200,";
  ASSERT_NE(list.find(key), std::string::npos) << list;
  const std::size_t hex_at = list.find("\"hex\":\"", list.find(key)) + 7;
  EXPECT_EQ(list.find('"', hex_at) - hex_at, 192u);

  // The table is full at 60,000 records: a new string is not recorded, a
  // known one still counts.
  for (u64 i = st_.captures.size(); i < k_xlate_capture_limit; ++i) st_.captures[0xABC00000ull + i] = {};
  const std::vector<u8> kata = {0x83, 0x41, 0x83, 0x43, 0x83, 0x45};
  put(0x80070000u, std::vector<u8>{0x00});
  put(0x80070001u, kata);
  call({0x80070001u, 0x80050001u});
  EXPECT_EQ(st_.captures.size(), 60000u);
  EXPECT_EQ(st_.captures.count(xlate_text_hash(kata.data(), kata.size())), 0u);
  EXPECT_EQ(st_.captures.at(xlate_text_hash(hira.data(), hira.size())).count, 3u);
  EXPECT_NE(std::string(out, static_cast<std::size_t>(xlate_command(st_, nullptr, out, sizeof out)))
                .find("\"distinct_captured\":60000,"),
            std::string::npos);
}

TEST_F(Xlate, StatsReplyKeysInOrder) {
  st_.xlate_lang = "de";
  st_.xlate_capture = true;
  entry("abc", "X");
  st_.glyph_labels = {{0x80030000u, 4, {0x01}, "A", true}, {0x80030010u, 4, {0x01}, "B", false}};
  st_.glyph_pending = 1;
  st_.msg_inplace = {{0x80040000u, {0x01}, "A", 1, false}};
  st_.inplace_pending = 1;
  xlate_vram_patch p;
  p.applied = 5;
  st_.vram_patches = {p, p};
  xlate_calls = 7;
  xlate_hits = 3;
  char out[1024];
  const int n = xlate_command(st_, "stats", out, sizeof out);
  EXPECT_EQ(std::string(out),
            "{\"lang\":\"de\",\"apply\":true,\"capture\":true,\"table_entries\":1,\"distinct_captured\":0,"
            "\"calls\":7,\"hits\":3,\"glyph_labels\":2,\"glyph_patched\":1,\"glyph_pending\":1,"
            "\"vram_patches\":2,\"vram_applied\":10,\"msg_inplace\":1,\"msg_inplace_patched\":0,"
            "\"msg_inplace_pending\":1}");
  EXPECT_EQ(n, static_cast<int>(std::strlen(out)));
  // A small buffer cuts the text but the length reports all of it.
  char small[16];
  EXPECT_EQ(xlate_command(st_, "stats", small, sizeof small), n);
  EXPECT_EQ(std::string(small), std::string(out, 15));
  EXPECT_EQ(xlate_command(st_, "stats", nullptr, 10), 0);
  EXPECT_EQ(xlate_command(st_, "stats", small, 0), 0);
  // "Stats" is not the statistics: it lists the captures.
  xlate_command(st_, "Stats", out, sizeof out);
  EXPECT_EQ(std::string(out), "[]");
}

TEST_F(Xlate, GlyphListEscapesItsTexts) {
  st_.glyph_labels = {{0x80030000u, 4, {0x01}, "a\"b\\c\n", false}};
  char out[1024];
  xlate_command(st_, "glyph", out, sizeof out);
  EXPECT_EQ(std::string(out), "[{\"addr\":\"80030000\",\"width\":4,\"patched\":false,\"en\":\"a\\\"b\\\\c\\u000a\"}]");
}

}  // namespace
