#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/atomic_file.h"
#include "tests/support/child_process.h"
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

mode_t mode_of(const fs::path& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// The finished file's permissions: a replaced file keeps its own whatever the
// umask says (a private card stays private), a new one gets what the umask
// leaves of 0666, and a copy made with the original named gets the
// original's. The temporary is open to nobody else while it is written.
TEST_F(AtomicFileTest, ReplacedFileKeepsItsModeAndANewOneTakesTheUmask) {
  struct mode_case {
    const char* name;
    int before;  // the target's mode, -1: no target yet
    mode_t umask;
    mode_t after;
  };
  const mode_case cases[] = {
      {"a private card", 0600, 022, 0600},
      {"a card its group may read", 0640, 077, 0640},
      {"a card its group may write", 0664, 022, 0664},
      {"a read-only card", 0444, 022, 0444},
      {"a new file, umask 022", -1, 022, 0644},
      {"a new file, umask 077", -1, 077, 0600},
      {"a new file, umask 002", -1, 002, 0664},
  };
  for (const mode_case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = dir_ / "card1.mcd";
    fs::remove(target);
    if (c.before >= 0) {
      std::ofstream(target) << "old";
      ASSERT_EQ(chmod(target.c_str(), static_cast<mode_t>(c.before)), 0);
    }
    const mode_t old_mask = umask(c.umask);
    atomic_file f;
    std::string err;
    const bool opened = atomic_file_open(&f, target.string(), &err);
    struct stat temp {};
    const bool temp_seen = opened && stat(f.temp.c_str(), &temp) == 0;
    atomic_file_write(&f, "new", 3);
    const bool done = opened && atomic_file_commit(&f, false, &err);
    umask(old_mask);
    ASSERT_TRUE(done) << err;
    ASSERT_TRUE(temp_seen);
    EXPECT_EQ(temp.st_mode & 0077, 0u) << "the temporary is the user's alone";
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(mode_of(target), c.after);
  }
  // A copy takes its original's mode, whatever the umask gives a new file.
  const fs::path original = dir_ / "card2.mcd";
  std::ofstream(original) << "the user's own bytes";
  ASSERT_EQ(chmod(original.c_str(), 0600), 0);
  const mode_t old_mask = umask(022);
  bool exists = true;
  std::string err;
  const bool copied = atomic_write_new_file((dir_ / "card2.mcd.copy").string(), "x", 1, true, &exists, &err,
                                            original.c_str());
  const bool plain = atomic_write_new_file((dir_ / "notes.txt").string(), "x", 1, true, &exists, &err);
  umask(old_mask);
  ASSERT_TRUE(copied && plain) << err;
  EXPECT_EQ(mode_of(dir_ / "card2.mcd.copy"), 0600u);
  EXPECT_EQ(mode_of(dir_ / "notes.txt"), 0644u);
}

// A replaced file keeps its group when the user may give it; another user
// who rewrites a file of a group they are not in (here: nobody, a file of
// group root) drops the group's access rather than hand it to a group of
// theirs.
TEST(AtomicFileGroup, ReplacedFileKeepsItsGroupOrDropsTheGroupsAccess) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user and group";
  const passwd* nobody = getpwnam("nobody");
  const group* nogroup = getgrnam("nogroup");
  ASSERT_NE(nobody, nullptr);
  ASSERT_NE(nogroup, nullptr);
  ASSERT_NE(nobody->pw_gid, 0u);
  tw_test::scratch_dir dir("atomic_group");
  // The user may give the group (root may give any): kept with the mode.
  const fs::path own = dir.path() / "shared.mcd";
  std::ofstream(own) << "old";
  ASSERT_EQ(chown(own.c_str(), 0, nogroup->gr_gid), 0);
  ASSERT_EQ(chmod(own.c_str(), 0660), 0);
  std::string err;
  ASSERT_TRUE(atomic_write_file(own.string(), "new", 3, false, &err)) << err;
  struct stat st;
  ASSERT_EQ(stat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, nogroup->gr_gid);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  // nobody's file of group root in nobody's folder, rewritten by nobody.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const fs::path folder = dir.path() / "nobody";
  fs::create_directory(folder);
  ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const fs::path theirs = folder / "card1.mcd";
  std::ofstream(theirs) << "old";
  ASSERT_EQ(chown(theirs.c_str(), nobody->pw_uid, 0), 0);
  ASSERT_EQ(chmod(theirs.c_str(), 0640), 0);
  const pid_t child = tw_test::spawn_role("nobody_rewrites", folder.string());
  ASSERT_GT(child, 0);
  EXPECT_EQ(tw_test::wait_child(child, 30).code, 0);
  EXPECT_EQ(slurp(theirs), "new");
  ASSERT_EQ(stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, nobody->pw_uid);
  EXPECT_NE(st.st_gid, 0u) << "nobody cannot give the file to group root";
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "the new group gets no access";
}

}  // namespace

// Rewrites card1.mcd in its folder as the user nobody (exit 0 when written).
TW_CHILD_ROLE(nobody_rewrites) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0)
    std::_Exit(3);
  std::string err;
  std::_Exit(atomic_write_file(tw_test::child_dir() + "/card1.mcd", "new", 3, false, &err) ? 0 : 4);
}
