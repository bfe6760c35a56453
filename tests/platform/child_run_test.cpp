// Running a child to its end through child_run: its output reaches the
// caller whole, and whether it runs past its time, is stopped by the caller,
// is ended with the run or exits by itself, nothing it started in its group
// outlives the run; a child whose starter is gone dies too.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/child_run.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_dir.h"

namespace {

const std::vector<std::string> k_env = {"PATH=/usr/bin:/bin"};

void collect(void* user, const char* data, std::size_t n) { static_cast<std::string*>(user)->append(data, n); }

// Running, and not merely a zombie waiting for its parent.
bool alive(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(f, stat)) return false;
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  return stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// The reparented grandchild may take a moment to be reaped or marked dead.
bool ends_soon(pid_t pid) {
  for (int i = 0; i < 200 && alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return !alive(pid);
}

pid_t read_pid(const std::string& text) {
  try {
    return static_cast<pid_t>(std::stol(text));
  } catch (...) {
    return -1;
  }
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p);
  std::string s;
  std::getline(f, s);
  return s;
}

// A child that starts a grandchild (its pid on the output, or in `pid_file`
// when the output goes nowhere) and then does `then`.
std::vector<std::string> parent_of_sleeper(const std::string& pid_file, const std::string& then) {
  const std::string report = pid_file.empty() ? "echo $!" : "echo $! > '" + pid_file + "'";
  return {"/bin/sh", "-c", "sleep 60 < /dev/null > /dev/null 2>&1 & " + report + "; " + then};
}

TEST(child_run, nothing_of_the_group_outlives_the_run_table) {
  tw_test::scratch_dir dir("child_run");
  ASSERT_FALSE(dir.path().empty());
  const struct {
    const char* name;
    bool piped;       // output to the caller, else to /dev/null
    bool stop;        // the caller's stop flag is set while it runs
    double seconds;   // the time limit
    const char* then; // what the child does after starting the sleeper
    bool timed_out, stopped;
    int exit_code;
  } rows[] = {
      {"past its time, output nowhere", false, false, 1.5, "wait", true, false, -1},
      {"past its time, output piped", true, false, 1.5, "wait", true, false, -1},
      {"stopped by the caller", true, true, 60, "wait", false, true, -1},
      {"exited by itself, output nowhere", false, false, 60, "exit 4", false, false, 4},
      {"exited by itself, output piped", true, false, 60, "exit 4", false, false, 4},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path pid_file = dir.path() / "pid";
    std::filesystem::remove(pid_file);
    std::string out;
    std::atomic<bool> stop{false};
    child_run_options options;
    options.limits.seconds = row.seconds;
    if (row.piped) {
      options.on_output = collect;
      options.user = &out;
    }
    if (row.stop) options.stop = &stop;
    std::thread stopper;
    if (row.stop)
      stopper = std::thread([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        stop.store(true);
      });
    const auto t0 = std::chrono::steady_clock::now();
    const child_run_result r =
        row.piped ? child_run(parent_of_sleeper("", row.then), k_env, options)
                  : child_run(parent_of_sleeper(pid_file.string(), row.then), k_env, options.limits);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (stopper.joinable()) stopper.join();
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.timed_out, row.timed_out);
    EXPECT_EQ(r.stopped, row.stopped);
    EXPECT_EQ(r.exit_code, row.exit_code);
    EXPECT_EQ(r.signal, row.timed_out || row.stopped ? SIGKILL : 0);
    EXPECT_LT(took, 30.0);
    const pid_t grandchild = read_pid(row.piped ? out : read_file(pid_file));
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ends_soon(grandchild)) << "the grandchild " << grandchild << " lives on";
  }
}

TEST(child_run, output_reaches_the_caller_whole) {
  std::string out;
  child_run_options options;
  options.limits.seconds = 60;
  options.on_output = collect;
  options.user = &out;
  // Errors share the pipe; what is written just before the exit still arrives.
  child_run_result r = child_run({"/bin/sh", "-c", "echo out; echo err 1>&2; exit 3"}, k_env, options);
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(out, "out\nerr\n");
  out.clear();
  r = child_run({"/usr/bin/python3", "-c", "import sys; sys.stdout.write('z' * 300000)"}, k_env, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(out, std::string(300000, 'z'));
  // A bare name is looked up only when asked; a missing program never starts.
  r = child_run({"sh", "-c", "echo found"}, k_env, options);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.spawn_errno, EINVAL);
  options.search_path = true;
  out.clear();
  r = child_run({"sh", "-c", "echo found"}, k_env, options);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(out, "found\n");
  options.search_path = false;
  r = child_run({"/nonexistent/tool"}, k_env, options);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.spawn_errno, ENOENT);
}

// What goes wrong when the run ends while a child is waited for: its whole
// group must be killed at once and the wait return, and no child start
// afterwards. Empty when all is well. Run in a process of its own: the end
// of the run is never undone.
std::string end_of_the_run_problems(const std::filesystem::path& dir) {
  const std::filesystem::path pid_file = dir / "pid";
  std::thread ender([&pid_file] {
    // Once the child and its grandchild are there (a bound the child meets
    // at once; past it the run ends all the same).
    tw_test::wait_for_file(pid_file.string(), 30);
    child_run_end_all();
  });
  child_run_options options;
  options.limits.seconds = 600;
  child_process child;
  const std::vector<std::string> argv = {
      "/bin/sh", "-c", "sleep 300 < /dev/null > /dev/null 2>&1 & echo $$ $! > '" + pid_file.string() + "'; wait"};
  if (child_start(argv, k_env, options, &child) != 0) {
    ender.join();
    return "the child did not start";
  }
  const pid_t group = child.pid;
  const child_run_result r = child_wait(&child, options);
  ender.join();
  std::string problems;
  if (!r.run_ending) problems += "the wait did not end with the run; ";
  if (r.timed_out || r.stopped || r.outgrew) problems += "another cause was named; ";
  if (r.signal != SIGKILL) problems += "the child was not killed; ";
  if (!child_run_ending()) problems += "the run is not marked as ending; ";
  if (!tw_test::process_group_ends(group, 10)) problems += "a process of the child's group lives on; ";
  child_process later;
  if (child_start({"/bin/true"}, k_env, options, &later) != ECANCELED) problems += "a child started after the end; ";
  return problems;
}

TEST(child_run, the_end_of_the_run_ends_the_waited_child_and_its_group) {
  tw_test::scratch_dir dir("child_run_end");
  ASSERT_FALSE(dir.path().empty());
  tw_test::expect_no_problems_in_own_process([&dir] { return end_of_the_run_problems(dir.path()); });
}

// A child whose starter ends without waiting for it (killed, say) is killed
// too: its parent-death signal is set before the program runs. This process
// takes the orphan as its subreaper, in a process of its own, so that the
// orphan's end can be awaited.
std::string orphan_problems() {
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return "cannot be a subreaper";
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  const pid_t starter = fork();
  if (starter == 0) {
    close(pipe_fds[0]);
    child_run_options options;
    child_process child;
    const pid_t pid = child_start({"/bin/sleep", "300"}, k_env, options, &child) == 0 ? child.pid : -1;
    // Once the program itself runs (the signal is set before it).
    for (int i = 0; pid > 0 && i < 3000; ++i) {
      std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
      std::string first;
      std::getline(cmdline, first, '\0');
      if (first == "/bin/sleep") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    (void)!write(pipe_fds[1], &pid, sizeof pid);
    _exit(0);
  }
  close(pipe_fds[1]);
  pid_t orphan = -1;
  const bool got = read(pipe_fds[0], &orphan, sizeof orphan) == ssize_t(sizeof orphan);
  close(pipe_fds[0]);
  int status = 0;
  waitpid(starter, &status, 0);
  if (!got || orphan <= 0) return "the child did not start";
  // It ends at once; the bound only keeps a failing test from hanging.
  for (int i = 0; i < 3000; ++i) {
    if (waitpid(orphan, &status, WNOHANG) == orphan)
      return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL ? "" : "the orphan ended otherwise";
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(orphan, SIGKILL);
  waitpid(orphan, &status, 0);
  return "the orphan outlived its starter";
}

TEST(child_run, a_child_dies_with_the_thread_that_started_it) {
  tw_test::expect_no_problems_in_own_process(orphan_problems);
}

}  // namespace
