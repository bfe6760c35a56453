// Arbitrary bytes as disc.cfg or bios.cfg (the first byte chooses): the
// reader gives an empty path or one without line ends, and the line written
// for an absolute path it read reads back as the same path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/remembered_path.h"
#include "tests/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* name = (data[0] & 1) != 0 ? "bios.cfg" : "disc.cfg";
  (void)tw_fuzz::write_input(name, data + 1, size - 1);
  const std::filesystem::path folder(tw_fuzz::scratch_folder());
  const std::filesystem::path got = remembered_path_read_in(folder, name);
  if (got.empty()) return 0;
  const std::string text = got.string();
  if (text.find('\n') != std::string::npos) abort();
  if (text.back() == '\r') abort();
  // A path holding a NUL names no file; what it reads back as does not matter.
  if (text.find('\0') != std::string::npos) return 0;
  if (!remembered_path_write_in(folder, name, got)) abort();
  // A path that came back absolute (a relative line joined to the folder, or
  // an absolute one) reads back the same once written. Backslashes are
  // written as forward slashes (the form of the other platform), and lines
  // the reader keeps as they are (a drive letter) are not this platform's
  // absolute paths: neither is expected to come back the same.
  if (text[0] != '/' || text.find('\\') != std::string::npos) return 0;
  if (remembered_path_read_in(folder, name).lexically_normal() != got.lexically_normal()) abort();
  return 0;
}
