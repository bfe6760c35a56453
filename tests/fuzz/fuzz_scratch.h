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

// Writes a whole 1 x 1 PNG under `name` in the scratch folder, for readers
// that check an image file before they take it.
inline std::string write_tiny_png(const char* name) {
  static const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00,
      0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0x00, 0x02, 0x00, 0x00, 0x05, 0x00,
      0x01, 0x7a, 0x5e, 0xab, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return write_input(name, png, sizeof png);
}

}  // namespace tw_fuzz
