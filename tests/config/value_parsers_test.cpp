// Resolution presets and scale, and the configuration value parsers.
#include "config/value_parsers.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The digits-only form accepts 2 to 8640: 8640 passes and 8641 does not. "1" is refused although
// "Native" yields 1, and "DISPLAY" yields -1, so those two results are reached by name only.
TEST(ResParse, Lines) {
  struct {
    const char* text;
    bool ok;
    i32 lines;
  } cases[] = {{"1080p", true, 1080}, {"1080P", true, 1080}, {"1080", true, 1080}, {"4k", true, 2160},
               {"4K", true, 2160},    {"DISPLAY", true, -1}, {"Native", true, 1},  {"2", true, 2},
               {"4", true, 4},        {"0720", true, 720},   {"8640", true, 8640}, {"8641", false, 0},
               {"1", false, 0},       {"0", false, 0},       {"720i", false, 0},   {"", false, 0},
               {"+720", false, 0},    {"720 ", false, 0},    {"44k", false, 0},    {"4k ", false, 0}};
  for (auto& c : cases) {
    // 77 stands in for the caller's earlier value; refused text must leave it untouched, which the
    // second check below proves.
    i32 out = 77;
    EXPECT_EQ(res_parse_lines(c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out, c.ok ? c.lines : 77) << c.text;
    i32 out2 = 77;
    // Both entry points must accept and refuse the same texts.
    EXPECT_EQ(cfg_resolution_parse(c.text, &out2), c.ok);
  }
  i32 out = 5;
  // A null text is a plain refusal, not a crash.
  EXPECT_FALSE(res_parse_lines(nullptr, &out));
}

// Factors are in thousandths and 0 means refused. Digits after the third decimal are dropped, not
// rounded: "1.1259" gives 1125. The ends 1 and 4 are accepted, while 0.5 and 4.5 fall outside. One
// trailing x in either case is allowed, with no blank before it.
TEST(ResParse, Supersample) {
  struct {
    const char* text;
    i32 factor;
  } cases[] = {{"2", 2000},   {"2.5", 2500}, {"1.25x", 1250}, {"4X", 4000}, {"2.", 2000},  {"1.125", 1125},
               {"1.1259", 1125}, {"0.5", 0}, {"4.5", 0},      {"x2", 0},    {" 2", 0},     {"2 x", 0},
               {"", 0},       {"2xx", 0},    {"101", 0},      {"1", 1000}};
  for (auto& c : cases) EXPECT_EQ(res_parse_supersample(c.text), c.factor) << c.text;
}

// The scale is lines * supersample / 1000 over reference, rounded up: 1080 / 240 = 4.5 gives 5. It
// stops at 32 (4320 * 4 / 240 = 72), or at 4 when renderer is 0. A nonzero env beats config, -1
// takes the display height, 1 gives scale 1 whatever the supersample, and reference 0 acts like
// 240.
TEST(ResScale, Table) {
  struct {
    i32 env, config, supersample, reference, renderer, display, scale;
  } cases[] = {
      {0, 1080, 1000, 240, 1, 0, 5},    {0, 1080, 1000, 240, 0, 0, 4},   {0, 720, 1000, 240, 1, 0, 3},
      {0, 240, 1000, 240, 1, 0, 1},     {0, 241, 1000, 240, 1, 0, 2},    {0, 1080, 2000, 240, 1, 0, 9},
      {0, 4320, 4000, 240, 1, 0, 32},   {0, 8640, 4000, 1200, 1, 0, 29},  // T = 34,560: ceil(34560/1200)
      {0, -1, 1000, 240, 1, 2160, 9},   {0, -1, 1000, 240, 0, 2160, 4},  {0, -1, 1000, 240, 1, 0, 1},
      {0, -1, 1500, 240, 1, 1080, 7},   {0, 1, 4000, 240, 1, 0, 1},      {0, 1080, 1000, 0, 1, 0, 5},
      {1080, 720, 1000, 240, 1, 0, 5},
  };
  for (auto& c : cases) {
    // The initializer is positional, so the order must follow the struct. The last value, 99, is a
    // stale scale that the call has to overwrite.
    res_settings = {c.env, c.config, c.supersample, c.reference, c.renderer, 99};
    res_compute_internal_scale(c.display);
    EXPECT_EQ(res_settings.internal_scale, c.scale) << c.env << "/" << c.config << "/" << c.supersample;
  }
  // env and config are both 0 here, so even a known display height of 1080 must not replace the 7.
  res_settings = {0, 0, 1000, 240, 1, 7};
  res_compute_internal_scale(1080);
  EXPECT_EQ(res_settings.internal_scale, 7) << "no request leaves the scale alone";
  // res_settings outlives the test; resetting it keeps these values from leaking into later tests.
  res_settings = {};
}

// A line count without a preset has no label and gives nullptr, so callers must test before
// printing. The last check pins "display" to index 7, so inserting a preset ahead of it breaks the
// test.
TEST(ResLabel, Presets) {
  EXPECT_STREQ(res_lines_label(2160), "4K");
  EXPECT_STREQ(res_lines_label(-1), "Match display");
  EXPECT_STREQ(res_lines_label(1), "Native");
  EXPECT_EQ(res_lines_label(900), nullptr);
  EXPECT_STREQ(res_presets[7].name, "display");
}

// 4:3 and 32:9 are accepted, while the narrower 5:4 (1.25) and the wider 33:9 (3.67) are refused.
// A leading blank is skipped but one before the colon is not, and a number too large to hold is
// refused.
TEST(CfgParsers, AspectRatio) {
  struct {
    const char* text;
    bool ok;
    i32 w, h;
  } cases[] = {{"16:9", true, 16, 9}, {"32:9", true, 32, 9}, {"4:3", true, 4, 3}, {" 21:9", true, 21, 9},
               {"5:4", false, 0, 0}, {"33:9", false, 0, 0}, {"100:27", false, 0, 0}, {":9", false, 0, 0}, {"16:", false, 0, 0},
               {"16x9", false, 0, 0}, {"16:9:1", false, 0, 0}, {"16 :9", false, 0, 0}, {"99999999999999999999:9", false, 0, 0}};
  for (auto& c : cases) {
    // -1 shows whether a refused text wrote to either output.
    i32 w = -1, h = -1;
    EXPECT_EQ(cfg_aspect_ratio_parse(c.text, &w, &h), c.ok) << c.text;
    EXPECT_EQ(w, c.ok ? c.w : -1);
    EXPECT_EQ(h, c.ok ? c.h : -1);
  }
}

TEST(CfgParsers, PadMode) {
  EXPECT_EQ(cfg_pad_mode_parse("Analog", 7), 1);
  EXPECT_EQ(cfg_pad_mode_parse("DIGITAL", 7), 2);
  // The second argument is the fallback, returned for empty text; 7 is no real mode, so it can't
  // be mistaken for a parsed one.
  EXPECT_EQ(cfg_pad_mode_parse("", 7), 7);
  try {
    cfg_pad_mode_parse("Hybrid", 1);
    // Reached only if nothing was thrown; without it the test would pass silently.
    ADD_FAILURE() << "hybrid accepted";
  } catch (const std::runtime_error& e) {
    // The input was "Hybrid" but the message quotes "hybrid": the name is lower-cased before it is
    // reported.
    EXPECT_STREQ(e.what(),
                 "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a "
                 "game.toml value. Use \"analog\" or \"digital\" here.");
  }
  // The user variant does not throw on hybrid but maps it to analog, 1. Unknown words give the
  // fallback.
  EXPECT_EQ(cfg_user_pad_mode_parse("hybrid", 7), 1);
  EXPECT_EQ(cfg_user_pad_mode_parse("digital", 7), 2);
  EXPECT_EQ(cfg_user_pad_mode_parse("other", 7), 7);
  EXPECT_STREQ(cfg_pad_mode_name(2), "digital");
  EXPECT_STREQ(cfg_pad_mode_name(0), "analog");
}

TEST(CfgParsers, TomlFloat) {
  // Integer, float and string cover the three outcomes: widened, taken as is, and refused with
  // type_error.
  std::istringstream in("a = 2\nb = 2.5\nc = \"x\"\n");
  toml::value v = toml::parse(in, "t.toml");
  EXPECT_EQ(cfg_toml_float(v, "a"), 2.0);
  EXPECT_EQ(cfg_toml_float(v, "b"), 2.5);
  EXPECT_THROW(cfg_toml_float(v, "c"), toml::type_error);
}

TEST(CfgParsers, InsnReadsRegister) {
  // Builds an immediate-form MIPS word; 0x1234 is filler. itype(8, 5, 6) is 0x20A61234.
  auto itype = [](u32 op, u32 rs, u32 rt) { return op << 26 | rs << 21 | rt << 16 | 0x1234; };
  auto rtype = [](u32 rs, u32 rt, u32 rd, u32 fn) { return rs << 21 | rt << 16 | rd << 11 | fn; };
  // The zero word is a MIPS nop, so it reads no register.
  for (u32 r = 1; r < 32; ++r) EXPECT_FALSE(cfg_insn_reads_register(0, r));
  EXPECT_TRUE(cfg_insn_reads_register(itype(8, 5, 6), 5));   // addi
  // In the immediate form rt is the destination, so it does not count as read.
  EXPECT_FALSE(cfg_insn_reads_register(itype(8, 5, 6), 6));
  EXPECT_TRUE(cfg_insn_reads_register(itype(14, 7, 6), 7));  // xori
  EXPECT_FALSE(cfg_insn_reads_register(itype(15, 7, 6), 7)); // lui
  // Loads are outside what the function reports: lw uses rs as its base, yet the answer is false.
  // jr below is treated alike.
  EXPECT_FALSE(cfg_insn_reads_register(itype(35, 5, 6), 5)); // lw
  EXPECT_TRUE(cfg_insn_reads_register(rtype(0, 9, 10, 0), 9));   // sll reads rt
  EXPECT_FALSE(cfg_insn_reads_register(rtype(9, 0, 10, 0), 9));  // ... not rs
  EXPECT_TRUE(cfg_insn_reads_register(rtype(3, 9, 10, 4), 3));   // sllv
  EXPECT_TRUE(cfg_insn_reads_register(rtype(3, 9, 10, 43), 9));  // sltu
  EXPECT_FALSE(cfg_insn_reads_register(rtype(3, 9, 10, 8), 3));  // jr
  EXPECT_FALSE(cfg_insn_reads_register(itype(8, 0, 6), 0));      // register 0 never
}

}  // namespace
