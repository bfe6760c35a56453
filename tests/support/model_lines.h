// The Python models the tests check the C++ against: runs a command (the
// model's script and its arguments) under python3 and returns the lines of
// its standard output without their line ends, read to the end before any
// of them is checked. A model that cannot be started gives no lines, which
// the caller's count of checked cases then reports.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

namespace tw_test {

inline std::vector<std::string> python_model_lines(const std::string& script_and_args) {
  std::vector<std::string> lines;
  FILE* f = popen(("python3 " + script_and_args).c_str(), "r");
  if (f == nullptr) return lines;
  std::string line;
  char chunk[4096];
  while (fgets(chunk, sizeof chunk, f) != nullptr) {
    line += chunk;
    if (line.back() != '\n') continue;  // the rest of a long line follows
    line.pop_back();
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  pclose(f);
  return lines;
}

}  // namespace tw_test
