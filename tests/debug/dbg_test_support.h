// What the debug-command tests share: the guest program's mailbox and stack,
// an empty BIOS backend for the console they run, a guest-kit program run to
// its end, a printf into a string for expected replies, and request lines
// checked against their exact replies.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "config/psx_exe.h"
#include "core/bus.h"
#include "core/sched.h"
#include "core/types.h"
#include "debug/dbg_commands.h"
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

// Each request line answers exactly its reply.
inline void expect_rows(const std::vector<row>& rows) {
  for (const row& r : rows) EXPECT_EQ(dbg_exec_line(r.line.c_str()), r.reply) << r.line;
}

// Loads the guest-kit program at `path` into RAM and runs it from its entry
// on the test stack until it returns; `prepare` (if any) runs between the
// load and the run. False, with `error` set, when it cannot be loaded or
// ends anywhere but at pc 0.
inline bool run_guest_program(cpu_state* ctx, const std::string& path, std::string& error,
                              void (*prepare)() = nullptr) {
  std::optional<psx_exe> exe = psx_exe_load(path, error);
  if (!exe) return false;
  const u32 t_off = psx_exe_word(exe->header.data(), 0x18) & 0x1FFFFFu;
  std::memcpy(bus_ram + t_off, exe->payload.data(), exe->payload.size());
  bus_mark_dirty(t_off, static_cast<u32>(exe->payload.size()));
  if (prepare != nullptr) prepare();
  ctx->pc = psx_exe_word(exe->header.data(), 0x10);
  ctx->gpr[29] = kStackTop;
  ctx->gpr[31] = 0;
  sched_run(ctx);
  if (ctx->pc != 0) {
    error = "run ended with pc != 0";
    return false;
  }
  return true;
}

}  // namespace dbg_test
