// [recompiler] of game.toml: the translation keys, the patches and the code
// lists, read through cfg_load_game_toml.
#include "config/game_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// A fresh project folder per test with a game.toml of the given sections.
struct scratch {
  // Declared before `dir`, because members are initialized in this order and `dir` is taken from
  // `folder.path()`.
  tw_test::scratch_dir folder;
  fs::path dir;
  explicit scratch(const char* name)
      : folder((std::string("recompiler_") + name).c_str()), dir(folder.path()) {
    fs::create_directories(dir / "licenses");
    std::ofstream(dir / "licenses" / "tarnwick-LICENSE") << "license\n";
  }
  // Writes the same game.toml anew on each call, so the result of an earlier call then names the
  // new contents. `rest` follows the [game] keys directly: it has to open its own section, or its
  // keys would fall into [game].
  fs::path game(const std::string& exe, const std::string& rest) const {
    fs::path p = dir / "game.toml";
    // The stream is a temporary that is destroyed at the end of this statement, so the text is
    // flushed and the file closed before the path is handed out.
    std::ofstream(p) << "[game]\nname = \"T\"\nexe = \"" << exe
                     << "\"\nload_address = \"0x80010000\"\ntext_size = \"0x1000\"\n"
                        "entry_pc = \"0x80010000\"\nstack_base = \"0x801FFF00\"\n"
                     << rest;
    return p;
  }
};

// The message of the refusal of `path`, or "" when it loads.
std::string refusal(const fs::path& path) {
  // Only the message is kept, so our own refusals and the TOML library's errors look alike here.
  // The settings that were loaded are thrown away.
  try {
    cfg_load_game_toml(path);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Gives one complete array-of-tables entry ending in a line feed, so that calls can be joined with
// + to make several patches. Expected and replacement words differ but are fixed; the rows vary
// only id and address.
std::string patch(const char* id, const char* address) {
  return std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" + address +
         "\"\nexpected = \"0x0\"\nreplacement = \"0x1\"\n";
}

}  // namespace

TEST(RecompilerSection, FixtureGivesEveryKey) {
  fs::path path = fs::path(TW_TEST_FIXTURES) / "config" / "recompiler" / "game.toml";
  game_config cfg = cfg_load_game_toml(path);
  const recompiler_settings& r = cfg.recompiler;
  // Relative paths in the file are resolved against the project root, so the expected values are
  // built from it and do not depend on the folder the test runs in.
  const fs::path root = cfg.project_root;
  EXPECT_EQ(r.seeds_path, root / "seeds.txt");
  EXPECT_EQ(r.out_dir, root / "out/gen");
  EXPECT_FALSE(r.strict);
  EXPECT_EQ(r.discovery, "reachable");
  EXPECT_EQ(r.out_stem, "GAME");
  EXPECT_TRUE(r.bios_thunks_path.empty());
  ASSERT_EQ(r.patches.size(), 2u);  // ids differing only in letter case are two patches
  EXPECT_EQ(r.patches[0].id, "skip-wait");
  EXPECT_EQ(r.patches[0].address, 0x80010008u);
  EXPECT_EQ(r.patches[0].expected, 0x14400003u);
  EXPECT_EQ(r.patches[0].replacement, 0u);
  EXPECT_EQ(r.patches[0].note, "busy wait on the CD status");
  EXPECT_EQ(r.patches[1].id, "Skip-Wait");
  EXPECT_EQ(r.patches[1].note, "");
  const code_list_settings& c = cfg.code_lists;
  EXPECT_EQ(c.data_shard_funcs, std::vector<u32>{0x80010200u});
  // The addresses are kept as written, with their segment bits: one each in KSEG0, KUSEG and
  // KSEG1. They are not reduced to physical addresses on loading.
  EXPECT_EQ(c.mod_instruction_sites, (std::vector<u32>{0x80010010u, 0x00010014u, 0xA0010018u}));
  EXPECT_TRUE(c.load_charge_batch);
  EXPECT_EQ(c.load_charge_batch_funcs, (std::vector<u32>{0x80010000u, 0x80010100u}));
}

TEST(RecompilerSection, OnlySeedsGivesTheDefaults) {
  scratch s("defaults");
  game_config cfg = cfg_load_game_toml(s.game("bin/GAME.EXE", "[recompiler]\nseeds = \"s.txt\"\n"));
  EXPECT_EQ(cfg.recompiler.out_dir, cfg.project_root / "generated");
  EXPECT_TRUE(cfg.recompiler.strict);
  EXPECT_EQ(cfg.recompiler.discovery, "whole-image");
  // The stem comes from the exe path "bin/GAME.EXE", with the folder and the .EXE extension taken
  // off.
  EXPECT_EQ(cfg.recompiler.out_stem, "GAME");
  EXPECT_TRUE(cfg.recompiler.patches.empty());
  EXPECT_TRUE(cfg.code_lists.hot_funcs.empty());
  EXPECT_TRUE(cfg.code_lists.load_charge_batch_funcs.empty());
  EXPECT_FALSE(cfg.code_lists.load_charge_batch);
}

TEST(RecompilerSection, OutStemKeepsOtherExtensions) {
  scratch s("stem");
  // Only an .EXE ending is known to be dropped; ".45" is part of the name and stays, so the stem
  // is the whole file name.
  EXPECT_EQ(cfg_load_game_toml(s.game("ABCD_123.45", "[recompiler]\nseeds = \"s\"\n")).recompiler.out_stem,
            "ABCD_123.45");
  // An explicit `out_stem` wins over whatever the exe name would give.
  EXPECT_EQ(cfg_load_game_toml(s.game("x/game.bin", "[recompiler]\nseeds = \"s\"\nout_stem = \"g\"\n"))
                .recompiler.out_stem,
            "g");
}

TEST(RecompilerSection, BatchListGivenIsNotReplaced) {
  scratch s("batch");
  game_config cfg = cfg_load_game_toml(s.game(
      "G.EXE", "[recompiler]\nseeds = \"s\"\nhot_funcs = [\"0x80010000\"]\nload_charge_batch = true\n"
               "load_charge_batch_funcs = [\"0x80020000\"]\n"));
  // The hot function 0x80010000 is neither added to the given list nor put in its place.
  EXPECT_EQ(cfg.code_lists.load_charge_batch_funcs, std::vector<u32>{0x80020000u});
}

// The runtime refuses a file without [recompiler], as the translator does.
TEST(RecompilerSection, AbsentSectionIsRefused) {
  scratch s("absent");
  EXPECT_EQ(refusal(s.game("G.EXE", "")), (s.dir / "game.toml").string() + ": missing [recompiler] block");
  // Another section being present does not help: the block itself has to be there, even though the
  // rest of the file is well formed.
  EXPECT_EQ(refusal(s.game("G.EXE", "[data_shards]\nfuncs = []\n")),
            (s.dir / "game.toml").string() + ": missing [recompiler] block");
}

TEST(RecompilerSection, Refusals) {
  scratch s("refusals");
  const std::string file = (s.dir / "game.toml").string();
  // The table also fixes which check comes first. Two patches named 'a' with the second at
  // 0x80010002 are refused for the alignment, not for the repeated id. The duplicate-address rows
  // compare physical addresses: 0x80010000 and 0xA0010000 both reduce to 0x00010000, which is the
  // address the message shows.
  struct row {
    std::string rest;
    std::string message;  // "" = accepted
  } rows[] = {
      {"[recompiler]\nstrict = true\n", file + ": [recompiler] missing 'seeds' field"},
      {"[recompiler]\nseeds = \"s\"\ndiscovery = \"Reachable\"\n",
       file + ": [recompiler].discovery must be 'whole-image' or 'reachable'"},
      {"[recompiler]\nseeds = \"s\"\n" + patch("", "0x80010000"), "recompiler.patch.id must not be empty"},
      {"[recompiler]\nseeds = \"s\"\n" + patch("a", "0x80010000") + patch("a", "0x80010002"),
       file + ": recompiler patch 'a' address 0x80010002 is not instruction-aligned"},
      {"[recompiler]\nseeds = \"s\"\n" + patch("a", "0x80010000") + patch("a", "0x80010004"),
       file + ": duplicate [[recompiler.patch]] id 'a'"},
      {"[recompiler]\nseeds = \"s\"\n" + patch("a", "0x00010000") + patch("b", "0x80010000"),
       file + ": duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
      {"[recompiler]\nseeds = \"s\"\n" + patch("a", "0x80010000") + patch("b", "0xA0010000"),
       file + ": duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
      {"[recompiler]\nseeds = \"s\"\n" + patch("a", "zz800100"),
       "config field 'recompiler.patch.address': expected hex string, got 'zz800100' (stoul: no conversion)"},
      {"[recompiler]\nseeds = \"s\"\nmod_instruction_sites = [\"0x807FFFFC\", \"0xA0000000\", \"0x007FFFFC\"]\n", ""},
      {"[recompiler]\nseeds = \"s\"\nmod_instruction_sites = [\"0x80800000\"]\n",
       "mod instruction site must be aligned main RAM"},
      {"[recompiler]\nseeds = \"s\"\nmod_instruction_sites = [\"0x80010002\"]\n",
       "mod instruction site must be aligned main RAM"},
      {"[recompiler]\nseeds = \"s\"\nmod_instruction_sites = [\"0xC0000000\"]\n",
       "mod instruction site must be aligned main RAM"},
  };
  // The accepted row holds edge addresses: 0x807FFFFC and 0x007FFFFC are the last words of the 8
  // MiB window in KSEG0 and KUSEG, and 0xA0000000 is the first word in KSEG1. One word further,
  // 0x80800000 is refused.
  for (const row& r : rows) {
    SCOPED_TRACE(r.rest);
    // The file is rewritten for each row in the same folder, which is why `file` can be worked out
    // once, before the rows that quote it.
    EXPECT_EQ(refusal(s.game("G.EXE", r.rest)), r.message);
  }
  // A missing patch key and a non-string list element are the library's errors.
  EXPECT_NE(refusal(s.game("G.EXE", "[recompiler]\nseeds = \"s\"\n[[recompiler.patch]]\nid = \"a\"\n")), "");
  // Just the fact of a refusal is checked for these two, so a change in the library's wording does
  // not break the test.
  EXPECT_NE(refusal(s.game("G.EXE", "[recompiler]\nseeds = \"s\"\nhot_funcs = [1]\n")), "");
}
