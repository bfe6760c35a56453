// What the debug-command tests share: the guest program's mailbox and stack,
// an empty BIOS backend for the console they run, a printf into a string for
// expected replies, and one request line with its reply.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include "core/types.h"
#include "tests/core/bios_fixture.h"

namespace dbg_test {

constexpr u32 kMailbox = 0x1F0000u;
constexpr u32 kStackTop = 0x801FFF00u;

inline const bios_dispatch_entry k_no_rows[1] = {};
inline const bios_backend k_empty_backend = {&bios_builtin_info, bios_dispatch, bios_dispatch_until,
                                             nullptr, 0, nullptr, 0};

inline std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* format, ...) {
  char buf[8192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

struct row {
  std::string line;
  std::string reply;
};

}  // namespace dbg_test
