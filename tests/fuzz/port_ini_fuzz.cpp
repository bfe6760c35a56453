// Arbitrary bytes as veldcraft-port.ini: the reader keeps only keys that can
// be written back (no "=", no line break, not a comment), the integer reader
// answers inside its range or the fallback, and the writer's file reads back
// to the same table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/port_ini.h"
#include "frontend/port_ini_writer.h"
#include "tests/fuzz/fuzz_scratch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = tw_fuzz::write_input("veldcraft-port.ini", data, size);
  port_ini_table t;
  port_ini_load(&t, path);
  for (const auto& [key, value] : t.entries) {
    if (key.empty() || key[0] == '#') abort();
    if (key.find('=') != std::string::npos || key.find('\n') != std::string::npos) abort();
    if (value.find('\n') != std::string::npos) abort();
    const int n = port_ini_get_int(&t, key, -7);
    if (n != -7 && (n < -1 || n > 32767)) abort();
    if (port_ini_get(&t, key, "") != value) abort();
  }
  // The written file is the table again, whatever the input held.
  std::string error;
  if (!port_ini_write_table(t, &error)) abort();
  port_ini_table back;
  port_ini_load(&back, path);
  // A value ending in "\r" loses it on the way back (the reader drops one
  // per line); nothing else may change.
  for (auto& [key, value] : t.entries)
    if (!value.empty() && value.back() == '\r') value.pop_back();
  if (back.entries != t.entries) abort();
  return 0;
}
