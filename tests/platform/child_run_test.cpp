// Running a child to its end through child_run: its output reaches the
// caller whole, and whether it runs past its time, is stopped by the caller
// or exits by itself, nothing it started in its group outlives the run.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "platform/child_run.h"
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

}  // namespace
