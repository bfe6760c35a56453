// How long the checked TOML reader takes over a file as large as it takes,
// written in the shapes that cost the TOML library most per byte (the
// library copies a value's whole line for each value it reads, so a line's
// cost is its values times its length): lines that hold as many values as
// the check lets through, padded with a long comment, next to the same
// values one to a line. Prints the seconds of each and their ratio.
#include <chrono>
#include <cstdio>
#include <string>

#include "platform/toml_read.h"

namespace {

double seconds_to_read(const std::string& text) {
  const auto start = std::chrono::steady_clock::now();
  try {
    toml_parse_text(text, "bench.toml");
  } catch (const std::exception& e) {
    std::printf("refused: %s\n", e.what());
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Lines "nK = <values>" of `value_text(line)` each, until the file is near
// the size cap; each line padded with a comment to `pad` bytes.
template <typename Values>
std::string file_of(Values value_text, std::size_t pad) {
  std::string text;
  for (int k = 0;; ++k) {
    std::string line = "n" + std::to_string(k) + " = " + value_text();
    if (line.size() + 3 < pad) line += " #" + std::string(pad - line.size() - 3, 'x');
    line += '\n';
    if (text.size() + line.size() > k_toml_max_bytes) return text;
    text += line;
  }
}

}  // namespace

int main() {
  const int n = k_toml_max_line_values;
  struct shape {
    const char* what;
    std::string one_line;  // the line's values at the bound
    std::string one_value;
  } shapes[] = {
      {"one inline table of keys", [&] {
         std::string t = "{";
         for (int i = 1; i < n; ++i) t += (i > 1 ? ", k" : "k") + std::to_string(i) + " = 1";
         return t + "}";
       }(),
       "{k = 1}"},
      {"an array of inline tables", [&] {
         std::string t = "[";
         for (int i = 0; i < (n - 1) / 3; ++i) t += "{a = \"00000000\", b = \"B\"}, ";
         return t + "]";
       }(),
       "{a = \"00000000\", b = \"B\"}"},
      {"an array of integers", [&] {
         std::string t = "[";
         for (int i = 1; i < n; ++i) t += "1, ";
         return t + "]";
       }(),
       "1"},
  };
  for (const shape& s : shapes) {
    for (std::size_t pad : {std::size_t{0}, std::size_t{65536}}) {
      const double wide = seconds_to_read(file_of([&] { return s.one_line; }, pad));
      const double narrow = seconds_to_read(file_of([&] { return s.one_value; }, 0));
      std::printf("%s, lines of %d values%s: %.3f s; one value a line: %.3f s; ratio %.1f\n", s.what, n,
                  pad ? " padded to 64 KiB" : "", wide, narrow, narrow > 0 ? wide / narrow : 0.0);
    }
  }
  return 0;
}
