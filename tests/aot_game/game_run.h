// Shared harness of the translated-game tests: loads a guest kit program
// (PS-X EXE) into RAM and runs it through sched_run to pc 0, either
// interpreted (its pages dirty, no game table) or translated (the
// executable registered as the pristine image, this executable's game table
// installed), and takes the end state: cpu_state, RAM SHA-256, guest cycles.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bios_fixture.h"
#include "config/psx_exe.h"
#include "core/dispatch_slow.h"
#include "core/game_dispatch.h"
#include "platform/hash.h"
#include "core/icache.h"
#include "core/interp.h"
#include "core/lockstep.h"
#include "core/precise_slice.h"
#include "core/sched.h"

namespace game_run {

constexpr u32 kMailbox = 0x1F0000u;
constexpr u32 kStackTop = 0x801FFF00u;

inline const bios_dispatch_entry k_no_rows[1] = {};
inline const bios_backend k_empty_backend = {&bios_builtin_info, bios_dispatch, bios_dispatch_until,
                                             nullptr, 0, nullptr, 0};

// The end state of one run.
struct end_state {
  cpu_state cpu;        // the whole CPU record
  u8 ram_sha[32];       // SHA-256 of the 2 MiB of RAM
  u64 cycles;           // clock_now() at the end
  u64 interpreted;      // instructions the interpreter ran
};

// The loaded program: its payload and where it goes.
struct program {
  std::vector<u8> payload;  // also the pristine image of translated runs
  u32 pc0 = 0;
  u32 offset = 0;           // RAM offset of the payload
};

inline bool load_program(const std::string& path, program& out, std::string& error) {
  std::optional<psx_exe> exe = psx_exe_load(path, error);
  if (!exe) return false;
  out.pc0 = psx_exe_word(exe->header.data(), 0x10);
  out.offset = psx_exe_word(exe->header.data(), 0x18) & 0x1FFFFFu;
  out.payload = exe->payload;
  if (out.offset + out.payload.size() > kMailbox) {
    error = "program too large";
    return false;
  }
  return true;
}

// Every module back to its start state; icache from PSX_ICACHE.
inline void reset_all(cpu_state* ctx) {
  guest_fixture_reset(ctx);
  interp_test_reset();
  dispatch_slow_test_reset();
  sched_test_reset();
  precise_slice_test_reset();
  lockstep_test_reset();
  icache_forget_switch();
  icache_reset();
  bios_dispatch_set_table(k_no_rows, 0);
  bios_backend_select(&k_empty_backend);
  game_dispatch_set_table(nullptr);
}

// Places the program in RAM; translated: registers the pristine image and
// installs the table, else marks the pages dirty (interpreted).
inline void place(cpu_state* ctx, program& p, const game_dispatch_table* table) {
  std::memcpy(bus_ram + p.offset, p.payload.data(), p.payload.size());
  if (table != nullptr) {
    bus_set_pristine_image(p.offset, p.payload.data(), static_cast<u32>(p.payload.size()));
    game_dispatch_set_table(table);
  } else {
    bus_mark_dirty(p.offset, static_cast<u32>(p.payload.size()));
  }
  ctx->pc = p.pc0;
  ctx->gpr[29] = kStackTop;
  ctx->gpr[31] = 0;
  ctx->cop0[COP0_SR] = 0x00000001u;  // IEc on, BEV off: the RAM exception vector
}

inline end_state take_state(const cpu_state& ctx, u64 interp_before) {
  end_state s{};
  s.cpu = ctx;
  sha256_ctx h;
  util_sha256_init(&h);
  util_sha256_update(&h, bus_ram, 0x200000u);
  util_sha256_final(&h, s.ram_sha);
  s.cycles = clock_now();
  s.interpreted = exec_dispatch_count - interp_before;
  return s;
}

// Runs the program to its end; false (with a message) when it did not
// return to pc 0.
inline bool run(cpu_state* ctx, program& p, const game_dispatch_table* table, end_state& out,
                std::string& error) {
  reset_all(ctx);
  place(ctx, p, table);
  const u64 before = exec_dispatch_count;
  sched_run(ctx);
  if (ctx->pc != 0) {
    error = "run ended with pc != 0";
    return false;
  }
  out = take_state(*ctx, before);
  return true;
}

// Names the first difference of two end states ("" when equal).
inline std::string first_difference(const end_state& a, const end_state& b) {
  for (int r = 0; r < 32; ++r)
    if (a.cpu.gpr[r] != b.cpu.gpr[r]) return "gpr[" + std::to_string(r) + "]";
  if (a.cpu.hi != b.cpu.hi) return "hi";
  if (a.cpu.lo != b.cpu.lo) return "lo";
  if (a.cpu.pc != b.cpu.pc) return "pc";
  for (int r = 0; r < 32; ++r)
    if (a.cpu.cop0[r] != b.cpu.cop0[r]) return "cop0[" + std::to_string(r) + "]";
  if (std::memcmp(a.cpu.absorb, b.cpu.absorb, sizeof a.cpu.absorb) != 0) return "absorb";
  const u8* x = reinterpret_cast<const u8*>(&a.cpu);
  const u8* y = reinterpret_cast<const u8*>(&b.cpu);
  for (size_t i = 0; i < sizeof a.cpu; ++i)
    if (x[i] != y[i]) return "cpu_state byte " + std::to_string(i);
  if (std::memcmp(a.ram_sha, b.ram_sha, 32) != 0) return "RAM SHA-256";
  if (a.cycles != b.cycles)
    return "cycles " + std::to_string(a.cycles) + " vs " + std::to_string(b.cycles);
  return "";
}

// Sets PSX_ICACHE for the next reset.
inline void set_icache(int on) { setenv("PSX_ICACHE", on ? "1" : "0", 1); }

}  // namespace game_run
