// Arbitrary bytes as the folder a debug command names for render-pass
// picture dumps: an accepted name never leaves the diagnostics folder (no
// leading separator, no "." or ".." component, no backslash, colon or
// control character), and the folder armed is the root joined with exactly
// that name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "present/pass_dumps.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  const char* n = name.c_str();
  const bool ok = pass_dump_name_ok(n) != 0;
  const int armed = stereo_dump_arm(n, 1);
  if (ok != (armed == 1)) abort();
  if (!ok) return 0;
  if (n[0] == '/' || std::strchr(n, '\\') || std::strchr(n, ':')) abort();
  const std::string s = "/" + std::string(n) + "/";
  if (s.find("/../") != std::string::npos || s.find("/./") != std::string::npos || s.find("//") != std::string::npos)
    abort();
  for (const char* p = n; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20) abort();
  pass_dump_arming st{};
  pass_dump_state(nullptr, &st);
  if (std::string(st.folder) != std::string(pass_dump_root()) + "/" + n) abort();
  return 0;
}
