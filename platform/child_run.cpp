// Starting outside helper programs, and running one to its end under limits.
#include "platform/child_run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

// Set once the run is ending: no child starts, and every wait ends its own.
static std::atomic<bool> s_run_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void child_run_end_all() { s_run_ending.store(true, std::memory_order_release); }

bool child_run_ending() { return s_run_ending.load(std::memory_order_acquire); }

// Handed-over descriptors are placed from copies at or above this number.
static constexpr int k_child_high_fd = 64;
static constexpr std::size_t k_child_pass_fds_max = 32;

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
  if (options.pass_fds.size() > k_child_pass_fds_max) return EINVAL;
  // The descriptors handed over are first copied above every number the
  // child gets, so that placing one cannot overwrite another not yet placed.
  std::vector<int> high;
  const auto close_high = [&high] {
    for (const int fd : high) close(fd);
  };
  for (const int fd : options.pass_fds) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, k_child_high_fd);
    if (copy < 0) {
      const int e = errno;
      close_high();
      return e;
    }
    high.push_back(copy);
  }
  int out_copy = -1;
  if (options.stdout_fd >= 0) {
    out_copy = fcntl(options.stdout_fd, F_DUPFD_CLOEXEC, k_child_high_fd);
    if (out_copy < 0) {
      const int e = errno;
      close_high();
      return e;
    }
    high.push_back(out_copy);
  }
  int pipefd[2] = {-1, -1};
  if (options.output_pipe && out_copy < 0 && pipe2(pipefd, O_CLOEXEC) != 0) {
    const int e = errno;
    close_high();
    return e;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_copy >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_copy, 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  } else if (options.output_pipe) {
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  for (std::size_t i = 0; i < options.pass_fds.size(); ++i)
    posix_spawn_file_actions_adddup2(&actions, high[i], int(3 + i));
  posix_spawn_file_actions_addclosefrom_np(&actions, int(3 + options.pass_fds.size()));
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
  close_high();
  if (pipefd[1] >= 0) {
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
  if (limits.file_size_max == 0) return false;
  struct stat st{};
  if (limits.watch_fd >= 0) return fstat(limits.watch_fd, &st) == 0 && u64(st.st_size) > limits.file_size_max;
  if (limits.watch_path.empty()) return false;
  return stat(limits.watch_path.c_str(), &st) == 0 && u64(st.st_size) > limits.file_size_max;
}

// argv[0] as posix_spawnp would find it: a name with a slash stands for
// itself, a bare one is looked up in our PATH (an empty entry is the
// working folder). Empty when nothing there can be run.
static std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  const std::string dirs = path != nullptr ? path : "/bin:/usr/bin";
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = dirs.find(':', at);
    const std::string dir = dirs.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    struct stat st{};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      if (candidate[0] == '/') return candidate;
      char here[4096];
      return getcwd(here, sizeof here) != nullptr ? std::string(here) + "/" + candidate : std::string();
    }
    if (end == std::string::npos) return {};
    at = end + 1;
  }
}

int child_start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const child_run_options& options, child_process* child) {
  if (argv.empty() || argv[0].empty()) return EINVAL;
  if (child_run_ending()) return ECANCELED;
  std::string program = argv[0];
  if (options.search_path) {
    program = find_program(argv[0]);
    if (program.empty()) return ENOENT;
  } else if (program[0] != '/') {
    return EINVAL;
  }
  // A program that cannot run is refused here, not by a wrapper's exit.
  if (access(program.c_str(), X_OK) != 0) return errno;
  std::vector<std::string> command = argv;
  command[0] = program;
  // With util-linux's prlimit in front, the size cap is in place before the
  // program's first instruction; the program gets exactly its own argument
  // vector. Without it, the cap follows right after the start.
  const u64 cap = options.limits.file_size_max;
  static const char k_prlimit[] = "/usr/bin/prlimit";
  if (cap > 0 && access(k_prlimit, X_OK) == 0) {
    std::vector<std::string> capped = {k_prlimit, "--fsize=" + std::to_string(cap), "--"};
    capped.insert(capped.end(), command.begin(), command.end());
    command = std::move(capped);
  }
  // posix_spawn cannot set the parent-death signal: util-linux's setpriv,
  // started first, sets it and then runs the rest, so the child is killed
  // when the thread that started it ends, however this process ends.
  static const char k_setpriv[] = "/usr/bin/setpriv";
  static const bool have_setpriv = access(k_setpriv, X_OK) == 0;
  if (have_setpriv) {
    std::vector<std::string> guarded = {k_setpriv, "--pdeathsig", "KILL", "--"};
    guarded.insert(guarded.end(), command.begin(), command.end());
    command = std::move(guarded);
  }
  child_spawn_options spawn;
  spawn.output_pipe = options.on_output != nullptr;
  spawn.own_group = true;
  spawn.cwd = options.cwd;
  spawn.stdout_fd = options.stdout_fd;
  spawn.pass_fds = options.pass_fds;
  child_process c;
  const int rc = child_spawn(command, env, spawn, &c.pid, &c.out_fd);
  if (rc != 0) return rc;
  c.started = std::chrono::steady_clock::now();
  cap_child(c.pid, cap);
  *child = c;
  return 0;
}

namespace {

// True once the child has ended; it is left unreaped, so its pid (and the
// id of its group) cannot be taken by another process meanwhile.
bool ended_unreaped(pid_t pid) {
  siginfo_t info{};
  for (;;) {
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) return info.si_pid == pid;
    if (errno != EINTR) return true;
  }
}

// Passes what is in the pipe on; false at its end.
bool pass_output(int fd, int wait_ms, const child_run_options& options) {
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, wait_ms);
  if (ready <= 0) return ready == 0 || errno == EINTR;
  char buf[1024];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  options.on_output(options.user, buf, std::size_t(n));
  return true;
}

}  // namespace

child_run_result child_wait(child_process* child, const child_run_options& options) {
  child_run_result r;
  r.started = true;
  const pid_t pid = child->pid;
  const auto until = child->started + std::chrono::duration<double>(options.limits.seconds);
  int pause_ms = 1;
  for (;;) {
    if (ended_unreaped(pid)) break;
    if (watched_too_big(options.limits)) r.outgrew = true;
    else if (std::chrono::steady_clock::now() >= until) r.timed_out = true;
    else if (child_run_ending()) r.run_ending = true;
    else if (options.stop != nullptr && options.stop->load()) r.stopped = true;
    if (r.outgrew || r.timed_out || r.stopped || r.run_ending) break;
    if (child->out_fd >= 0) {
      if (!pass_output(child->out_fd, pause_ms, options)) {
        close(child->out_fd);
        child->out_fd = -1;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
    if (pause_ms < 20) pause_ms *= 2;
  }
  // The child itself (when killed) and anything it left running in its
  // group; its pid is still unreaped, so the group is surely its own.
  kill(-pid, SIGKILL);
  // What the group wrote before it ended is still in the pipe. A pause with
  // nothing in it means only a process that left the group holds it open.
  if (child->out_fd >= 0) {
    pollfd p{child->out_fd, POLLIN, 0};
    while (poll(&p, 1, 100) > 0 && pass_output(child->out_fd, 0, options)) {
    }
    close(child->out_fd);
    child->out_fd = -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  child->pid = -1;
  if (r.outgrew || r.timed_out || r.stopped || r.run_ending) r.signal = SIGKILL;
  else if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

child_run_result child_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const child_run_options& options) {
  child_process child;
  const int rc = child_start(argv, env, options, &child);
  if (rc != 0) {
    child_run_result r;
    r.spawn_errno = rc;
    return r;
  }
  return child_wait(&child, options);
}

child_run_result child_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const child_run_limits& limits) {
  child_run_options options;
  options.limits = limits;
  return child_run(argv, env, options);
}
