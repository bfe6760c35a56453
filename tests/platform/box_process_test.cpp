// The process of a message box: a child forked while a box is shown (as
// SDL forks the process that draws it) is ended by box_process_close_all,
// which lets a wait for it return, and ends by itself when the run ends.
#include "platform/box_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

fs::path child_dir() { return tw_test::child_dir(); }

// Waits until `p` exists, or until the child `pid` has ended without it
// (false); a child that hangs is ended by the test's own time limit.
bool wait_for(const fs::path& p, pid_t pid) {
  while (!fs::exists(p)) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return fs::exists(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A box's process as SDL's: forked while the box is shown, it runs until it
// is ended, with the exit signals blocked as the run's threads have them.
pid_t fork_box() {
  const pid_t pid = fork();
  if (pid == 0) {
    for (;;) pause();
  }
  return pid;
}

// The wait of SDL's box: retried while a signal interrupts it.
int wait_box(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
  }
  return status;
}

// Shows a "box", and from another thread the run's end closes it.
TW_CHILD_ROLE(box_closed_by_the_end) {
  const fs::path d = child_dir();
  sigset_t exit_signals;
  sigemptyset(&exit_signals);
  sigaddset(&exit_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &exit_signals, nullptr);
  if (!box_process_begin()) std::_Exit(3);
  const pid_t box = fork_box();
  // The end closes the box again on every tick until its wait returned, as
  // the exit path does: the child may not have recorded itself yet, which a
  // busy machine can make take any time.
  std::atomic<bool> returned{false};
  std::thread ender([&returned] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    while (!returned.load()) {
      box_process_close_all();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const int status = wait_box(box);
  returned.store(true);
  ender.join();
  const bool closed = box_process_end();
  const bool again = box_process_begin();
  std::ofstream(d / "result") << (WIFSIGNALED(status) ? WTERMSIG(status) : -1) << " " << closed << " " << again;
  std::_Exit(0);
}

TEST(BoxProcess, TheRunsEndClosesTheBoxAndTheWaitReturns) {
  tw_test::scratch_dir dir("box_closed");
  const pid_t role = tw_test::spawn_role("box_closed_by_the_end", dir.path().string());
  ASSERT_GT(role, 0);
  const tw_test::child_end end = tw_test::wait_child(role, 10);
  EXPECT_FALSE(end.timed_out) << "the wait for the box did not return";
  EXPECT_EQ(end.code, 0);
  std::ifstream in(dir.path() / "result");
  const std::string result((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(result, std::to_string(SIGKILL) + " 1 0") << "killed, closed for the end, and no box after it";
}

// Shows a "box" and waits; the test kills this process as kill -9 would.
TW_CHILD_ROLE(box_of_a_killed_run) {
  const fs::path d = child_dir();
  if (!box_process_begin()) std::_Exit(3);
  const pid_t box = fork_box();
  std::ofstream(d / "box") << box;
  wait_box(box);
  std::_Exit(0);
}

// The state letter of a process ('Z' once it ended and is not reaped yet),
// 0 when there is no such process.
char state_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

TEST(BoxProcess, BoxProcessEndsWhenTheRunIsKilled) {
  tw_test::scratch_dir dir("box_killed");
  const pid_t role = tw_test::spawn_role("box_of_a_killed_run", dir.path().string());
  ASSERT_GT(role, 0);
  ASSERT_TRUE(wait_for(dir.path() / "box", role));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  pid_t box = 0;
  std::ifstream(dir.path() / "box") >> box;
  ASSERT_GT(box, 0);
  ASSERT_NE(state_of(box), 0) << "the box's process runs";
  kill(role, SIGKILL);
  tw_test::wait_child(role, 10);
  // The box's process ends once it gets a CPU to take its signal on, which
  // a busy machine may make take any time; one that outlives the run waits
  // for the test's own time limit.
  char state = state_of(box);
  while (state != 0 && state != 'Z') {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    state = state_of(box);
  }
  EXPECT_TRUE(state == 0 || state == 'Z') << "the box's process outlived the run (state " << state << ")";
}

}  // namespace
