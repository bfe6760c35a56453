// Arbitrary bytes as input.ini, and as one source list: the reader never
// fails, and every source it keeps is a button or axis SDL can name, with
// the deadzone inside 0..32767.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frontend/input_mapping.h"
#include "frontend/keybinds.h"
#include "tests/fuzz/fuzz_scratch.h"

namespace {

void check_sources(const std::vector<input_source>& sources) {
  for (const input_source& s : sources) {
    if (s.kind == INPUT_SOURCE_BUTTON) {
      if (s.index < 0 || s.index > 20) abort();
    } else if (s.kind == INPUT_SOURCE_AXIS_POS || s.kind == INPUT_SOURCE_AXIS_NEG) {
      if (s.index < 0 || s.index > 5) abort();
    } else {
      abort();
    }
  }
}

void check_mapping(const input_mapping& m) {
  for (const input_mapping_entry& e : m.entries) check_sources(e.sources);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The keybinds loader that runs with it reports on standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)tw_fuzz::write_input("input.ini", data, size);
  keybinds_reset();
  input_ini_load_from(tw_fuzz::scratch_folder());
  check_mapping(input_global_mapping());
  if (input_global_deadzone() < 0 || input_global_deadzone() > 32767) abort();
  check_sources(input_gamepad_mapping_parse(std::string(reinterpret_cast<const char*>(data), size)));
  return 0;
}
