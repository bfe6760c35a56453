// Running this test program again as a child process (posix_spawn, an
// argument vector, no shell) in a chosen role, watching what is left of a
// process group, and checking JSON files with Python's parser.
//
// A test file declares its roles with TW_CHILD_ROLE(name) { ... }: when
// the program starts with TW_CHILD_ROLE=name in its environment, that body
// runs before any test and the process ends there (the body must end it).
// The child finds its folder in TW_CHILD_DIR.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace tw_test {

// Starts this program with TW_CHILD_ROLE=role and TW_CHILD_DIR=dir added
// to the environment; the pid, or -1.
inline pid_t spawn_role(const char* role, const std::string& dir) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "TW_CHILD_", 9) != 0) env_text.emplace_back(*e);
  env_text.push_back(std::string("TW_CHILD_ROLE=") + role);
  env_text.push_back("TW_CHILD_DIR=" + dir);
  std::vector<char*> envp;
  for (std::string& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// Outcome of a child: exit code (or -1) and the signal that ended it (0).
struct child_end {
  int code = -1;
  int signal = 0;
  bool timed_out = false;
};

// The time the main thread of process `pid` has spent runnable but waiting
// for a CPU (its scheduler statistics); 0 where the host keeps none. Only
// the main thread: with several threads runnable on a busy machine their
// waits add up to more than the wall clock.
inline unsigned long long cpu_wait_ns(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  unsigned long long run = 0, wait = 0;
  return stat >> run >> wait ? wait : 0;
}

// Waits for the child; kills it once it has had `seconds` of the wall clock
// less the time its main thread waited for a CPU, so that a machine other
// work keeps busy only makes the wait longer, and a child that hangs
// (spinning or blocked) is still ended.
inline child_end wait_child(pid_t pid, double seconds) {
  child_end r;
  const auto start = std::chrono::steady_clock::now();
  unsigned long long last_wait = cpu_wait_ns(pid), held = 0;
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    const unsigned long long wait = cpu_wait_ns(pid);
    if (wait > last_wait) held += wait - last_wait;
    last_wait = wait;
    const double had = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
                       static_cast<double>(held) / 1e9;
    if (had > seconds) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      r.timed_out = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

// The folder a child role was given (TW_CHILD_DIR).
inline std::string child_dir() {
  const char* d = std::getenv("TW_CHILD_DIR");
  return d != nullptr ? d : "";
}

// Waits until `path` exists, at most `seconds`; false when it never came.
inline bool wait_for_file(const std::string& path, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Whether the process group `pgid` still has a member that is not a zombie
// (read from /proc).
inline bool process_group_alive(pid_t pgid) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream f(e.path() / "stat");
    std::string stat;
    if (!std::getline(f, stat)) continue;
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (!(rest >> state >> ppid >> pgrp)) continue;
    if (pgrp == long(pgid) && state != 'Z' && state != 'X') return true;
  }
  return false;
}

// Waits at most `seconds` for the group to be gone (a killed process may
// take a moment to be marked dead); true when it is.
inline bool process_group_ends(pid_t pgid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (process_group_alive(pgid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Runs `problems` in a process of its own (a death test), for what cannot
// be undone in this one (the end of the run, say): the test passes when it
// returns no text, and fails showing the text it returned.
inline void expect_no_problems_in_own_process(const std::function<std::string()>& problems) {
  EXPECT_EXIT(
      {
        const std::string text = problems();
        std::fprintf(stderr, "%s", text.c_str());
        std::fflush(stderr);
        _exit(text.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "^$");
}

// True when `path` holds one valid JSON value (or, with `lines`, one per
// line), by Python's json module.
inline bool json_file_valid(const std::string& path, bool lines = false) {
  const char* one = "import json,sys; json.load(open(sys.argv[1]))";
  const char* many =
      "import json,sys\nfor l in open(sys.argv[1]):\n  l=l.strip()\n  l and json.loads(l)";
  char py[] = "python3";
  char c[] = "-c";
  std::string code = lines ? many : one;
  std::string file = path;
  char* argv[] = {py, c, code.data(), file.data(), nullptr};
  pid_t pid = -1;
  if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv, environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tw_test

// Declares a child role of this test program (see above). The body runs
// from a global test environment, after every static of the program is set
// up and before any test.
#define TW_CHILD_ROLE(name)                                                        \
  static void tw_child_role_##name();                                              \
  namespace {                                                                      \
  struct tw_child_env_##name : ::testing::Environment {                            \
    void SetUp() override { tw_child_role_##name(); }                              \
  };                                                                               \
  const int tw_child_role_reg_##name = [] {                                        \
    const char* r = std::getenv("TW_CHILD_ROLE");                                  \
    if (r != nullptr && std::strcmp(r, #name) == 0)                                \
      ::testing::AddGlobalTestEnvironment(new tw_child_env_##name);                \
    return 0;                                                                      \
  }();                                                                             \
  }                                                                                \
  static void tw_child_role_##name()
