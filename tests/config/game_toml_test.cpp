// game.toml loader: lookup, project root, [game] keys with header defaults,
// and the shared hexadecimal field reader.
#include "config/game_config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed at the end.
struct scratch {
  tw_test::scratch_dir folder;
  fs::path dir;
  explicit scratch(const char* name)
      : folder((std::string("game_toml_") + name).c_str()), dir(folder.path()) {}
  fs::path write(const fs::path& rel, const std::string& text) const {
    fs::path p = dir / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  // Marks `dir` as a project root of its own.
  void mark_root() const { write("licenses/tarnwick-LICENSE", "license\n"); }
};

void put32(std::vector<u8>& b, u32 off, u32 v) {
  for (int i = 0; i < 4; ++i) b[off + i] = u8(v >> (8 * i));
}

// Writes a valid PS-X EXE with the given header words.
void write_exe(const fs::path& p, u32 load, u32 entry, u32 size, u32 word30, u32 word38) {
  std::vector<u8> b(2048 + size, 0);
  std::memcpy(b.data(), "PS-X EXE", 8);
  put32(b, 0x10, entry);
  put32(b, 0x18, load);
  put32(b, 0x1C, size);
  put32(b, 0x30, word30);
  put32(b, 0x38, word38);
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// The section every game.toml must carry.
const std::string k_recompiler = "[recompiler]\nseeds = \"seeds.txt\"\n";

std::string load_error(const fs::path& p) {
  try {
    cfg_load_game_toml(p);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(GameToml, HeaderDefaults) {
  scratch s("hdr");
  s.mark_root();
  write_exe(s.dir / "GAME.EXE", 0x80010000, 0x80010100, 0x1801, 0x801FFF00, 0);
  fs::path toml = s.write("game.toml", "[game]\nname = \"Test\"\nexe = \"GAME.EXE\"\n" + k_recompiler);
  game_config cfg = cfg_load_game_toml(toml);
  EXPECT_EQ(cfg.load_address, 0x80010000u);
  EXPECT_EQ(cfg.entry_pc, 0x80010100u);
  EXPECT_EQ(cfg.text_size, 0x2000u);      // 0x1801 rounded up to a page
  EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);  // word 0x38 is zero; word 0x30 is not used
  EXPECT_EQ(cfg.exe_path, s.dir / "GAME.EXE");
  EXPECT_EQ(cfg.project_root, s.dir);
  EXPECT_EQ(cfg.players, 1);

  write_exe(s.dir / "GAME.EXE", 0x80010000, 0x80010000, 0x2000, 0, 0x801FFF80);
  s.write("game.toml", "[game]\nname = \"Test\"\nexe = \"GAME.EXE\"\nentry_pc = \"80010040\"\n" + k_recompiler);
  cfg = cfg_load_game_toml(toml);
  EXPECT_EQ(cfg.text_size, 0x2000u);
  EXPECT_EQ(cfg.stack_base, 0x801FFF80u);
  EXPECT_EQ(cfg.entry_pc, 0x80010040u);  // the file wins over the header
}

// Without a usable header the keys it would give are required; the refusal
// names the executable: missing, or what is wrong with it.
TEST(GameToml, NoUsableHeader) {
  scratch s("nohdr");
  s.mark_root();
  const std::string missing = (s.dir / "missing.exe").string();
  fs::path toml = s.write("game.toml", "[game]\nname = \"T\"\nexe = \"missing.exe\"\nload_address = \"0x80010000\"\n");
  EXPECT_EQ(load_error(toml),
            "game.toml: [game] exe " + missing + " does not exist, and [game] gives no 'text_size' to use without it");
  s.write("game.toml", "[game]\nname = \"T\"\nexe = \"missing.exe\"\ntext_size = \"0x1000\"\n");
  EXPECT_EQ(load_error(toml),
            "game.toml: [game] exe " + missing + " does not exist, and [game] gives no 'load_address' to use without it");
  s.write("game.toml", "[game]\nname = \"T\"\nrom = \"missing.exe\"\n");
  EXPECT_EQ(load_error(toml),
            "game.toml: [game] rom " + missing + " does not exist, and [game] gives no 'load_address' to use without it");
  s.write("game.toml",
          "[game]\nname = \"T\"\nexe = \"missing.exe\"\nload_address = \"0x80010000\"\ntext_size = \"0x1000\"\n" +
              k_recompiler);
  game_config cfg = cfg_load_game_toml(toml);
  EXPECT_EQ(cfg.entry_pc, 0x80010000u);  // falls back to the load address
  EXPECT_EQ(cfg.stack_base, 0x801FFFF0u);
}

// An executable that is there but gives no header: one line on what is
// wrong with it, in the loader's own words, and no byte of the file.
TEST(GameToml, UnusableExecutableSaysWhatIsWrongInOneLine) {
  scratch s("badexe");
  s.mark_root();
  std::vector<u8> bad_load(2048 + 0x800, 0);
  std::memcpy(bad_load.data(), "PS-X EXE", 8);
  put32(bad_load, 0x18, 0x20000000);
  put32(bad_load, 0x1C, 0x800);
  std::string garbage(4096, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = char(i * 37 + 11);
  garbage.replace(0, 8, "\x1b[2J\x1b]0;");  // a terminal's clear-screen and title sequences
  const std::string head = "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header (";
  struct row {
    const char* what;
    std::string contents;  // empty: a folder
    std::string reason;    // after the path
  } rows[] = {
      {"folder", "", " is a folder, not an executable"},
      {"short", "PS-X EXE....", " is too short for a PS-X EXE: fewer than 2052 bytes"},
      {"garbage", garbage, " is not a PS-X EXE: it does not begin with \"PS-X EXE\""},
      {"bad_load", std::string(bad_load.begin(), bad_load.end()),
       ": Invalid load address 0x20000000. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, KSEG0 "
       "0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF"},
  };
  for (const row& r : rows) {
    const fs::path exe = s.dir / (std::string(r.what) + ".exe");
    if (r.contents.empty())
      fs::create_directories(exe);
    else
      s.write(exe.filename(), r.contents);
    fs::path toml = s.write("game.toml", "[game]\nname = \"T\"\nexe = \"" + exe.filename().string() +
                                             "\"\nload_address = \"0x80010000\"\n");
    const std::string error = load_error(toml);
    EXPECT_EQ(error, head + exe.string() + r.reason + ")") << r.what;
    EXPECT_EQ(error.find('\n'), std::string::npos) << r.what;
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << r.what;
  }
}

TEST(GameToml, FixtureWithAllKeysNeverOpensTheExecutable) {
  fs::path p = fs::path(TW_TEST_FIXTURES) / "config" / "game_min" / "game.toml";
  game_config cfg = cfg_load_game_toml(p);
  EXPECT_EQ(cfg.project_root, p.parent_path());
  EXPECT_EQ(cfg.name, "Test Game");
  EXPECT_EQ(cfg.id, "TEST-00001");
  EXPECT_EQ(cfg.load_address, 0x80010000u);
  EXPECT_EQ(cfg.entry_pc, 0x80010000u);
  EXPECT_EQ(cfg.text_size, 0x2800u);
  EXPECT_EQ(cfg.stack_base, 0x801FFF00u);
  EXPECT_FALSE(fs::exists(cfg.exe_path));
  ASSERT_EQ(cfg.disc_paths.size(), 1u);
  EXPECT_EQ(cfg.disc_paths[0], p.parent_path() / "disc" / "game.cue");
  EXPECT_TRUE(cfg.has_disc_crc);
  EXPECT_EQ(cfg.disc_crc, 0xDEADBEEFu);
  EXPECT_EQ(cfg.disc_sha1, "abcdef0123");
  game_config_destroy(&cfg);
  EXPECT_TRUE(cfg.name.empty());
  EXPECT_TRUE(cfg.disc_paths.empty());
}

TEST(GameToml, GameKeys) {
  scratch s("keys");
  s.mark_root();
  const char* four = "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\nstack_base = \"0x801FFFF0\"\n";
  fs::path toml = s.write("game.toml", std::string("[program]\nname = \"P\"\nrom = \"/abs/rom.bin\"\nexe = \"x.exe\"\n") +
                                           four + "discs = []\ndisc = \"ignored.cue\"\ndisc_serials = [\"SLUS-1\"]\n" + k_recompiler);
  game_config cfg = cfg_load_game_toml(toml);
  EXPECT_EQ(cfg.name, "P");
  EXPECT_EQ(cfg.exe_path, s.dir / "x.exe");  // exe wins over rom
  EXPECT_TRUE(cfg.disc_paths.empty());
  EXPECT_EQ(cfg.disc_serials, std::vector<std::string>{"SLUS-1"});
  EXPECT_FALSE(cfg.has_disc_crc);

  s.write("game.toml",
          std::string("[game]\nname = \"G\"\nrom = \"/abs/rom.bin\"\n") + four + "\n[program]\nname = \"P\"\n" + k_recompiler);
  cfg = cfg_load_game_toml(toml);
  EXPECT_EQ(cfg.name, "G");
  EXPECT_EQ(cfg.exe_path, fs::path("/abs/rom.bin"));  // absolute kept as it is

  struct {
    std::string text, message;
  } refusals[] = {
      {"[other]\nx = 1\n", toml.string() + ": missing [game] (or [program]) block"},
      {std::string("[game]\nname = \"G\"\n") + four, toml.string() + ": [game] missing 'exe' or 'rom' field"},
      {"[game]\nname = \"G\"\nexe = \"x\"\nload_address = \"zz\"\n",
       "config field 'game.load_address': expected hex string, got 'zz' (stoul: no conversion)"},
  };
  for (auto& r : refusals) {
    s.write("game.toml", r.text);
    EXPECT_EQ(load_error(toml), r.message);
  }
  // Library errors pass through: a hex value written as an integer, a missing name.
  s.write("game.toml", std::string("[game]\nname = \"G\"\nexe = \"x\"\n") + "load_address = 65536\n");
  EXPECT_THROW(cfg_load_game_toml(toml), toml::type_error);
  s.write("game.toml", std::string("[game]\nexe = \"x\"\n") + four);
  EXPECT_THROW(cfg_load_game_toml(toml), std::out_of_range);
  s.write("game.toml", "game = 5\n");  // a section that is not a table
  EXPECT_THROW(cfg_load_game_toml(toml), toml::type_error);
}

// A value of the wrong type is said in one line: the file and line, the
// key as it stands in the file, what it holds and what was expected. The
// error stays the library's type error.
TEST(GameToml, WrongTypeNamesFileKeyAndType) {
  scratch s("wrong_type");
  s.mark_root();
  const std::string head = "load_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\n";
  struct {
    std::string text;
    const char* said;
  } rows[] = {
      {"[game]\nname = 42\nexe = \"x\"\n" + head + k_recompiler, "line 2: game.name is an integer, where a string is expected"},
      {"[game]\nname = \"G\"\nexe = \"x\"\n" + head + k_recompiler + "[runtime]\nidle_skip = \"maybe\"\n",
       "line 10: runtime.idle_skip is a string, where a boolean (true or false) is expected"},
      {"[game]\nname = \"G\"\nexe = \"x\"\n" + head + "discs = [\"a.cue\", 5]\n" + k_recompiler,
       "line 7: game.discs[1] is an integer, where a string is expected"},
      {"[game]\nname = \"G\"\nexe = \"x\"\nload_address = 65536\n" + k_recompiler,
       "line 4: game.load_address is an integer, where a string is expected"},
      {"game = 5\n", "line 1: game is an integer, where a table is expected"},
  };
  for (const auto& r : rows) {
    const fs::path toml = s.write("game.toml", r.text);
    std::string what;
    try {
      cfg_load_game_toml(toml);
    } catch (const toml::type_error& e) {
      what = e.what();
    }
    EXPECT_EQ(what.rfind(toml.string() + " line ", 0), 0u) << what;
    EXPECT_NE(what.find(r.said), std::string::npos) << what;
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    EXPECT_EQ(what.find("bad_cast"), std::string::npos) << what;
  }
}

TEST(GameToml, NotFoundAndSyntaxError) {
  scratch s("missing");
  fs::path cwd = fs::current_path();
  fs::current_path(s.dir);
  EXPECT_EQ(load_error("nope/game.toml"), "game config not found: " + (s.dir / "nope/game.toml").string());
  fs::current_path(cwd);
  fs::path toml = s.write("game.toml", "[game\nname = 1\n");
  std::string e = load_error(toml);
  EXPECT_EQ(e.rfind("TOML syntax error in " + toml.string() + ": ", 0), 0u) << e;
}

TEST(GameToml, ProjectRoot) {
  scratch s("root");
  s.write(".git/HEAD", "ref\n");
  fs::path cfg = s.write("a/b/game.toml", "");
  EXPECT_EQ(cfg_project_root(cfg), s.dir);  // a marker two folders up
  s.write("a/b/licenses/tarnwick-LICENSE", "x");
  EXPECT_EQ(cfg_project_root(cfg), s.dir / "a" / "b");  // the license marker wins
  s.write("a/CMakeLists.txt", "");
  fs::path other = s.write("a/c/game.toml", "");
  EXPECT_EQ(cfg_project_root(other), s.dir / "a");  // the nearest marker
  fs::path deep = s.write("1/2/3/4/5/6/7/8/game.toml", "");
  // The start folder and seven ancestors hold no marker (TempDir is not
  // searched as far as the .git here): the file's own folder.
  EXPECT_EQ(cfg_project_root(deep), deep.parent_path());
}

TEST(CfgHex, Conversions) {
  struct {
    const char* text;
    u32 value;
  } ok[] = {{"80010000", 0x80010000}, {"0x80010000", 0x80010000}, {"  0X80010000 junk", 0x80010000},
            {"ffffffff", 0xFFFFFFFF}, {"-1", 0xFFFFFFFF},         {"0xg", 0},
            {"00000000080010000", 0x80010000}};
  for (auto& c : ok) EXPECT_EQ(cfg_hex_field(c.text, "game.entry_pc"), c.value) << c.text;
  struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"0x100000000", "config field 'game.load_address': expected hex string, got '0x100000000' (stoul: out of range)"},
      {"", "config field 'game.load_address': expected hex string, got '' (stoul: no conversion)"},
      {"ghij", "config field 'game.load_address': expected hex string, got 'ghij' (stoul: no conversion)"},
  };
  for (auto& c : bad) {
    try {
      cfg_hex_field(c.text, "game.load_address");
      ADD_FAILURE() << c.text << " accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CfgStrip, ExeExtension) {
  EXPECT_EQ(cfg_strip_exe_extension("SLUS_123.EXE"), "SLUS_123");
  EXPECT_EQ(cfg_strip_exe_extension("Game.Bin"), "Game");
  EXPECT_EQ(cfg_strip_exe_extension("game.iso"), "game.iso");
  EXPECT_EQ(cfg_strip_exe_extension("exe"), "exe");
  EXPECT_EQ(cfg_strip_exe_extension(".exe"), "");
}

}  // namespace
