#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>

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

// A write refused by the system names that refusal, not what closing the
// file left in errno.
TEST_F(AtomicFileTest, AFailedWriteNamesItsOwnError) {
  const fs::path target = dir_ / "card1.mcd";
  std::ofstream(target) << "old";
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::string big(1 << 16, 'x');
  std::string err;
  const bool ok = atomic_write_file(target.string(), big.data(), big.size(), true, &err);
  setrlimit(RLIMIT_FSIZE, &before);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find(std::strerror(EFBIG)), std::string::npos) << err;
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(entries(), 1u) << "the temporary is removed";
}

// Write-through with a bare file name: the folder synced after the rename is
// the working directory.
TEST(AtomicFileFolder, WriteThroughOfABareNameSyncsTheWorkingFolder) {
  tw_test::scratch_dir here("atomic_cwd", true);
  std::string err;
  ASSERT_TRUE(atomic_write_file("settings.toml", "a = 1\n", 6, true, &err)) << err;
  EXPECT_EQ(slurp(here.path() / "settings.toml"), "a = 1\n");
}

// The start-up sweep takes only what this writer leaves behind: the target's
// name, ".tmp" and six letters or digits, plain files, in the target's folder.
TEST_F(AtomicFileTest, SweepRemovesOnlyTheWritersOwnTemporaries) {
  const fs::path target = dir_ / "card1.mcd";
  std::ofstream(target) << "card";
  struct row {
    const char* name;
    bool removed;
  };
  const row rows[] = {
      {"card1.mcd.tmpAb12Cd", true},   {"card1.mcd.tmp000000", true},
      {"card1.mcd.tmpAb12C", false},   {"card1.mcd.tmpAb12Cde", false},
      {"card1.mcd.tmpAb-2Cd", false},  {"card1.mcd.bakAb12Cd", false},
      {"card2.mcd.tmpAb12Cd", false},  {"xcard1.mcd.tmpAb12Cd", false},
      {"card1.mcd.tmpAb12Cd.keep", false},
  };
  for (const row& r : rows) std::ofstream(dir_ / r.name) << "partial";
  fs::create_directories(dir_ / "card1.mcd.tmpFolder");  // not a file
  fs::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "sub" / "card1.mcd.tmpAb12Cd") << "elsewhere";
  fs::create_symlink(target, dir_ / "card1.mcd.tmpLinked");
  EXPECT_EQ(atomic_file_sweep(target.string()), 2);
  for (const row& r : rows) EXPECT_EQ(!fs::exists(dir_ / r.name), r.removed) << r.name;
  EXPECT_TRUE(fs::is_directory(dir_ / "card1.mcd.tmpFolder"));
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "card1.mcd.tmpAb12Cd"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "card1.mcd.tmpLinked"));
  EXPECT_EQ(slurp(target), "card");
  EXPECT_EQ(atomic_file_sweep((dir_ / "no_such_folder" / "card1.mcd").string()), 0);
}

}  // namespace
