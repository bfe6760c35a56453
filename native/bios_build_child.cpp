#include "native/bios_build_child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/child_run.h"

namespace {

constexpr std::size_t k_line_max = 1023;

struct line_splitter {
  std::string pending;
  bios_child_line_fn fn;
  void* user;
  void feed(const char* data, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (data[i] == '\n') {
        flush();
        continue;
      }
      pending.push_back(data[i]);
      if (pending.size() == k_line_max) flush();
    }
  }
  void flush() {
    if (fn != nullptr) fn(user, pending.c_str());
    pending.clear();
  }
};

}  // namespace

std::vector<std::string> bios_child_environment() {
  std::vector<std::string> env;
  for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v != nullptr) env.push_back(std::string(name) + "=" + v);
  }
  if (std::getenv("PATH") == nullptr) env.emplace_back("PATH=/usr/bin:/bin");
  return env;
}

bios_child_result bios_child_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 double seconds, bool echo, bios_child_line_fn on_line, void* user) {
  bios_child_result r;
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') return r;
  child_spawn_options options;
  options.output_pipe = true;
  options.own_group = true;
  pid_t pid = -1;
  int out_fd = -1;
  if (child_spawn(argv, env, options, &pid, &out_fd) != 0) return r;
  r.started = true;
  line_splitter lines{{}, on_line, user};
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  char buf[512];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    pollfd p{out_fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    const ssize_t n = read(out_fd, buf, sizeof buf - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (echo) {
      std::fwrite(buf, 1, static_cast<std::size_t>(n), stdout);
      std::fflush(stdout);
    }
    lines.feed(buf, static_cast<std::size_t>(n));
  }
  close(out_fd);
  if (!lines.pending.empty()) lines.flush();
  // The output may end before the child does: the limit holds for the wait
  // too.
  int status = 0;
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid || (got < 0 && errno != EINTR)) break;
    if (!r.timed_out && std::chrono::steady_clock::now() >= until) {
      r.timed_out = true;
      kill(-pid, SIGKILL);
    }
    usleep(10000);
  }
  // Anything the child left running in its group goes with it.
  kill(-pid, SIGKILL);
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}
