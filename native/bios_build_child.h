// Child processes of the BIOS module build: one program run through
// platform/child_run (an argument vector, no shell, an explicit
// environment, standard input on /dev/null, a process group of its own
// that is killed whole when the wall-clock limit passes), its standard
// output and error split here into lines.
#pragma once

#include <string>
#include <vector>

struct bios_child_result {
  bool started = false;   // the program could be started
  int exit_code = -1;     // its exit status; -1 when it did not exit normally
  int signal = 0;         // the signal that ended it, 0 when none
  bool timed_out = false; // killed at the time limit
};

// Called with every output line (without its line feed; long lines are cut
// into pieces of at most 1,023 characters); a last unterminated line too.
using bios_child_line_fn = void (*)(void* user, const char* line);

// Runs argv[0] (an absolute path) with exactly `env` ("NAME=value" each) and
// waits for it at most `seconds`. Output is echoed to our standard output
// when `echo` is set.
bios_child_result bios_child_run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                 double seconds, bool echo, bios_child_line_fn on_line, void* user);

// The environment a build child gets: PATH, HOME and the locale of ours,
// nothing else.
std::vector<std::string> bios_child_environment();
