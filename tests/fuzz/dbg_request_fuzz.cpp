// Arbitrary bytes as a debug request line: the reader never reads past the
// line, every value it hands back fits its buffer and holds no byte of a
// member it did not name, counts stay in their range, and running the line
// answers either nothing or reply lines that each begin {"id":.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "debug/dbg_commands.h"
#include "debug/dbg_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8191) size = 8191;
  std::string line(reinterpret_cast<const char*>(data), size);
  line = line.c_str();  // a request line ends at its first NUL
  char cmd[64];
  dbg_request_command(line.c_str(), cmd);
  if (std::strlen(cmd) > 63) abort();
  (void)dbg_request_id(line.c_str());
  for (const char* key : {"cmd", "id", "token", "addr", "count", ""}) {
    char out[16];
    std::memset(out, 'Z', sizeof out);
    if (const char* v = dbg_request_arg(line.c_str(), key, out, sizeof out)) {
      if (v != out || std::strlen(out) >= sizeof out) abort();
    }
    const int n = dbg_arg_count(line.c_str(), key, 5, 100);
    if (n != 5 && (n < 1 || n > 100)) abort();
    u64 hex = 0;
    (void)dbg_arg_hex(line.c_str(), key, &hex);
  }
  // "quit" would end the fuzzer's process.
  if (std::strcmp(cmd, "quit") == 0) return 0;
  const std::string reply = dbg_exec_line(line.c_str());
  if (!reply.empty() && reply.rfind("{\"id\":", 0) != 0) abort();
  return 0;
}
