// Versions, ids and the shared text tests of the mod package manager: tables
// of edge cases, and the version order, the safe-path test and the integer
// option test against a Python model written from their descriptions
// (mod_text_model.py) on seeded random texts.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "mods/mod_options.h"
#include "mods/mod_text.h"
#include "mods/mod_version.h"
#include "tests/support/model_lines.h"

using namespace TarnwickV4;

namespace {

// Only the sign of a comparison is promised to callers here, so results are reduced to -1, 0 or 1:
// 5 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(ModVersion, Grammar) {
  struct Case {
    const char* text;
    bool valid;
  } cases[] = {
      {"0.0.0", true},          {"1.2.3", true},   {"01.002.3", true}, {"1.2.3.", true},
      {"1.2.3-", true},         {"1.2.3-a-b", true}, {"9223372036854775807.0.0", true},
      {"18446744073709551615.0.0", false},         {"9223372036854775808.0.0", false},
      {"1.2", false},           {"1.2.3.4", false}, {"1..3", false},  {"1.2.x", false},
      {"x1.2.3", false},        {"1.2.3+b", false}, {"", false},      {"1.2.3..", false},
      {".1.2.3", false},        {"1.2.-3", false},
  };
  // Leading zeros and a single trailing dot or dash are accepted. The largest number is
  // 9223372036854775807, the int64 maximum; one more is refused, and so is 18446744073709551615,
  // which would wrap to -1 in 64 bits.
  for (const Case& c : cases) EXPECT_EQ(mod_version_parse(c.text).valid, c.valid) << c.text;
  const ModVersion v = mod_version_parse("01.002.3");
  EXPECT_EQ(v.major, 1);
  EXPECT_EQ(v.minor, 2);
  EXPECT_EQ(v.patch, 3);
  // The prerelease begins after the first dash, and later dashes belong to it.
  EXPECT_EQ(mod_version_parse("1.2.3-a-b").prerelease, "a-b");
  // A bare trailing dash leaves the prerelease empty, which is why "1.2.3-" equals "1.2.3" in the
  // order test.
  EXPECT_EQ(mod_version_parse("1.2.3-").prerelease, "");
}

TEST(ModVersion, Order) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"01.002.3", "1.2.3", 0},  {"1.2.3.", "1.2.3", 0},       {"1.2.3-", "1.2.3", 0},
      {"1.2.3-beta.10", "1.2.3-beta.9", -1},                  {"1.2.3-rc", "1.2.3", -1},
      {"1.10.0", "1.9.0", 1},    {"abc", "1.0.0", 1},          {"2.0.0", "10.0.0", -1},
      {"1.2.3-\xff", "1.2.3-a", 1},  // prerelease bytes compare unsigned
  };
  // Each pair is compared both ways round, and swapping the arguments must flip the sign.
  // Prereleases compare as bytes: beta.10 sorts below beta.9 because '1' is less than '9'.
  for (const Case& c : cases) {
    EXPECT_EQ(sign(mod_version_compare(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(sign(mod_version_compare(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
  }
}

TEST(ModText, IdRule) {
  // 96 characters is the longest accepted id; the rejected list has one of 97.
  const std::string longest(96, 'a');
  for (const std::string& ok : {std::string("a"), std::string("mods.alpha_2-x"), longest, std::string("a.b")})
    EXPECT_TRUE(mod_id_is_valid(ok)) << ok;
  for (const std::string& bad : {std::string(""), std::string(97, 'a'), std::string("Abc"), std::string(".a"),
                                 std::string("a."), std::string("a b"), std::string("a/b"), std::string("\xc3\xa9")})
    EXPECT_FALSE(mod_id_is_valid(bad)) << bad;
}

TEST(ModText, PathSafe) {
  // A ".." in the middle is accepted when the path stays below its start, as in "a/../b", and
  // "a..b" is an ordinary name.
  for (const char* ok : {"a/b.bin", "a/./b", "./a", "a//b", "a/../b", "a..b", "a\\b"})
    EXPECT_TRUE(mod_path_is_safe(ok)) << ok;
  // Backslashes count as separators for climbing: "a\..\..\b" goes down one level and up two,
  // ending above the start. A path that ends in a separator or a dot component is refused as well.
  for (const char* bad : {"../a", "a/..", "a/b/..", "a/.", "a/", "/a", "\\a", "C:a", "a\\..\\..\\b", "", ".", "z:"})
    EXPECT_FALSE(mod_path_is_safe(bad)) << bad;
  EXPECT_TRUE(mod_path_is_safe(std::string(512, 'a')));
  EXPECT_FALSE(mod_path_is_safe(std::string(513, 'a')));
  // The explicit length 3 keeps the NUL and the b; built from the literal alone, the string would
  // be just "a".
  EXPECT_FALSE(mod_path_is_safe(std::string("a\0b", 3)));  // a NUL would cut the path short
}

TEST(ModText, IntegerTextAndHex) {
  std::int64_t v = 0;
  // The negative range reaches one further than the positive: this value fits, while
  // 9223372036854775808 is refused below.
  EXPECT_TRUE(mod_integer_text_parse("-9223372036854775808", &v));
  EXPECT_EQ(v, INT64_MIN);
  EXPECT_TRUE(mod_integer_text_parse("0", &v));
  // Each integer has one accepted spelling, with no plus sign, leading zero, surrounding space or
  // negative zero.
  for (const char* bad : {"-0", "05", "+5", " 5", "5 ", "9223372036854775808", "", "-", "1e3"})
    EXPECT_FALSE(mod_integer_text_parse(bad, &v)) << bad;
  std::vector<std::uint8_t> bytes;
  // Spaces, underscores and tabs between digits are skipped, and both letter cases are read.
  EXPECT_TRUE(mod_hex_decode("de ad_BE\tef", &bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
  // Three digits leave half a byte over, which is an error.
  EXPECT_FALSE(mod_hex_decode("abc", &bytes));
  EXPECT_FALSE(mod_hex_decode("zz", &bytes));
  // Separators alone are valid input and decode to no bytes.
  EXPECT_TRUE(mod_hex_decode(" _ ", &bytes));
  EXPECT_TRUE(bytes.empty());
  std::uint32_t code = 9;
  EXPECT_TRUE(mod_encoding_parse("mips_lui_ori_u32", &code));
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(mod_encoding_parse("U8", &code));
  EXPECT_TRUE(mod_is_web_link("http://x"));
  EXPECT_FALSE(mod_is_web_link("HTTPS://x"));
  EXPECT_STREQ(mod_channel_name(7), "stable");
  EXPECT_FALSE(mod_channel_parse("Stable", &code));
}

TEST(ModOptions, ValueTestAndOrderedIntegers) {
  ModOption step3;
  step3.feature = "legacy";
  step3.type = MOD_OPTION_INTEGER;
  step3.max = 10;
  step3.step = 3;
  // 9 lies on a step of 3. 10 is within max but off the step, -3 is refused although it is a
  // multiple of 3, and "09" fails for its leading zero.
  EXPECT_TRUE(mod_option_value_valid(step3, "9"));
  for (const char* bad : {"10", "-3", "09"}) EXPECT_FALSE(mod_option_value_valid(step3, bad)) << bad;

  ModPackage p;
  for (const char* id : {"a", "b", "c"}) {
    ModOption o;
    o.feature = "f";
    o.id = id;
    o.label = std::string("Label ") + id;
    o.type = MOD_OPTION_INTEGER;
    p.options.push_back(o);
  }
  ModConstraint c;
  c.feature = "f";
  c.options = {"a", "b", "c"};
  // Gives a = 1, b = 3, c = 2, so the order breaks in either direction but at a different pair.
  const ModValueLookup values = [](const std::string& id) { return id == "a" ? "1" : id == "b" ? "3" : "2"; };
  std::string why;
  // 1 <= 3 holds and 3 <= 2 does not, so the message names b and c by their labels.
  EXPECT_FALSE(mod_ordered_integer_check(p, c, values, &why));
  EXPECT_EQ(why, "Label b must be less than or equal to Label c");
  // Now 1 >= 3 fails at once, so the first pair, a and b, is reported.
  c.direction = MOD_DIRECTION_NONINCREASING;
  EXPECT_FALSE(mod_ordered_integer_check(p, c, values, &why));
  EXPECT_EQ(why, "Label a must be greater than or equal to Label b");
  const ModValueLookup text = [](const std::string&) { return std::string("x"); };
  EXPECT_FALSE(mod_ordered_integer_check(p, c, text, &why));
  EXPECT_EQ(why, "constraint references a non-integer value");
  c.kind = MOD_CONSTRAINT_REQUIRES_FEATURE;
  // A null message pointer is accepted by a failing check.
  EXPECT_FALSE(mod_ordered_integer_check(p, c, values, nullptr));
}

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::string cur;
  for (char ch : line) {
    if (ch == '\t') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += ch;
    }
  }
  // The last field has no tab after it, so it is added here, even when empty. A line with n tabs
  // gives n + 1 fields, which the size checks below rely on.
  out.push_back(cur);
  return out;
}

TEST(ModText, AgreesWithModel) {
  // The 3000 passed to the script must match the four totals checked at the end.
  const auto lines = tw_test::python_model_lines(std::string(TW_SOURCE_DIR) + "/tests/mods/mod_text_model.py 20261228 3000");
  int versions = 0, paths = 0, integers = 0, requirements = 0;
  for (const std::string& line : lines) {
    const std::vector<std::string> f = fields(line);
    // V lines carry two versions, the expected sign of their order, and whether the first one is
    // valid.
    if (f[0] == "V" && f.size() == 5) {
      ++versions;
      EXPECT_EQ(sign(mod_version_compare(f[1], f[2])), std::stoi(f[3])) << f[1] << " vs " << f[2];
      EXPECT_EQ(mod_version_parse(f[1]).valid, f[4] == "1") << f[1];
    } else if (f[0] == "P" && f.size() == 3) {
      ++paths;
      EXPECT_EQ(mod_path_is_safe(f[1]), f[2] == "1") << f[1];
    } else if (f[0] == "I" && f.size() == 6) {
      ++integers;
      ModOption o;
      o.type = MOD_OPTION_INTEGER;
      o.min = std::stoll(f[1]);
      o.max = std::stoll(f[2]);
      o.step = std::stoll(f[3]);
      EXPECT_EQ(mod_option_value_valid(o, f[4]), f[5] == "1") << line;
    } else if (f[0] == "S" && f.size() == 4) {
      ++requirements;
      EXPECT_EQ(mod_version_satisfies(f[1], f[2]), f[3] == "1") << f[1] << " against " << f[2];
    } else {
      // An unknown tag or a wrong number of fields lands here, so a malformed line fails instead
      // of being skipped.
      ADD_FAILURE() << "unexpected model line: " << line;
    }
  }
  // Without these totals, empty or shortened model output would pass, since the loop would simply
  // check less.
  EXPECT_EQ(versions, 3000);
  EXPECT_EQ(paths, 3000);
  EXPECT_EQ(integers, 3000);
  EXPECT_EQ(requirements, 3000);
}

}  // namespace
