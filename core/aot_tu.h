// The per-instruction helpers of translated code: the timing step of the
// load-delay model, the word and halfword RAM load paths, the address error
// of a misaligned access, and the return path of a translated function.
//
// Every generated unit includes this header (after core/aot_abi.h and
// core/clock_tu.h) and so carries its own static-inline copy of each; the
// copies behave exactly as the load-timing model's accounting path does for
// a RAM load: step, clear, commit with the same-register rule, latency 5,
// 2 cycles more when no load was pending.
#pragma once

#include <cstring>

#include "core/aot_abi.h"
#include "core/clock_tu.h"

// Clears absorb[r] for every register r in 1..31 named in mask.
static inline void tu_clear_absorb_mask(cpu_state* ctx, u32 mask) {
  mask &= ~1u;
  while (mask != 0) {
    const u32 r = static_cast<u32>(__builtin_ctz(mask));
    ctx->absorb[r] = 0;
    mask &= mask - 1;
  }
}

// One instruction's step: absorb one cycle or charge it, clear the counters
// of the named registers, commit the pending load.
static inline __attribute__((always_inline)) void tu_timing_step_mask(cpu_state* ctx, u32 mask) {
  u8& slot = ctx->absorb[ctx->absorb_which];
  if (slot != 0) {
    slot = static_cast<u8>(slot - 1);
  } else {
    tu_add_cycles(1);
  }
  tu_clear_absorb_mask(ctx, mask);
  const u8 w = ctx->ld_which;
  ctx->absorb[w] = static_cast<u8>(ctx->ld_absorb);
  ctx->read_fudge = w;
  ctx->absorb_which = static_cast<u8>(ctx->absorb_which | (w & 31));
  ctx->ld_which = CPU_NO_REG;
}

// The load bookkeeping of a RAM access (as the fast path keeps it).
static inline __attribute__((always_inline)) void tu_ram_load_account(cpu_state* ctx, u32 rt, u32 mask) {
  u8& slot = ctx->absorb[ctx->absorb_which];
  if (slot != 0) {
    slot = static_cast<u8>(slot - 1);
  } else {
    tu_add_cycles(1);
  }
  tu_clear_absorb_mask(ctx, mask);
  const u8 w = ctx->ld_which == rt ? 0 : ctx->ld_which;
  ctx->absorb[w] = static_cast<u8>(ctx->ld_absorb);
  ctx->read_fudge = w;
  ctx->ld_which = CPU_NO_REG;
  ctx->absorb[ctx->absorb_which | (w & 31)] = 0;
  ctx->absorb_which = 0;
  ctx->ld_absorb = 5;
  tu_add_cycles(5u | ((static_cast<u32>(ctx->read_fudge) >> 4) & 2u));
  ctx->ld_which = static_cast<u8>(rt);
}

// Whether a RAM load may take the fast path; also reads the load-delay
// switch on first use. Returns 0 for the general path, 1 for the fast path
// with accounting, 2 for the fast path without (model off).
static inline int tu_ram_fast_mode(u32 phys) {
  if (lockstep_mode != 0) return 0;
  if (datashard_tracking != 0 || phys >= 0x800000u) return 0;
  if (cpu_load_delay_mode < 0) cpu_load_delay_enabled();
  return cpu_load_delay_mode == 0 ? 2 : 1;
}

// LW, LWL, LWR (address already aligned for LWL/LWR).
static inline u32 tu_ram_load32_fast(cpu_state* ctx, u32 address, u32 rt, u32 mask) {
  const u32 phys = address & 0x1FFFFFFFu;
  const int mode = tu_ram_fast_mode(phys);
  if (mode == 0) return cpu_load32_timed(ctx, address, rt, mask);
  if (mode == 1) tu_ram_load_account(ctx, rt, mask);
  u32 v;
  std::memcpy(&v, bus_ram_ptr + (phys & bus_ram_mask), sizeof v);
  return v;
}

// LH, LHU: the halfword, zero-extended.
static inline u32 tu_ram_load16_fast(cpu_state* ctx, u32 address, u32 rt, u32 mask) {
  const u32 phys = address & 0x1FFFFFFFu;
  const int mode = tu_ram_fast_mode(phys);
  if (mode == 0) return cpu_load16_timed(ctx, address, rt, mask);
  if (mode == 1) tu_ram_load_account(ctx, rt, mask);
  u16 v;
  std::memcpy(&v, bus_ram_ptr + (phys & bus_ram_mask), sizeof v);
  return v;
}

// The address error of a misaligned load or store, raised in place as the
// interpreter raises it: BadVaddr the address, the cause code (with the
// branch-delay bit for a delay slot), EPC the instruction or its branch, the
// mode stack pushed, and the pc at the exception vector. Out of line: every
// word and halfword access of translated code has this path and none takes
// it in a correct program.
static inline __attribute__((cold, noinline)) void tu_address_error(cpu_state* ctx, u32 address, u32 cause,
                                                                     u32 epc) {
  ctx->cop0[8] = address;
  ctx->cop0[13] = (ctx->cop0[13] & 0x7FFFFF83u) | cause;
  const u32 sr = ctx->cop0[12];
  ctx->cop0[12] = (sr & 0xFFFFFFC0u) | ((sr & 0xFu) << 2);
  ctx->cop0[14] = epc;
  ctx->pc = (sr & 0x00400000u) != 0 ? 0xBFC00180u : 0x80000080u;
}

// The return path shared by every exit of a translated function: one level
// less on the host stack; the outermost return commits the pending cycles.
static inline void tu_return_path() {
  i32 d = exec_nesting_depth;
  if (d > 0) {
    d -= 1;
    exec_nesting_depth = d;
  }
  if (d == 0) tu_flush_cycles();
}

#include "core/aot_fast.h"
