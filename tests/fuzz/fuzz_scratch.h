// One scratch folder per fuzzing process, removed when it ends, and a file
// in it that holds the bytes of the current input.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace tw_fuzz {

inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tw_fuzz_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_folder(), ec);
    });
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

// Replaces `name` in the scratch folder with the bytes; returns its path.
inline std::filesystem::path put_file(const char* name, const uint8_t* data, size_t size) {
  const std::filesystem::path p = scratch_folder() / name;
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                              std::streamsize(size));
  return p;
}

}  // namespace tw_fuzz
