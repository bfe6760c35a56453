// Per-game options: the declarations file, the values file read at start-up
// and written at exit, the values-file name and the debug report.
#include "config/game_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/bus.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// The option table and bus_ram are globals shared by the whole test program. The fixture clears
// both before and after each test, so no values, counters or memory bytes carry over.
class GameOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    game_options_reset();
    // The fields loaded by these tests lie below 0x1000, so clearing this part of memory is
    // enough.
    std::memset(bus_ram, 0, 0x1000);
  }
  void TearDown() override {
    game_options_reset();
    std::memset(bus_ram, 0, 0x1000);
  }
  fs::path file(const std::string& name, const std::string& bytes) {
    fs::path p = dir_.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  // A file that cannot be opened gives an empty string, which then fails the comparison with the
  // expected text.
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // One field "volume" (1 byte at 0x100) with range 0..5, one "layout"
  // (2 bytes at 0x200) without a range; then the values file is read.
  void load_two(const fs::path& values) {
    // These arrays and the path string are gone once load_two returns, while the tests save and
    // look up values later. game_options_load therefore has to keep its own copies of what it
    // needs.
    const u32 addrs[] = {0x100, 0x200};
    const u8 sizes[] = {1, 2};
    const char* names[] = {"volume", "layout"};
    // The full signed 32-bit span stands for a field without a range.
    const i64 mins[] = {0, INT32_MIN};
    const i64 maxs[] = {5, INT32_MAX};
    game_options_load(values.string().c_str(), addrs, sizes, names, mins, maxs, 2);
  }
  tw_test::scratch_dir dir_{"game_options"};
};

TEST_F(GameOptions, DeclarationsAreReadInOrder) {
  fs::path p = file("game_options.toml",
                    "[[option]]\nname = \"volume\"\naddr = \"0x80012345\"\nsize = 1\nmax = 5\n"
                    "[[option]]\nname = \"layout\"\naddr = \"0x1000\"\nsize = 2\ninit_store_pc = \"0x80020000\"\nmin = 5\n"
                    "[[option]]\nname = \"wide\"\naddr = \"0x2000\"\nsize = 2\nmin = -3\nmax = 4294967295\n");
  auto d = cfg_load_game_option_decls(p);
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].name, "volume");
  EXPECT_EQ(d[0].addr, 0x80012345u);
  EXPECT_TRUE(d[0].has_range);
  // The file gives only max = 5; a max alone is enough for a range, and the lower bound is then 0.
  EXPECT_EQ(d[0].min, 0);
  EXPECT_EQ(d[0].max, 5);
  EXPECT_EQ(d[1].init_store_pc, 0x80020000u);
  EXPECT_FALSE(d[1].has_range) << "min without max gives no range";
  EXPECT_EQ(d[2].min, -3);
  // 4294967295 does not fit in a signed 32-bit integer, so the bounds have to be held as 64-bit
  // values.
  EXPECT_EQ(d[2].max, 4294967295LL);
  // A missing file, an empty path and a file without options each give an empty list and no error.
  EXPECT_TRUE(cfg_load_game_option_decls(dir_.path() / "missing.toml").empty());
  EXPECT_TRUE(cfg_load_game_option_decls("").empty());
  EXPECT_TRUE(cfg_load_game_option_decls(file("none.toml", "title = 1\n")).empty());
}

TEST_F(GameOptions, BrokenDeclarationsThrow) {
  struct Case {
    const char* text;
    const char* message;  // part of the message, "" = any
  } cases[] = {
      {"[[option]]\nname = \"v\"\naddr = 0x80012345\nsize = 1\n", ""},
      {"[[option]]\nname = \"v\"\naddr = \"zz\"\nsize = 1\n",
       "config field 'game_options [[option]] 'v' addr': expected hex string, got 'zz'"},
      {"[[option]]\nname = \"v\"\naddr = \"0x10\"\nsize = 4\n", "game_options [[option]] 'v' size must be 1 or 2: 4"},
      {"[[option]]\nname = \"v\"\naddr = \"0x10\"\nsize = 1\nmin = 6\nmax = 5\n", "game_options 'v' max (5) < min (6)"},
      {"[[option]]\naddr = \"0x10\"\nsize = 1\n", ""},
      {"option = 3\n", ""},
      {"option = [1, 2]\n", ""},
      {"[[option]\n", "TOML syntax error"},
  };
  for (const Case& c : cases) {
    fs::path p = file("game_options.toml", c.text);
    try {
      cfg_load_game_option_decls(p);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const std::exception& e) {
      // Searching for an empty string succeeds at position 0, so rows with "" only check that
      // something was thrown.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST_F(GameOptions, ValuesFileLines) {
  // Only layout=0x5 is taken, which also shows that hex is accepted. volume=7 is counted as
  // rejected. The line with a leading space does not match the name volume, the # line is a
  // comment, and the unknown name and the line without an equals sign are passed over without
  // being counted as rejected.
  fs::path v = file("TEST.options",
                    "# Persistent game options\nformat_version=1\nvolume=7\n volume=3\n#volume=4\nlayout=0x5\n"
                    "unknown=9\nnoequals\n");
  load_two(v);
  EXPECT_EQ(game_options.count, 2);
  EXPECT_TRUE(game_options.file_opened);
  EXPECT_EQ(game_options.rejected, 1) << "volume=7 is outside 0..5";
  EXPECT_FALSE(game_options.fields[0].valid);
  EXPECT_TRUE(game_options.fields[1].valid);
  EXPECT_EQ(game_options.fields[1].loaded, 5);
  EXPECT_EQ(game_options.matched, 1);
  EXPECT_TRUE(game_options.values_loaded);
  // The look-up ignores the segment bits, so 0x80000200 finds the field declared at 0x200.
  EXPECT_EQ(game_options_value(0x80000200, 99), 5u) << "KSEG0 view of a KUSEG field";
  // The volume field exists but holds no valid value, so the caller's fallback is returned.
  EXPECT_EQ(game_options_value(0x100, 99), 99u);
}

TEST_F(GameOptions, NewerFormatStopsTheRead) {
  // The supported version is 1, so 2 stops the read before volume=3 while 1 and 0 let it go on.
  // matched stays at 1 in the third pass, which shows that each load starts its counters again.
  for (const char* version : {"2", "1", "0"}) {
    fs::path v = file("g.options", std::string("# c\nformat_version=") + version + "\nvolume=3\n");
    load_two(v);
    bool stop = std::string(version) == "2";
    EXPECT_EQ(game_options.version_rejected, stop) << version;
    EXPECT_EQ(game_options.values_loaded, !stop) << version;
    EXPECT_EQ(game_options.matched, stop ? 0 : 1) << version;
  }
}

TEST_F(GameOptions, RangesKeepTheir64BitBounds) {
  // Cut to a signed 32-bit integer, 4294967295 would become -1 and fall below the minimum of 0. It
  // is accepted for a 2-byte field because the check uses the given range and not the field's
  // size.
  fs::path v = file("g.options", "big=4294967295\nneg=-2\n");
  const u32 addrs[] = {0x10, 0x20};
  const u8 sizes[] = {2, 1};
  const char* names[] = {"big", "neg"};
  const i64 mins[] = {0, -5};
  const i64 maxs[] = {4294967295LL, 5};
  game_options_load(v.string().c_str(), addrs, sizes, names, mins, maxs, 2);
  EXPECT_EQ(game_options.rejected, 0);
  EXPECT_TRUE(game_options.fields[0].valid);
  EXPECT_EQ(game_options.fields[0].loaded, 4294967295LL);
  EXPECT_EQ(game_options.fields[1].loaded, -2);
}

TEST_F(GameOptions, AtMost32FieldsAndShortNames) {
  std::vector<u32> addrs(40);
  std::vector<u8> sizes(40, 1);
  std::string long_name(40, 'n');
  std::vector<const char*> names(40, nullptr);
  names[0] = long_name.c_str();
  for (int i = 0; i < 40; ++i) addrs[i] = 0x100 + i;
  // The 40-character name is cut to 31 characters, and the values file has to use the cut form to
  // match.
  fs::path v = file("g.options", std::string(31, 'n') + "=3\n");
  game_options_load(v.string().c_str(), addrs.data(), sizes.data(), names.data(), nullptr, nullptr, 40);
  EXPECT_EQ(game_options.count, 32);
  EXPECT_EQ(std::string(game_options.fields[0].name), std::string(31, 'n'));
  // A null name becomes "f". Null range arrays mean the full signed 32-bit span.
  EXPECT_EQ(std::string(game_options.fields[1].name), "f");
  EXPECT_TRUE(game_options.fields[0].valid);
  EXPECT_EQ(game_options.fields[0].min, INT32_MIN);
}

TEST_F(GameOptions, SaveWritesLittleEndianValues) {
  fs::path v = dir_.path() / "g.options";
  load_two(v);
  game_options_save();
  EXPECT_FALSE(fs::exists(v)) << "all zero and nothing loaded: no file";
  // Saving reads the fields from emulated memory with the low byte first: 0x34 followed by 0x12 is
  // 0x1234, or 4660.
  bus_ram[0x100] = 3;
  bus_ram[0x200] = 0x34;
  bus_ram[0x201] = 0x12;
  game_options_save();
  EXPECT_EQ(slurp(v),
            "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n"
            "volume=3\nlayout=4660\n");
}

// A values file that cannot be written is known as not saved, with the
// path and the writer's reason; a later good save clears that.
TEST_F(GameOptions, FailedSaveIsKnownWithItsReason) {
  file("plain", "x");
  const fs::path v = dir_.path() / "plain" / "g.options";  // below a file: fails for root too
  load_two(v);
  bus_ram[0x100] = 3;
  game_options_save();
  std::string path, reason;
  // ASSERT, because the checks below need the two strings that this call fills in.
  ASSERT_TRUE(game_options_unsaved(&path, &reason));
  EXPECT_EQ(path, v.string());
  EXPECT_NE(reason.find("g.options"), std::string::npos) << reason;
  EXPECT_NE(reason.find("Not a directory"), std::string::npos) << reason;
  const fs::path good = dir_.path() / "g.options";
  // Loading again points the table at the new values path; game_options_save takes no path of its
  // own.
  load_two(good);
  bus_ram[0x100] = 3;
  game_options_save();
  // Both out-pointers may be null when only the answer is wanted.
  EXPECT_FALSE(game_options_unsaved(nullptr, nullptr));
  EXPECT_TRUE(fs::exists(good));
}

// Loading does not write to emulated memory: volume=2 is read, but memory still holds 0, and 0 is
// what gets saved. Because a value was loaded, the all-zero state is written out and not skipped
// as in SaveWritesLittleEndianValues.
TEST_F(GameOptions, ZerosAreWrittenWhenValuesWereLoaded) {
  fs::path v = file("g.options", "volume=2\n");
  load_two(v);
  game_options_save();
  EXPECT_EQ(slurp(v),
            "# Persistent game options (issue #5). Written by the runtime on exit.\nformat_version=1\n"
            "volume=0\nlayout=0\n");
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename(), "g.options") << "no temporary left behind";
}

// Letters, digits, '-', '.' and '_' pass, and an empty id falls back to the name game. Separators,
// a space, a colon and non-ASCII bytes are refused, so an id cannot lead out of the given
// directory.
TEST_F(GameOptions, ValuesFileNameRefusesForeignCharacters) {
  fs::path out;
  std::string why;
  ASSERT_TRUE(game_options_values_path("/s", "SLUS-012.34_a", &out, &why));
  EXPECT_EQ(out, fs::path("/s/SLUS-012.34_a.options"));
  ASSERT_TRUE(game_options_values_path("/s", "", &out, &why));
  EXPECT_EQ(out, fs::path("/s/game.options"));
  // An overlong result is refused and not shortened; the load below likewise registers no field
  // for such a path.
  EXPECT_FALSE(game_options_values_path("/" + std::string(1100, 'd'), "ID", &out, &why));
  const u32 addrs[] = {0x100};
  const u8 sizes[] = {1};
  std::string long_path = "/" + std::string(1100, 'd') + "/g.options";
  game_options_load(long_path.c_str(), addrs, sizes, nullptr, nullptr, nullptr, 1);
  EXPECT_EQ(game_options.count, 0) << "a path is never cut";
  for (const char* bad : {"../x", "a/b", "a\\b", "a b", "C:x", "\xc3\xa9"}) {
    // Cleared in each round, since a reason left by the previous name would satisfy the check
    // below.
    why.clear();
    EXPECT_FALSE(game_options_values_path("/s", bad, &out, &why)) << bad;
    EXPECT_FALSE(why.empty());
  }
}

TEST_F(GameOptions, JsonEscapesAndCountsLikeSnprintf) {
  char buf[1024];
  int n = game_options_json(buf, sizeof buf);
  const std::string empty =
      "{\"count\":0,\"have_file\":0,\"fopen\":0,\"matched\":0,\"rejected\":0,\"version_rejected\":0,"
      "\"format_version\":1,\"path\":\"\",\"fields\":[]}";
  EXPECT_EQ(std::string(buf), empty);
  EXPECT_EQ(n, static_cast<int>(empty.size()));

  // The file name contains a quote and a backslash. In the reported path the quote is escaped and
  // the backslash becomes a forward slash, whereas in a field name the backslash is kept and
  // escaped.
  fs::path v = dir_.path() / "q\"b\\c.options";
  const u32 addrs[] = {0x100};
  const u8 sizes[] = {1};
  const char* names[] = {"a\"b\\c\x01"};
  game_options_load(v.string().c_str(), addrs, sizes, names, nullptr, nullptr, 1);
  // cur is read from memory when the report is made, so it shows 9 while loaded and valid remain
  // 0, as no values file exists.
  bus_ram[0x100] = 9;
  n = game_options_json(buf, sizeof buf);
  std::string text = buf;
  EXPECT_EQ(n, static_cast<int>(text.size()));
  EXPECT_NE(text.find("\"path\":\"" + (dir_.path() / "q\\\"b/c.options").string() + "\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("{\"name\":\"a\\\"b\\\\c\\u0001\",\"addr\":\"0x00000100\",\"size\":1,\"min\":-2147483648,"
                      "\"max\":2147483647,\"loaded\":0,\"valid\":0,\"cur\":9}]}"),
            std::string::npos)
      << text;

  char small[16];
  int head = game_options_json(small, sizeof small);
  // 16 bytes hold 15 characters and the terminating zero, so a cut report is still a proper C
  // string.
  EXPECT_EQ(std::strlen(small), 15u);
  EXPECT_EQ(std::string(small), text.substr(0, 15));
  // When the buffer is too small the result covers only the part before the first field, so it
  // cannot be used as the size needed for the full report.
  EXPECT_EQ(head, static_cast<int>(text.find("{\"name\"")) + 2) << "the head's length plus 2";
}

}  // namespace
