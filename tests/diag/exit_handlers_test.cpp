// The exit signals end the process at the main thread's next safe point
// with its exit hooks, never inside the signal handler; a main thread that
// never reaches one still ends. A write whose reader has gone fails
// instead of ending the process.
#include "diag/exit_handlers.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

int s_pipe_w = -1;
void hook_ran() {
  const char c = 'h';
  (void)!write(s_pipe_w, &c, 1);
}

struct child_result {
  int code = -1;
  bool hook = false;
  double seconds = 0;
};

// A CPU share as of a main thread that waits for a CPU all the time:
// every nanosecond of the wall clock a nanosecond of wait.
bool always_waiting(cpu_share* out) {
  const std::uint64_t now = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
  *out = {1000000u, now};
  return true;
}

// How the child's main thread meets its safe point.
enum class safe_point {
  polled,       // each millisecond
  never,        // not at all
  after_10_5_s  // 10.5 s after the exit request, its threads kept off a CPU all along
};

// A child that installs the handlers, says it is ready, then loops, calling
// the safe point as `polls` says; the parent sends `sig`.
child_result run_child(int sig, safe_point polls) {
  int ready[2], hooks[2];
  if (pipe(ready) != 0 || pipe(hooks) != 0) return {};
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    install_exit_handlers();
    if (polls == safe_point::after_10_5_s) exit_handlers_set_cpu_share_reader(always_waiting);
    s_pipe_w = hooks[1];
    std::atexit(hook_ran);
    const char c = 'r';
    (void)!write(ready[1], &c, 1);
    std::chrono::steady_clock::time_point asked{};
    for (;;) {
      if (polls == safe_point::polled) {
        EXPECT_EQ(exit_handlers_origin() == 0 || exit_handlers_origin() == sig, true);
        exit_handlers_poll();
      }
      if (polls == safe_point::after_10_5_s && exit_handlers_origin() != 0) {
        const auto now = std::chrono::steady_clock::now();
        if (asked == std::chrono::steady_clock::time_point{}) asked = now;
        if (now - asked >= std::chrono::milliseconds(10500)) exit_handlers_poll();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  close(ready[1]);
  close(hooks[1]);
  char c = 0;
  child_result r;
  if (read(ready[0], &c, 1) != 1) return r;
  kill(pid, sig);
  int status = 0;
  waitpid(pid, &status, 0);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.hook = read(hooks[0], &c, 1) == 1 && c == 'h';
  close(ready[0]);
  close(hooks[0]);
  return r;
}

TEST(exit_handlers, a_signal_ends_the_run_at_its_next_safe_point_with_the_exit_hooks) {
  for (int sig : {SIGTERM, SIGINT}) {
    const child_result r = run_child(sig, safe_point::polled);
    EXPECT_EQ(r.code, 0) << sig << ": 1 when the waiter ended it instead";
    EXPECT_TRUE(r.hook) << sig;
  }
}

// Without a safe point the waiter gives up after ten seconds: the process
// still ends (code 1, no exit hooks) instead of hanging.
TEST(exit_handlers, a_main_thread_that_never_reaches_a_safe_point_still_ends) {
  const child_result r = run_child(SIGTERM, safe_point::never);
  EXPECT_EQ(r.code, 1);
  EXPECT_FALSE(r.hook);
  EXPECT_GE(r.seconds, 9.5);
}

// The ten seconds leave out the time the host kept the threads waiting for
// a CPU: a run that gets none reaches its safe point later than ten seconds
// of the wall clock and still ends there, with its exit hooks.
TEST(exit_handlers, the_time_the_host_kept_the_threads_off_a_cpu_is_not_counted) {
  const child_result r = run_child(SIGTERM, safe_point::after_10_5_s);
  EXPECT_EQ(r.code, 0) << "1: the waiter ended the run";
  EXPECT_TRUE(r.hook);
  EXPECT_GE(r.seconds, 10.5);
}

TEST(exit_handlers, a_write_whose_reader_has_gone_fails_and_the_run_goes_on) {
  const pid_t pid = fork();
  if (pid == 0) {
    install_exit_handlers();
    int p[2];
    if (pipe(p) != 0) _exit(2);
    close(p[0]);
    const char c = 'x';
    const ssize_t wrote = write(p[1], &c, 1);
    _exit(wrote == -1 && errno == EPIPE ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

}  // namespace
