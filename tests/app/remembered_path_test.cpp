/*
 * Writes a path into a small text file and reads it back, checking the exact bytes on disk as well
 * as the returned path. A path inside the base folder is kept relative to it, and another one
 * stays absolute. Every case gets its own scratch folder, and the read and write calls take that
 * folder as an argument.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/remembered_path.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class RememberedPath : public ::testing::Test {
 protected:
  std::string read_file(const char* name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  tw_test::scratch_dir scratch_{"remembered"};
  // This reference points into scratch_, so scratch_ has to be declared first: members are built
  // in declaration order.
  const fs::path& dir_ = scratch_.path();
};

TEST_F(RememberedPath, LineForms) {
  EXPECT_EQ(remembered_path_line(dir_, dir_ / "discs/game.cue"), "discs/game.cue\n");
  EXPECT_EQ(remembered_path_line(dir_, "/elsewhere/game.cue"), "/elsewhere/game.cue\n");
  EXPECT_EQ(remembered_path_line(dir_ / "sub", dir_ / "game.cue"), (dir_ / "game.cue").string() + "\n")
      << "outside the folder: absolute";
  EXPECT_EQ(remembered_path_line(dir_, dir_ / "a\\b.cue"), "a/b.cue\n") << "backslashes become slashes";
  EXPECT_EQ(remembered_path_line(dir_, dir_ / "Y:/game.cue"), (dir_ / "Y:/game.cue").string() + "\n")
      << "a folder named like a drive would read back as one: absolute";
}

TEST_F(RememberedPath, RoundTripAndReadRules) {
  ASSERT_TRUE(remembered_path_write_in(dir_, "disc.cfg", dir_ / "discs/game.cue"));
  EXPECT_EQ(read_file("disc.cfg"), "discs/game.cue\n");
  EXPECT_EQ(remembered_path_read_in(dir_, "disc.cfg"), dir_ / "discs/game.cue")
      << "a relative line is read against the executable's folder";
  // Only the first line counts, and its carriage return must not end up in the path.
  std::ofstream(dir_ / "bios.cfg", std::ios::binary) << "bios/scph.bin\r\n\r\nsecond line\n";
  EXPECT_EQ(remembered_path_read_in(dir_, "bios.cfg"), dir_ / "bios/scph.bin");
  std::ofstream(dir_ / "empty.cfg") << "\n";
  EXPECT_TRUE(remembered_path_read_in(dir_, "empty.cfg").empty());
  EXPECT_TRUE(remembered_path_read_in(dir_, "missing.cfg").empty());
}

TEST_F(RememberedPath, WriteIntoMissingFolderFails) {
  // The writer does not create its folder; it reports failure and leaves the disk as it was.
  EXPECT_FALSE(remembered_path_write_in(dir_ / "gone", "disc.cfg", "/g.cue"));
  EXPECT_FALSE(fs::exists(dir_ / "gone"));
}

TEST_F(RememberedPath, WriteReplacesWholeFileWithoutLeftovers) {
  // The old text is longer than the new, so an overwrite in place without truncation would leave
  // its tail behind.
  std::ofstream(dir_ / "disc.cfg") << "a/very/long/previous/path/that/is/longer.cue\nextra\n";
  ASSERT_TRUE(remembered_path_write_in(dir_, "disc.cfg", dir_ / "g.cue"));
  EXPECT_EQ(read_file("disc.cfg"), "g.cue\n");
  size_t files = 0;
  for (auto& e : fs::directory_iterator(dir_)) (void)e, ++files;
  EXPECT_EQ(files, 1u) << "no temporary left behind";
}

}  // namespace
