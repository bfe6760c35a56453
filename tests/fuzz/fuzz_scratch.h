// A private folder for one fuzzing process, and a writer of the input into
// a file inside it (readers under fuzzing take paths, not buffers).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace tw_fuzz {

// Made on first use, removed with its files when the process exits.
struct scratch {
  std::string path;
  scratch() {
    std::string tmpl = "/tmp/tw_fuzz_disc_XXXXXX";
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    path = tmpl;
  }
  ~scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

inline const std::string& scratch_folder() {
  static const scratch dir;
  return dir.path;
}

inline std::string write_input(const char* name, const unsigned char* data, size_t size) {
  std::string path = scratch_folder() + "/" + name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

}  // namespace tw_fuzz
