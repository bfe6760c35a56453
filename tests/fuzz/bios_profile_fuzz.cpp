// BIOS profiles of arbitrary bytes: every refusal is an exception with a
// message; nothing else may escape or crash.
#include <cstdint>
#include <exception>

#include "config/bios_profile.h"
#include "fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path = tw_fuzz::write_input("profile.toml", data, size);
  try {
    bios_profile p = cfg_load_bios_profile(path);
    (void)p;
  } catch (const std::exception&) {
  }
  return 0;
}
