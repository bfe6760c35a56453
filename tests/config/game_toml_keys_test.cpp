// game.toml's known keys: every game.toml the project ships or tests with
// reads without a note, and each unknown key or section gets one.
#include "config/game_toml_keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "config/game_config.h"
#include "platform/toml_read.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Only the parsed text is examined and no game_config is built, so a row may leave out keys that a
// real load requires, such as the executable.
std::vector<game_toml_unknown> unknown_of(const std::string& text) {
  return cfg_game_toml_unknown(toml_parse_text(text, "game.toml"));
}

// Every file that is a game.toml or a piece of one: each game.toml under
// guest/, tests/ and data/, and the section fixtures the readers' tests load.
std::vector<fs::path> project_game_tomls() {
  std::vector<fs::path> found;
  const fs::path src(TW_SOURCE_DIR);
  for (const char* top : {"guest", "tests", "data"}) {
    std::error_code ec;
    // A top folder that is absent is skipped without an error, which is why the caller checks
    // afterwards that enough files were found.
    if (!fs::is_directory(src / top, ec)) continue;
    // The error_code overloads keep the walk from throwing as it advances; an error ends the walk
    // of this top folder and keeps what was found before it.
    for (auto it = fs::recursive_directory_iterator(src / top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (it->is_regular_file() && it->path().filename() == "game.toml") found.push_back(it->path());
  }
  // The section fixtures have names such as cull.toml, which the filter above passes over, so they
  // are gathered by extension. This iterator takes no error_code: a missing folder throws and
  // fails the test.
  for (const auto& e : fs::directory_iterator(fs::path(TW_TEST_FIXTURES) / "config" / "sections"))
    if (e.path().extension() == ".toml") found.push_back(e.path());
  return found;
}

TEST(GameTomlKeys, EveryProjectGameTomlHasNoUnknownKey) {
  const std::vector<fs::path> files = project_game_tomls();
  bool saw_demo = false;
  for (const fs::path& p : files) {
    saw_demo = saw_demo || p.parent_path().filename() == "demo";
    // The files are parsed but not loaded, so pieces of a game.toml can be checked too.
    // ADD_FAILURE does not stop the loop, and one run reports each unknown key it meets.
    for (const game_toml_unknown& u : cfg_game_toml_unknown(toml_parse_file(p)))
      ADD_FAILURE() << p.string() << " line " << u.line << ": " << u.what;
  }
  // The loop above passes when it has nothing to look at, so this check and the next one make a
  // search that found too little fail.
  EXPECT_TRUE(saw_demo) << "the demo's game.toml was not found under " << TW_SOURCE_DIR;
  EXPECT_GE(files.size(), 5u);
}

TEST(GameTomlKeys, EachUnknownKeyOrSectionGetsOneLine) {
  struct row {
    const char* text;
    u32 line;
    const char* what;
  } rows[] = {
      {"[game]\nname = \"x\"\n[video]\nrendrer = \"opengl\"\n", 4, "unknown key [video] rendrer; ignored"},
      {"[game]\nname = \"x\"\n[sound]\nvolume = 3\n", 3, "unknown section [sound]; ignored"},
      {"stray = 1\n[game]\nname = \"x\"\n", 1, "unknown key stray; ignored"},
      {"[game]\nnmae = \"x\"\n", 2, "unknown key [game] nmae; ignored"},
      {"[widescreen.cull]\nguard_pixles = 4\n", 2, "unknown key [widescreen.cull] guard_pixles; ignored"},
      {"[widescreen.cul]\nguard_pixels = 4\n", 1, "unknown section [widescreen.cul]; ignored"},
      {"[[draw_distance.clamp]]\naddress = 0x80010000\nexpected = 0\nreg = 2\nmaxx = 9\n", 5,
       "unknown key [[draw_distance.clamp]] maxx; ignored"},
      {"[[widescreen.cull.aspect_cone.sites]]\naddress = 1\nexpected = 2\nqueue_gaurd = true\n", 4,
       "unknown key [[widescreen.cull.aspect_cone.sites]] queue_gaurd; ignored"},
      {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [2]\nlba = 3\n", 4,
       "unknown key [[runtime.warm_cd_routes]] lba; ignored"},
      {"[[cheats]]\nname = \"x\"\n", 1, "unknown section [[cheats]]; ignored"},
  };
  for (const row& r : rows) {
    const std::vector<game_toml_unknown> got = unknown_of(r.text);
    // Exactly one note per row; the ASSERT also protects got[0] below, and a wrong count ends the
    // test without trying the later rows.
    ASSERT_EQ(got.size(), 1u) << r.text;
    EXPECT_EQ(got[0].line, r.line) << r.text;
    EXPECT_EQ(got[0].what, r.what) << r.text;
  }
}

// Covers the spellings that are easy to lose from the list of known keys: [program] for [game],
// rom for exe, inline tables alone and inside an array, and the single table
// [runtime.warm_cd_route] beside the [[runtime.warm_cd_routes]] form used above.
TEST(GameTomlKeys, KnownKeysOfEveryKindGetNoLine) {
  EXPECT_TRUE(unknown_of("[program]\nname = \"x\"\nrom = \"a.exe\"\n"
                         "[recompiler]\nseeds = \"s\"\n[[recompiler.patch]]\nid = \"a\"\naddress = 1\n"
                         "expected = 2\nreplacement = 3\nnote = \"n\"\n"
                         "[widescreen.cull.aspect_cone]\nforward_addr = 1\n"
                         "[localization]\nlanguages = [{code = \"en\", label = \"English\"}]\n"
                         "[timing]\nguest_cycle_scale_gate = {addr = 0, value = 1}\n"
                         "[runtime.warm_cd_route]\narm_lba = 1\nlbas = [2]\n")
                  .empty());
}

TEST(GameTomlKeys, LoadKeepsTheFileAndListsTheUnknownKeys) {
  tw_test::scratch_dir dir("game_toml_keys");
  // With an empty path, p would be a bare "game.toml" and the next statement would write into the
  // current folder.
  ASSERT_FALSE(dir.path().empty());
  const fs::path p = dir.path() / "game.toml";
  // All header values are given, so a.exe need not exist. The temporary stream is closed at the
  // end of this statement, before the load reads the file.
  std::ofstream(p) << "[game]\nname = \"Typo\"\nexe = \"a.exe\"\nload_address = \"0x80010000\"\nentry_pc = \"0x80010000\"\n"
                      "text_size = \"0x1000\"\nstack_base = \"0x801FFF00\"\n[recompiler]\nseeds = \"s.seeds\"\n[video]\nrendrer = \"opengl\"\n";
  game_config cfg = cfg_load_game_toml(p);
  EXPECT_EQ(cfg.name, "Typo");
  ASSERT_EQ(cfg.unknown.size(), 1u);
  EXPECT_EQ(cfg.unknown[0].line, 11u);
  EXPECT_EQ(cfg.unknown[0].what, "unknown key [video] rendrer; ignored");
}

}  // namespace
