// Starting outside helper programs, and running one to completion under limits.
#include "platform/child_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

std::vector<std::string> child_run_environment(const std::vector<std::string>& drop) {
  std::vector<std::string> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* eq = std::strchr(*e, '=');
    const std::string name = eq == nullptr ? std::string(*e) : std::string(*e, std::size_t(eq - *e));
    bool keep = true;
    for (const std::string& d : drop)
      if (name == d) keep = false;
    if (keep) out.emplace_back(*e);
  }
  return out;
}

int child_spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const child_spawn_options& options, pid_t* pid, int* out_fd) {
  if (argv.empty() || argv[0].empty()) return EINVAL;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int pipefd[2] = {-1, -1};
  if (options.output_pipe && pipe2(pipefd, O_CLOEXEC) != 0) return errno;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.output_pipe) {
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (options.own_group) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  const int rc = options.search_path
                     ? posix_spawnp(pid, args[0], &actions, &attr, args.data(), envp.data())
                     : posix_spawn(pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (options.output_pipe) {
    close(pipefd[1]);
    if (rc != 0)
      close(pipefd[0]);
    else if (out_fd != nullptr)
      *out_fd = pipefd[0];
    else
      close(pipefd[0]);
  }
  return rc;
}

// The cap is also set on the child itself right after it started, for a
// machine without prlimit: lowering this process's own limit around the
// spawn would make any other thread's large write fail (or end the process)
// meanwhile. Until it is in place the watched file's size is what the wait
// loop checks.
static void cap_child(pid_t pid, u64 size) {
  if (size == 0) return;
  rlimit cap{};
  if (prlimit(pid, RLIMIT_FSIZE, nullptr, &cap) != 0) return;
  if (cap.rlim_cur == RLIM_INFINITY || cap.rlim_cur > rlim_t(size)) cap.rlim_cur = rlim_t(size);
  if (cap.rlim_max != RLIM_INFINITY && cap.rlim_cur > cap.rlim_max) cap.rlim_cur = cap.rlim_max;
  prlimit(pid, RLIMIT_FSIZE, &cap, nullptr);
}

static bool watched_too_big(const child_run_limits& limits) {
  if (limits.watch_path.empty() || limits.file_size_max == 0) return false;
  struct stat st{};
  return stat(limits.watch_path.c_str(), &st) == 0 && u64(st.st_size) > limits.file_size_max;
}

static void kill_and_reap(pid_t pid, int* status) {
  kill(pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

child_run_result child_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const child_run_limits& limits) {
  child_run_result r;
  if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
    r.spawn_errno = EINVAL;
    return r;
  }
  // A program that cannot run is refused here, not by a wrapper's exit.
  if (access(argv[0].c_str(), X_OK) != 0) {
    r.spawn_errno = errno;
    return r;
  }
  // With util-linux's prlimit in front, the size cap is in place before the
  // program's first instruction; the program gets exactly its own argument
  // vector. Without it, the cap follows right after the start.
  std::vector<std::string> command = argv;
  static const char k_prlimit[] = "/usr/bin/prlimit";
  if (limits.file_size_max > 0 && access(k_prlimit, X_OK) == 0) {
    command = {k_prlimit, "--fsize=" + std::to_string(limits.file_size_max), "--"};
    command.insert(command.end(), argv.begin(), argv.end());
  }
  pid_t pid = -1;
  const int rc = child_spawn(command, env, child_spawn_options{}, &pid, nullptr);
  if (rc != 0) {
    r.spawn_errno = rc;
    return r;
  }
  r.started = true;
  cap_child(pid, limits.file_size_max);
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(limits.seconds);
  int status = 0;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) {
      r.exit_code = -1;
      return r;
    }
    if (watched_too_big(limits)) {
      kill_and_reap(pid, &status);
      r.outgrew = true;
      r.signal = SIGKILL;
      return r;
    }
    if (std::chrono::steady_clock::now() >= until) {
      kill_and_reap(pid, &status);
      r.timed_out = true;
      r.signal = SIGKILL;
      return r;
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}
