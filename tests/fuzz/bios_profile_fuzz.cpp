// BIOS profiles of arbitrary bytes through the whole reader (and so through
// the checked TOML reader): every outcome must be a record or an exception,
// never a crash or a sanitizer report.
#include <cstdint>
#include <exception>

#include "config/bios_profile.h"
#include "tests/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tw_fuzz::make_scratch_project_root();
  const std::string path = tw_fuzz::write_input("profile.toml", data, size);
  try {
    bios_profile p = cfg_load_bios_profile(path);
    (void)p;
  } catch (const std::exception&) {
  }
  return 0;
}
