// Running outside helper programs: the one place the program starts and
// waits for a child. Every child is started with posix_spawn from an
// argument vector (no shell), with a chosen environment, standard input on
// /dev/null, no descriptor of ours inherited past the three standard ones
// but those the caller hands it by number,
// the default action for every signal and none blocked. child_spawn only
// starts one and leaves the waiting to the caller. child_start and
// child_wait (child_run does both) run one to its end under limits, in a
// process group of its own, with the parent-death signal SIGKILL set before
// the program runs (through util-linux's setpriv, which is started first),
// so that it dies with the thread that started it however the run ends:
// its standard output and error go to /dev/null
// or, when the caller asks for them, through one pipe to a callback; the
// size of any file it writes is capped; past the wall-clock limit, when the
// caller's stop flag is set, when the run is ending (child_run_end_all) or
// when a watched file outgrows its cap the
// whole group is killed, and whatever the child leaves running in its group
// when it exits is killed with it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "core/types.h"

struct child_run_limits {
  double seconds = 600.0;  // wall clock; the child's group is killed after it
  u64 file_size_max = 0;   // RLIMIT_FSIZE of the child; 0 = inherited
  // A file the child writes: killed as soon as it grows past file_size_max
  // (which the child's own limit stops anyway once it is in place). By path,
  // or by a descriptor of ours on it (watch_fd >= 0 wins).
  std::string watch_path;
  int watch_fd = -1;
};

struct child_run_result {
  bool started = false;
  int spawn_errno = 0;     // why it could not start
  bool timed_out = false;  // killed at the wall-clock limit
  bool outgrew = false;    // killed: the watched file passed its cap
  bool stopped = false;    // killed: the caller's stop flag was set
  bool run_ending = false; // killed: the run is ending (child_run_end_all)
  int exit_code = -1;      // when it exited by itself
  int signal = 0;          // the signal that ended it, 0 when it exited
};

struct child_spawn_options {
  bool search_path = false;  // argv[0] may be a bare name looked up in PATH
  bool output_pipe = false;  // standard output and error into one pipe (else /dev/null)
  bool own_group = false;    // a process group of its own, so kill(-pid) ends it all
  std::string cwd;           // working folder; empty: ours
  // Standard output onto this descriptor of ours (standard error stays on
  // /dev/null); -1: as output_pipe says.
  int stdout_fd = -1;
  // Descriptors of ours the child gets as 3, 4, ... in this order (it can
  // name them /dev/fd/3, ...); every other one stays closed to it.
  std::vector<int> pass_fds;
};

// Starts argv with exactly `env` ("NAME=value" each). 0 with *pid set (and,
// with output_pipe, *out_fd the reading end, close-on-exec, the caller's to
// close), else the errno of the failure. At most 32 pass_fds.
int child_spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const child_spawn_options& options, pid_t* pid, int* out_fd);

// This process's environment less the variables named in `drop`.
std::vector<std::string> child_run_environment(const std::vector<std::string>& drop);

// Called with each piece of the child's output as it arrives.
using child_output_fn = void (*)(void* user, const char* data, std::size_t size);

struct child_run_options {
  child_run_limits limits;
  bool search_path = false;           // argv[0] may be a bare name looked up in PATH
  std::string cwd;                    // working folder; empty: ours
  child_output_fn on_output = nullptr;  // set: standard output and error go to it
  void* user = nullptr;
  const std::atomic<bool>* stop = nullptr;  // set to true: the child's group is killed
  int stdout_fd = -1;                       // as child_spawn_options
  std::vector<int> pass_fds;                // as child_spawn_options
};

// A started child, for child_wait.
struct child_process {
  pid_t pid = -1;
  int out_fd = -1;
  std::chrono::steady_clock::time_point started;
};

// The run is ending (the exit signals call this, from any thread): from now
// on no child starts (ECANCELED) and every wait ends its child's group at
// once. Lock-free; never undone.
void child_run_end_all();
bool child_run_ending();

// Starts argv (argv[0] an absolute path unless options.search_path, which
// looks a bare name up in this process's PATH) with exactly `env` in a
// group of its own. 0 with *child filled in, else the errno of the failure
// (ENOENT for a name PATH does not have). The parent-death signal is tied
// to the calling thread: it must outlive the child.
int child_start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const child_run_options& options, child_process* child);

// Passes the output of a started child on and waits for it under the limits
// of `options` (counted from its start); the child is reaped and its group
// gone when this returns.
child_run_result child_wait(child_process* child, const child_run_options& options);

// child_start and child_wait.
child_run_result child_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const child_run_options& options);
// Runs argv[0] (an absolute path) with `argv` and `env`, stdio on /dev/null.
child_run_result child_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const child_run_limits& limits);
