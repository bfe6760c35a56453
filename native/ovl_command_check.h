// The checks of the overlay autocompile command made once at set-up: the
// configuration errors that make every compile run fail, explained before
// the first run instead of after three failed ones. The interpreter (the
// command's first word) must resolve on PATH; the files the command names
// with "--recompiler" and "--runtime-include" (the next word, or joined by
// "=") must exist, a relative one taken from the child's working folder.
// The checks never turn the autocompile off.
#pragma once

#include <string>
#include <vector>

struct ovl_command_check_result {
  std::string interpreter_path;  // the interpreter found on PATH, empty when not
  std::string degraded;          // the first problem, as the status shows it; empty: none
  std::vector<std::string> out;  // the lines to print on standard output, in order
};

// `path_text` is the PATH to search (null: the environment's).
ovl_command_check_result ovl_command_check(const std::vector<std::string>& command, const std::string& cwd,
                                           const char* path_text = nullptr);
// The program found for `name` the way the child is started (posix_spawnp):
// a name with a "/" as it is, else the first executable file of that name in
// a PATH folder; empty when there is none.
std::string ovl_command_which(const std::string& name, const char* path_text);
