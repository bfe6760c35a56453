// The built program run from a folder of its own: the binary is copied into
// a fresh temporary folder (its executable folder) which is also the working
// folder, so nothing of the repository is picked up. Shared by the program
// tests.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

struct run_result {
  std::string out;  // standard output
  std::string err;  // standard error
  int code = -1;    // exit code, -1 when it did not exit normally
  bool stopped = false;  // the run was still going at its time limit and was sent SIGTERM
};

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw_prog_XXXXXX";
    root_ = mkdtemp(tmpl);
    dir_ = root_ / "app";
    fs::create_directory(dir_);
    fs::copy_file(TW_BINARY_DIR "/tarnwick", dir_ / "tarnwick");
    fs::permissions(dir_ / "tarnwick", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs the copied program with `args` and `env` (on top of this
  // environment less its display and PSX_/PS1_ switches). A run still going
  // after `term_after_ms` (0: no limit) is sent SIGTERM and counts as
  // stopped; one for which `until` (asked every 10 ms) turns true is sent
  // SIGTERM then, which is how a program that never returns is ended at an
  // event. The limit counts the wall clock less the time the program's main
  // thread waited for a CPU: a machine that other work keeps busy gives the
  // run the same chance to get somewhere as an idle one.
  run_result run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                 int term_after_ms = 30000, const std::function<bool()>& until = {}) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("PSX_", 0) == 0 || v.rfind("PS1_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 ||
          v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("APPIMAGE=", 0) == 0)
        continue;
      env_text.push_back(v);
    }
    for (const std::string& v : env) env_text.push_back(v);
    std::vector<std::string> argv_text = prefix_;
    argv_text.push_back((dir_ / "tarnwick").string());
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    fs::path out = root_ / "out.txt", err = root_ / "err.txt";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(cwd_.empty() ? dir_.c_str() : cwd_.c_str()) != 0) _exit(126);
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    int status = 0;
    bool done = false, met = false;
    const auto start = std::chrono::steady_clock::now();
    unsigned long long last_wait = tw_test::cpu_wait_ns(pid), held = 0;
    while (term_after_ms > 0) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        done = true;
        break;
      }
      if (until && until()) {
        met = true;
        break;
      }
      const unsigned long long wait = tw_test::cpu_wait_ns(pid);
      if (wait > last_wait) held += wait - last_wait;
      last_wait = wait;
      const double had_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() -
          static_cast<double>(held) / 1e6;
      if (had_ms >= term_after_ms) break;
      usleep(10 * 1000);
    }
    if (!done) {
      if (term_after_ms > 0) kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
    }
    run_result r;
    r.stopped = !done && !met && term_after_ms > 0;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::stringstream ss(text);
    for (std::string l; std::getline(ss, l);) v.push_back(l);
    return v;
  }

  fs::path root_, dir_;
  fs::path cwd_;  // working folder of the runs; empty = the executable's folder
  std::vector<std::string> prefix_;  // a program (full path) and its words run before the program
};

}  // namespace
