// Arbitrary bytes as config.ini: the hotkey reader never fails; every action
// keeps at most four keys with only the Shift, Ctrl and Alt groups, an
// unbound action keeps none, and every describe text is its modifier words
// and a key name of printable upper-case ASCII. SDL starts on its dummy video driver so key names resolve.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/hotkey_map.h"
#include "platform/host_sdl.h"
#include "tests/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  (void)host_sdl_init_video(false);
  // Unknown keys are reported; not on standard error, where the fuzzer
  // writes its own report.
  host_keymap_report = std::fopen("/dev/null", "w");
  if (host_keymap_report == nullptr) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = tw_fuzz::write_input("config.ini", data, size);
  host_keymap(path.c_str());
  for (i32 a = 0; a < HOTKEY_COUNT; ++a) {
    const hotkey_entry& e = host_hotkeys.actions[a];
    if (e.count < 0 || e.count > HOTKEY_BINDINGS) abort();
    if (e.unbound != 0 && e.count != 0) abort();
    for (i32 i = 0; i < e.count; ++i)
      if (e.bindings[i].keycode == 0 || (e.bindings[i].modifiers & ~0x03C3) != 0) abort();
    char text[16];
    host_keymap_describe(a, text, sizeof text);
    if (std::strlen(text) >= sizeof text) abort();
    // The modifier words, then the key's name in A-Z, digits and signs.
    const char* p = text;
    for (const char* word : {"Ctrl+", "Alt+", "Shift+"})
      if (std::strncmp(p, word, std::strlen(word)) == 0) p += std::strlen(word);
    for (; *p != '\0'; ++p)
      if (*p < 32 || *p > 90) abort();
  }
  return 0;
}
