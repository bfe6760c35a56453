/*
 * Checks the start-up lookups that turn names and disc paths into files, serials and
 * table-of-contents requirements, and the stderr form of a start-up error. The path tests build
 * small trees in a scratch folder and compare the paths returned. The disc tests fill global
 * tables through disc_table_fill and read them back through the per-disc lookups, so the fixture
 * empties those globals after each test. The error test sets the start-up flags directly and puts
 * them back itself.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "config/startup_flags.h"
#include "app/startup_lookups.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class Lookups : public ::testing::Test {
 protected:
  // The tables are process-wide: an entry left behind would, for example, break the PerDiscSerials
  // check that starts from an empty table.
  void TearDown() override {
    cfg_disc_serials.clear();
    cfg_disc_fps.clear();
    cfg_disc_toc_default = disc_toc_requirement{};
  }
  tw_test::scratch_dir scratch_{"lookups", true};
  // Bound to a path owned by scratch_, so it must stay declared after it; members are initialised
  // in declaration order.
  const fs::path& dir_ = scratch_.path();
};

TEST_F(Lookups, SearchUpward) {
  fs::create_directories(dir_ / "a/b/c");
  std::ofstream(dir_ / "game.toml") << "";
  std::ofstream(dir_ / "a/b/game.toml") << "";
  EXPECT_EQ(path_search_upward(dir_ / "a/b/c", "game.toml"), dir_ / "a/b") << "nearest first";
  fs::remove(dir_ / "a/b/game.toml");
  EXPECT_EQ(path_search_upward(dir_ / "a/b/c", "game.toml"), dir_);
  EXPECT_EQ(path_search_upward(dir_ / "a/b/c", "c"), dir_ / "a/b") << "folders count as entries";
  EXPECT_TRUE(path_search_upward(dir_ / "a", "no-such-entry-tw").empty());
}

TEST_F(Lookups, ConfigFileLocate) {
  EXPECT_TRUE(config_file_locate(nullptr, nullptr).empty());
  EXPECT_TRUE(config_file_locate("", nullptr).empty());
  std::ofstream(dir_ / "here.toml") << "";
  // A relative name resolves into dir_, so this check needs the scratch folder to be the working
  // folder.
  EXPECT_EQ(config_file_locate("here.toml", nullptr), dir_ / "here.toml") << "made absolute";
  EXPECT_TRUE(config_file_locate((dir_ / "none.toml").c_str(), nullptr).empty());
  EXPECT_TRUE(config_file_locate("/no/such/dir/CMakeCache.txt", nullptr).empty())
      << "an absolute name is never searched next to the executable";
  // This test program lives in <build>/tests/app; the build folder two levels
  // above holds CMakeCache.txt, found by the upward search from the
  // executable's folder although the working folder has none.
  fs::path self_dir = fs::read_symlink("/proc/self/exe").parent_path();
  EXPECT_EQ(config_file_locate("CMakeCache.txt", nullptr),
            self_dir.parent_path().parent_path() / "CMakeCache.txt");
}

TEST_F(Lookups, DiscListPick) {
  const std::vector<std::string> three = {"d/Disc1.cue", "d/Disc2.cue", "d/Disc3.cue"};
  EXPECT_EQ(disc_list_pick(three, 2, "D/DISC2.CUE"), "D/DISC2.CUE") << "same disc: as written";
  // The disc number counts from 1, so 2 picks the second entry; disc_list_index_of below counts
  // from 0 and gives 2 for the third.
  EXPECT_EQ(disc_list_pick(three, 2, ""), "d/Disc2.cue");
  EXPECT_EQ(disc_list_pick(three, 2, "other.cue"), "d/Disc2.cue");
  EXPECT_EQ(disc_list_pick(three, 4, "mine.cue"), "mine.cue");
  EXPECT_EQ(disc_list_pick(three, 0, "mine.cue"), "mine.cue");
  // Number 1 is in range here, yet a list of one entry does not replace the path given.
  EXPECT_EQ(disc_list_pick({"only.cue"}, 1, "mine.cue"), "mine.cue");
  EXPECT_EQ(disc_list_pick({}, 1, "mine.cue"), "mine.cue");
  EXPECT_EQ(disc_list_index_of(three, "D/disc3.CUE"), 2);
  EXPECT_EQ(disc_list_index_of(three, "./d/Disc3.cue"), -1) << "no other normalisation";
  EXPECT_EQ(disc_list_index_of(three, ""), -1);
}

TEST_F(Lookups, PerDiscSerials) {
  EXPECT_EQ(cfg_disc_serial_for("a.cue", "SLUS-00001"), "SLUS-00001") << "no table: the default";
  // Paths and serials pair up by position.
  disc_table_fill(&cfg_disc_serials, {"b.cue", "c.cue", "d.cue"}, {"SLUS-1", "SLUS-2", ""});
  EXPECT_EQ(cfg_disc_serials.size(), 2u) << "empty serials are not added";
  EXPECT_EQ(cfg_disc_serial_for("a.cue", "SLUS-00001"), "") << "unlisted disc: no ID check";
  EXPECT_EQ(cfg_disc_serial_for("B.CUE", "SLUS-00001"), "SLUS-1");
  EXPECT_EQ(cfg_disc_serial_for("d.cue", "SLUS-00001"), "");
}

TEST_F(Lookups, TocRequirement) {
  cfg_disc_toc_default.full_cue_required = 1;
  cfg_disc_toc_default.required_tracks = 3;
  cfg_disc_toc_default.leadout_required = 1;
  cfg_disc_toc_default.required_leadout_lba = 123456;
  cfg_disc_toc_default.required_fp = "default-fp";
  // The second list is shorter, so two.cue gets no entry and, unlike an unlisted disc's serial,
  // falls back to the default.
  disc_table_fill(&cfg_disc_fps, {"one.cue", "two.cue"}, {"fp-one"});
  disc_toc_requirement listed = cfg_disc_toc_requirement_for("ONE.cue");
  EXPECT_EQ(listed.required_fp, "fp-one");
  EXPECT_EQ(listed.required_tracks, 3);
  EXPECT_EQ(listed.required_leadout_lba, 123456u);
  EXPECT_EQ(listed.full_cue_required, 1);
  EXPECT_EQ(cfg_disc_toc_requirement_for("two.cue").required_fp, "default-fp");
}

TEST_F(Lookups, HeadlessErrorWritesOnlyTheLine) {
  startup_headless = true;
  testing::internal::CaptureStderr();
  startup_show_error("Disc Could Not Be Mounted", "text\nmore");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Disc Could Not Be Mounted: text\nmore\n");
  startup_headless = false;
  // With headless off again, the second capture shows that the hidden-window flag alone is enough.
  startup_hidden_window = true;
  testing::internal::CaptureStderr();
  startup_show_error("T", "x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "T: x\n");
  startup_hidden_window = false;
}

}  // namespace
