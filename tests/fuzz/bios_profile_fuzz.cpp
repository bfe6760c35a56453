// BIOS profiles of arbitrary bytes through the whole reader (and so through
// the checked TOML reader): every outcome must be a record or an exception,
// never a crash or a sanitizer report.
#include <cstdint>
#include <exception>
#include <fstream>

#include "config/bios_profile.h"
#include "tests/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool rooted = [] {
    // The folder is a project root of its own, so the reader looks no further.
    const std::filesystem::path dir(tw_fuzz::scratch_folder());
    std::filesystem::create_directories(dir / "licenses");
    std::ofstream(dir / "licenses" / "tarnwick-LICENSE") << "fuzz\n";
    return true;
  }();
  (void)rooted;
  const std::string path = tw_fuzz::write_input("profile.toml", data, size);
  try {
    bios_profile p = cfg_load_bios_profile(path);
    (void)p;
  } catch (const std::exception&) {
  }
  return 0;
}
