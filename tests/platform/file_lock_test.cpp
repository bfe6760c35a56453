// The companion lock files: made 0600 without following links, refused when
// the name is taken by anything but the user's own lock file (the file
// behind it keeps its bytes), leftovers replaced, the holder named as the
// kernel lists it, and no lock kept by a forked child.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

fs::path child_dir() { return tw_test::child_dir(); }

bool wait_for(const fs::path& p, double seconds) { return tw_test::wait_for_file(p.string(), seconds); }

// Names taken by something that is not a lock file of the user's: each is
// refused with a line naming it, nothing is written and the file behind the
// name (the card, another file of the user's) keeps its bytes.
TEST(FileLock, NameTakenByAnythingButOwnLockFileIsRefusedAndNothingIsWritten) {
  tw_test::scratch_dir dir("file_lock_refused");
  const fs::path card = dir.path() / "card1.mcd";
  const fs::path lock = dir.path() / "card1.mcd.lock";
  const fs::path other = dir.path() / "notes.txt";
  const std::string card_bytes(131072, 'S'), other_bytes = "the user's own notes\n";
  struct name_case {
    const char* name;
    std::function<void()> make;
    std::string said;  // the error, after the lock file's path
  };
  const std::vector<name_case> cases = {
      {"a link to the card", [&] { fs::create_symlink(card, lock); }, " is a symbolic link"},
      {"a link to another file", [&] { fs::create_symlink(other, lock); }, " is a symbolic link"},
      {"a dangling link", [&] { fs::create_symlink(dir.path() / "nowhere", lock); }, " is a symbolic link"},
      {"a folder", [&] { fs::create_directory(lock); }, " is a folder"},
      {"another user's file",
       [&] {
         put(lock, "12345\n");
         const passwd* nobody = getpwnam("nobody");
         ASSERT_NE(nobody, nullptr);
         ASSERT_EQ(chown(lock.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
       },
       " belongs to another user (uid " + std::to_string(getpwnam("nobody") ? getpwnam("nobody")->pw_uid : 0) + ")"},
      {"a second name of the card", [&] { fs::create_hard_link(card, lock); },
       " is one of 2 names of one file (a hard link)"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }, " is not a regular file"},
  };
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.name);
    put(card, card_bytes);
    put(other, other_bytes);
    c.make();
    const std::string lock_before = fs::is_regular_file(fs::symlink_status(lock)) ? slurp(lock) : "";
    file_lock held;
    long holder = -1;
    std::string error;
    EXPECT_EQ(file_lock_try(&held, card.string(), &holder, &error), FILE_LOCK_REFUSED);
    EXPECT_EQ(error, lock.string() + c.said);
    EXPECT_EQ(holder, 0);
    EXPECT_EQ(held.fd, -1);
    EXPECT_EQ(slurp(card), card_bytes) << "the card keeps its bytes";
    EXPECT_EQ(slurp(other), other_bytes) << "the other file keeps its bytes";
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere")) << "a dangling link's target is not made";
    EXPECT_TRUE(fs::exists(fs::symlink_status(lock))) << "the name is left as it was";
    if (fs::is_regular_file(fs::symlink_status(lock))) {
      EXPECT_EQ(slurp(lock), lock_before);
    }
    file_lock_release(&held);
    EXPECT_TRUE(fs::exists(fs::symlink_status(lock)));
    fs::remove_all(lock);
  }
}

// A new lock file is the user's own and closed to others (0600, whatever the
// umask lets through beyond that); it goes when the lock is let go.
TEST(FileLock, NewLockFileIsClosedToOthersAndGoesAtRelease) {
  tw_test::scratch_dir dir("file_lock_new");
  const mode_t old_mask = umask(0);
  const fs::path target = dir.path() / "card1.mcd";
  file_lock held;
  std::string error;
  ASSERT_EQ(file_lock_try(&held, target.string(), nullptr, &error), FILE_LOCK_HELD) << error;
  umask(old_mask);
  struct stat st;
  ASSERT_EQ(lstat((target.string() + ".lock").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  EXPECT_EQ(slurp(target.string() + ".lock"), std::to_string(getpid()) + "\n");
  file_lock_release(&held);
  EXPECT_FALSE(fs::exists(target.string() + ".lock"));
}

// A leftover of a killed run that anyone could open (an older run made them
// 0644) and that nobody holds is replaced by a new file of the user's own;
// its bytes are never written.
TEST(FileLock, UnheldLeftoverIsReplacedNotWritten) {
  tw_test::scratch_dir dir("file_lock_leftover");
  const fs::path target = dir.path() / "card1.mcd";
  const fs::path lock = dir.path() / "card1.mcd.lock";
  put(lock, "4242\n");
  ASSERT_EQ(chmod(lock.c_str(), 0644), 0);
  struct stat before;
  ASSERT_EQ(lstat(lock.c_str(), &before), 0);
  const int keep = open(lock.c_str(), O_RDONLY);  // another user who opened it long ago
  ASSERT_GE(keep, 0);
  file_lock held;
  std::string error;
  ASSERT_EQ(file_lock_try(&held, target.string(), nullptr, &error), FILE_LOCK_HELD) << error;
  struct stat after;
  ASSERT_EQ(lstat(lock.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file";
  EXPECT_EQ(after.st_mode & 077, 0u);
  // The old file, still open elsewhere, is no lock of anything: its holder
  // keeps no one out.
  EXPECT_EQ(flock(keep, LOCK_EX | LOCK_NB), 0);
  char old_bytes[8] = {};
  EXPECT_EQ(pread(keep, old_bytes, sizeof old_bytes, 0), 5);
  EXPECT_EQ(std::string(old_bytes), "4242\n") << "the leftover was not written";
  file_lock second;
  long holder = 0;
  EXPECT_EQ(file_lock_try(&second, target.string(), &holder, &error), FILE_LOCK_BUSY);
  EXPECT_EQ(holder, static_cast<long>(getpid()));
  close(keep);
  file_lock_release(&held);
}

// ---- two processes ----

// Holds the lock file the test made with flock itself, as any program may:
// what the file says is not who holds it.
TW_CHILD_ROLE(flock_holder) {
  const fs::path d = child_dir();
  const int fd = open((d / "card1.mcd.lock").c_str(), O_RDONLY);
  if (fd < 0 || flock(fd, LOCK_EX) != 0) std::_Exit(3);
  put(d / "holding", "");
  wait_for(d / "may_end", 30);
  std::_Exit(0);
}

TEST(FileLockTwoProcesses, BusyNamesTheProcessTheKernelListsAsHolder) {
  tw_test::scratch_dir dir("file_lock_holder");
  const fs::path lock = dir.path() / "card1.mcd.lock";
  put(lock, std::to_string(getpid()) + "\n");  // a number that is not the holder's
  ASSERT_EQ(chmod(lock.c_str(), 0600), 0);
  const pid_t child = tw_test::spawn_role("flock_holder", dir.path().string());
  ASSERT_GT(child, 0);
  ASSERT_TRUE(wait_for(dir.path() / "holding", 20));
  file_lock held;
  long holder = 0;
  std::string error;
  EXPECT_EQ(file_lock_try(&held, (dir.path() / "card1.mcd").string(), &holder, &error), FILE_LOCK_BUSY);
  EXPECT_EQ(holder, static_cast<long>(child));
  EXPECT_EQ(slurp(lock), std::to_string(getpid()) + "\n") << "the holder's file is not written";
  put(dir.path() / "may_end", "");
  EXPECT_EQ(tw_test::wait_child(child, 20).code, 0);
}

// Takes the lock, forks a child that lives on, and ends without letting go
// (as a run does when it is killed while a message box's process is up).
TW_CHILD_ROLE(forking_holder) {
  const fs::path d = child_dir();
  file_lock held;
  std::string error;
  if (file_lock_try(&held, (d / "card1.mcd").string(), nullptr, &error) != FILE_LOCK_HELD) std::_Exit(3);
  int running[2];
  if (pipe(running) != 0) std::_Exit(4);
  const pid_t pid = fork();
  if (pid == 0) {
    (void)!write(running[1], "r", 1);  // past the fork handlers: the child runs as it will
    for (;;) pause();
  }
  char c = 0;
  if (read(running[0], &c, 1) != 1) std::_Exit(5);
  put(d / "forked", std::to_string(pid));
  std::_Exit(0);
}

TEST(FileLockTwoProcesses, ForkedChildOfTheHolderKeepsNoLock) {
  tw_test::scratch_dir dir("file_lock_fork");
  const pid_t run = tw_test::spawn_role("forking_holder", dir.path().string());
  ASSERT_GT(run, 0);
  EXPECT_EQ(tw_test::wait_child(run, 20).code, 0);
  ASSERT_TRUE(wait_for(dir.path() / "forked", 5));
  const pid_t left = static_cast<pid_t>(std::stol(slurp(dir.path() / "forked")));
  ASSERT_EQ(kill(left, 0), 0) << "the forked child lives on";
  file_lock held;
  long holder = 0;
  std::string error;
  EXPECT_EQ(file_lock_try(&held, (dir.path() / "card1.mcd").string(), &holder, &error), FILE_LOCK_HELD)
      << error << " (holder " << holder << ")";
  file_lock_release(&held);
  kill(left, SIGKILL);
}

// Takes the lock and is killed (kill -9): its lock file stays behind.
TW_CHILD_ROLE(killed_holder) {
  const fs::path d = child_dir();
  file_lock held;
  std::string error;
  if (file_lock_try(&held, (d / "card1.mcd").string(), nullptr, &error) != FILE_LOCK_HELD) std::_Exit(3);
  raise(SIGKILL);
  std::_Exit(4);
}

// Another local user (nobody) tries to open the leftover to lock it.
TW_CHILD_ROLE(other_user_takes_lock) {
  const fs::path d = child_dir();
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) std::_Exit(3);
  const int fd = open((d / "card1.mcd.lock").c_str(), O_RDONLY);
  const int e = errno;
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) std::_Exit(10);  // it holds the user's card now
  std::_Exit(fd < 0 && e == EACCES ? 0 : 11);
}

TEST(FileLockTwoProcesses, LeftoverOfAKilledRunCannotBeTakenByAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  tw_test::scratch_dir dir("file_lock_killed");
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // a card folder others may look into
  const pid_t run = tw_test::spawn_role("killed_holder", dir.path().string());
  ASSERT_GT(run, 0);
  EXPECT_EQ(tw_test::wait_child(run, 20).signal, SIGKILL);
  ASSERT_TRUE(fs::exists(dir.path() / "card1.mcd.lock")) << "the killed run's lock file stays";
  const pid_t other = tw_test::spawn_role("other_user_takes_lock", dir.path().string());
  ASSERT_GT(other, 0);
  EXPECT_EQ(tw_test::wait_child(other, 20).code, 0) << "another user could open the lock file (10: and lock it)";
  file_lock held;
  std::string error;
  EXPECT_EQ(file_lock_try(&held, (dir.path() / "card1.mcd").string(), nullptr, &error), FILE_LOCK_HELD) << error;
  file_lock_release(&held);
}

}  // namespace
