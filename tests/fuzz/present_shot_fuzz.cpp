// Arbitrary bytes as the name a debug command asks a screenshot to be
// written under: an accepted name never leaves the screenshots folder (no
// separator, no "..", no control character), and the path taken back is
// the folder joined with exactly that name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/startup_flags.h"
#include "gl/present/present_shot_handoff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  startup_headless = false;
  present_shot_set_folder("shots");
  const bool ok = present_shot_request(name.c_str());
  char path[512];
  const bool taken = present_shot_take(path, sizeof path);
  if (ok != taken) abort();
  if (!ok) return 0;
  const char* n = name.c_str();
  if (std::strchr(n, '/') || std::strchr(n, '\\') || std::strstr(n, "..") || n[0] == '\0') abort();
  for (const char* p = n; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20) abort();
  if (std::string(path) != "shots/" + std::string(n)) abort();
  return 0;
}
