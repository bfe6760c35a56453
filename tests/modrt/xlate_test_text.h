// Small text helpers of the translation tests: bytes as hex ("-" when
// empty) and the tab-separated fields of a model line.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/types.h"

namespace xlate_test {

inline std::string hex_of(const std::vector<u8>& b) {
  std::string s;
  char t[3];
  for (u8 v : b) {
    std::snprintf(t, sizeof t, "%02x", v);
    s += t;
  }
  return s.empty() ? "-" : s;
}

inline std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string f;
  while (std::getline(ss, f, '\t')) out.push_back(f);
  return out;
}

}  // namespace xlate_test
