// Running outside helper programs: the one place the program starts a child.
// Every child is started with posix_spawn from an argument vector (no
// shell), with a chosen environment, standard input on /dev/null, no
// descriptor of ours inherited past the three standard ones, the default
// action for every signal and none blocked. child_spawn starts one and
// leaves the waiting to the caller (its output may go into a pipe, the
// child may get a process group of its own); child_run runs one from an
// absolute path to completion under limits: stdio on /dev/null, a cap on
// the size of any file it writes and a wall-clock limit after which it is
// killed.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "core/types.h"

struct child_run_limits {
  double seconds = 600.0;  // wall clock; the child is killed after it
  u64 file_size_max = 0;   // RLIMIT_FSIZE of the child; 0 = inherited
  // A file the child writes: killed as soon as it grows past file_size_max
  // (which the child's own limit stops anyway once it is in place).
  std::string watch_path;
};

struct child_run_result {
  bool started = false;
  int spawn_errno = 0;     // why it could not start
  bool timed_out = false;  // killed at the wall-clock limit
  bool outgrew = false;    // killed: the watched file passed its cap
  int exit_code = -1;      // when it exited by itself
  int signal = 0;          // the signal that ended it, 0 when it exited
};

struct child_spawn_options {
  bool search_path = false;  // argv[0] may be a bare name looked up in PATH
  bool output_pipe = false;  // standard output and error into one pipe (else /dev/null)
  bool own_group = false;    // a process group of its own, so kill(-pid) ends it all
  std::string cwd;           // working folder; empty: ours
};

// Starts argv with exactly `env` ("NAME=value" each). 0 with *pid set (and,
// with output_pipe, *out_fd the reading end, close-on-exec, the caller's to
// close), else the errno of the failure.
int child_spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const child_spawn_options& options, pid_t* pid, int* out_fd);

// This process's environment less the variables named in `drop`.
std::vector<std::string> child_run_environment(const std::vector<std::string>& drop);

// Runs argv[0] (an absolute path) with `argv` and `env` and waits for it.
child_run_result child_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const child_run_limits& limits);
