// A private folder for one fuzzing process, and a writer of the input into
// a file inside it (readers under fuzzing take paths, not buffers).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/scratch_dir.h"

namespace tw_fuzz {

#ifndef TW_FUZZ_TAG
#error "TW_FUZZ_TAG names the fuzz target (set by tw_fuzz_target)"
#endif

// Made on first use, named after the target ("tw_fuzz_<target>_..."),
// removed with its files when the process exits.
// The folder lies in memory (/dev/shm) where the machine has it: a file
// rewritten for every input on a disk file system costs a writeback each
// time (ext4 flushes a file truncated and written again when it is closed).
inline const std::string& scratch_folder() {
  static const tw_test::scratch_dir dir("fuzz_" TW_FUZZ_TAG, false,
                                        access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
  static const std::string path = dir.path().string();
  if (path.empty()) abort();
  return path;
}

// Makes the scratch folder a project root of its own (it holds
// "licenses/tarnwick-LICENSE"), so configuration readers look no further up.
inline void make_scratch_project_root() {
  static const bool rooted = [] {
    const std::filesystem::path dir(scratch_folder());
    std::filesystem::create_directories(dir / "licenses");
    std::FILE* f = std::fopen((dir / "licenses" / "tarnwick-LICENSE").c_str(), "wb");
    if (f == nullptr) abort();
    std::fputs("fuzz\n", f);
    std::fclose(f);
    return true;
  }();
  (void)rooted;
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
