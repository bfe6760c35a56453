// Arbitrary bytes as keybinds.ini: the reader never fails; every code it
// keeps is unbound, a scancode or a mouse button, every slot has a primary
// binding, and the written file reads back without growing the table's
// codes out of range.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "frontend/keybinds.h"
#include "tests/fuzz/fuzz_scratch.h"

namespace {

void check_table() {
  for (i32 p = 1; p <= KEYBINDS_PLAYERS; ++p) {
    bool any = false;
    for (i32 i = 0; i < KEYBINDS_INPUTS; ++i) {
      for (i32 c : {keybinds_binding_get(p, i), keybinds_binding2_get(p, i)})
        if (c < 0 || c > KEYBINDS_MOUSE_LAST || c == 512) abort();
      any = any || keybinds_binding_get(p, i) != 0;
    }
    if (!any) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The loader reports each load on standard output.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)tw_fuzz::write_input("keybinds.ini", data, size);
  keybinds_reset();
  keybinds_load((tw_fuzz::scratch_folder() + "/").c_str());
  check_table();
  keybinds_write();
  keybinds_load(nullptr);
  check_table();
  // Key names from the input never read out of range.
  std::string text(reinterpret_cast<const char*>(data), size);
  i32 code = keybinds_parse_key(text.c_str());
  if (code < 0 || code > KEYBINDS_MOUSE_LAST || code == 512) abort();
  return 0;
}
