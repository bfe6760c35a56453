// Running an outside helper program to completion under limits: started with
// posix_spawn from an absolute path and an argument vector (no shell, no
// PATH search), stdio on /dev/null, no other descriptor inherited, a chosen
// environment, a cap on the size of any file it writes and a wall-clock
// limit after which it is killed.
#pragma once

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

// This process's environment less the variables named in `drop`.
std::vector<std::string> child_run_environment(const std::vector<std::string>& drop);

// Runs argv[0] (an absolute path) with `argv` and `env` and waits for it.
child_run_result child_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const child_run_limits& limits);
