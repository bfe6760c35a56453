#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/atomic_file.h"
#include "tests/support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  size_t entries() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  tw_test::scratch_dir scratch_{"atomic"};
  const fs::path& dir_ = scratch_.path();
};

TEST_F(AtomicFileTest, ReplacesTheTargetAndLeavesNoTemporary) {
  const fs::path target = dir_ / "card1.mcd";
  std::ofstream(target) << "old contents";
  std::string err;
  ASSERT_TRUE(atomic_write_file(target.string(), "new", 3, true, &err)) << err;
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, StreamedWritesCommitTogether) {
  const fs::path target = dir_ / "report.json";
  atomic_file f;
  std::string err;
  ASSERT_TRUE(atomic_file_open(&f, target.string(), &err)) << err;
  atomic_file_write(&f, "{\"a\":", 5);
  EXPECT_FALSE(fs::exists(target)) << "nothing visible before commit";
  atomic_file_write(&f, "1}", 2);
  ASSERT_TRUE(atomic_file_commit(&f, false, &err)) << err;
  EXPECT_EQ(slurp(target), "{\"a\":1}");
}

TEST_F(AtomicFileTest, AbortKeepsTheOldFile) {
  const fs::path target = dir_ / "settings.toml";
  std::ofstream(target) << "keep";
  atomic_file f;
  std::string err;
  ASSERT_TRUE(atomic_file_open(&f, target.string(), &err));
  atomic_file_write(&f, "partial", 7);
  atomic_file_abort(&f);
  atomic_file_abort(&f);
  EXPECT_EQ(slurp(target), "keep");
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicFileTest, MissingFolderFailsWithAReason) {
  std::string err;
  EXPECT_FALSE(atomic_write_file((dir_ / "no" / "such" / "x").string(), "x", 1, false, &err));
  EXPECT_NE(err.find("cannot create"), std::string::npos) << err;
}

TEST_F(AtomicFileTest, RenameOntoADirectoryFailsAndCleansUp) {
  const fs::path target = dir_ / "occupied";
  fs::create_directories(target / "inner");
  std::string err;
  EXPECT_FALSE(atomic_write_file(target.string(), "x", 1, false, &err));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(entries(), 1u) << "the temporary is removed";
}

}  // namespace
