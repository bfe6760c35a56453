// Inline fast paths of the runtime entry points that translated code calls
// on every block and instruction.
//
// Generated units call the entry points by their names (core/aot_abi.h).
// Built against this runtime, each such call first tries the case where the
// entry point has nothing to do, inline, and calls the entry point itself
// otherwise:
//   cpu_fetch_hook       the model off, or a cache hit;
//   cpu_block_exit_hook  the interrupt service's quiet pass;
//   pgxp_on_*            the precision tracker not recording;
//   cpu_mult_latency_*   always (the same computation).
// With no call on those paths, the compiler keeps registers and values in
// host registers across a straight-line run of guest instructions.
//
// A unit built against a runtime of its own (the recording runtime of the
// translator tests) defines TW_AOT_PLAIN_CALLS and keeps every call; so does
// the translated BIOS (generated/CMakeLists.txt).
//
// Included last by core/aot_tu.h: the names become function-like macros, so
// every declaration of them must already have been seen.
#pragma once

#ifndef TW_AOT_PLAIN_CALLS

#include <cstring>

#include "core/aot_abi.h"
#include "core/bus.h"
#include "core/code_valid.h"
#include "core/device_calls.h"
#include "core/icache.h"
#include "core/irq_service.h"
#include "core/lockstep.h"
#include "core/nested_clock.h"
#include "core/stall_timing.h"
#include "diag/recorders.h"
#include "core/geometry_gates.h"

// A fetch at pc that costs nothing and changes nothing (model off, or a hit).
static inline __attribute__((always_inline)) bool tu_fetch_free(u32 pc) {
  return icache_active == 0 || icache_tags[(pc >> 2) & (ICACHE_WORDS - 1)] == pc;
}

static inline __attribute__((always_inline)) void tu_fetch_hook(cpu_state* ctx, u32 pc) {
  if (tu_fetch_free(pc)) return;
  cpu_fetch_hook(ctx, pc);
}

static inline __attribute__((always_inline)) void tu_block_exit_hook(cpu_state* ctx, u32 next_pc) {
  if (cpu_irq_quiet_pass(ctx)) return;
  cpu_block_exit_hook(ctx, next_pc);
}

// ---- the fast copies of game blocks ----
// A game unit carries, beside every block, a copy that keeps the timing
// model's state in host registers (its precision hooks, which read only
// their arguments, are called as in the block code); it runs only while
// this holds (tested at the block start, after the slice check and the
// fetch):
//   the speed factor is 1.0; no replay, conservative stepping or scheduler
//   run; lockstep, data-shard tracking, precise slices and the tests'
//   switch exec_fast_copies_off are off; the
//   load-delay model is on (RAM loads take the fast path); a translated
//   function is on the host stack; the pending count
//   is far from overflowing; the pending load is not for r0 and the
//   counter of r0 is 0 (the copy's own knowledge starts from there).
// Under these conditions each instruction's charge only adds to
// clock_pending_cycles, so a copy adds the sum at once before any call and
// at its exits: the same cycles and the same state at every observable
// point.
static inline __attribute__((always_inline)) bool tu_fast_ok(const cpu_state* ctx) {
  const u32 off = (clock_ratio_q16 ^ CLOCK_RATIO_ONE) |
                  static_cast<u32>(lockstep_replaying | clock_event_step_conservative |
                                   clock_scheduler_busy | lockstep_mode |
                                   datashard_tracking | exec_precise_slice_enabled | exec_fast_copies_off |
                                   (cpu_load_delay_mode ^ 1));
  return off == 0 && exec_nesting_depth > 0 && clock_pending_cycles < 0xFFFF0000u &&
         ctx->ld_which != 0 && ctx->absorb[0] == 0;
}

// The block exit of a fast copy: tu_flush_cycles and cpu_block_exit_hook;
// true when neither called anything, so every condition of tu_fast_ok that
// held before still holds.
static inline __attribute__((always_inline)) bool tu_fast_block_exit(cpu_state* ctx, u32 next_pc) {
  const bool quiet = tu_flush_cycles_quiet();
  if (cpu_irq_quiet_pass(ctx)) return quiet;
  cpu_block_exit_hook(ctx, next_pc);
  return false;
}

// A RAM store of a fast copy that nothing but the code tracking observes:
// what bus_write32/16/8 do in that case (the raw write count, the store's
// notifications, the bytes), inline. False when the store must go through
// the cpu_state slot: another slot installed, a write observer, a sandbox
// or a capture, an armed recorder, cache isolation, a device or host write
// in progress, an address outside RAM, or a word store the game's write
// rules may concern (the first 16 bytes, the watched word at 0x79D44, the
// store at pc 0x1CE4). pc is the store's own address (a constant).
static inline __attribute__((always_inline)) bool tu_ram_store_fast(const cpu_state* ctx, u32 addr,
                                                                    u32 value, u32 size, u32 pc) {
  const cpu_write32_fn slot = size == 4 ? ctx->write32 : size == 2 ? ctx->write16 : ctx->write8;
  const cpu_write32_fn own = size == 4 ? &bus_write32 : size == 2 ? &bus_write16 : &bus_write8;
  const u32 p = addr & 0x1FFFFFFFu;
  if (slot != own || p >= BUS_RAM_WINDOW || addr >= 0xC0000000u || bus_write_observer != nullptr)
    return false;
  if ((exec_sandbox_active | lockstep_recording | parity_watch_armed | card_record_armed) != 0 ||
      dma_access_depth > 0 || bus_host_write_depth > 0)
    return false;
  if (bus_status_reg_ptr != nullptr && (*bus_status_reg_ptr & 0x10000u) != 0) return false;
  const u32 off = p & bus_ram_mask;
  if (size == 4 && (off < 16u || off == 0x79D44u || pc == 0x00001CE4u)) return false;
  ++bus_raw_write_count;
  bus_note_ram_store(off, value, size);
  if (size == 4) std::memcpy(bus_ram_ptr + off, &value, 4);
  else if (size == 2) { const u16 h = static_cast<u16>(value); std::memcpy(bus_ram_ptr + off, &h, 2); }
  else bus_ram_ptr[off] = static_cast<u8>(value);
  return true;
}

// ---- chains of quiet block exits ----
// After a block exit of a fast copy that called nothing (the commit added
// the cycles without reaching the deadline, the interrupt service took its
// quiet pass), nothing the next exits test can change until something is
// called: the interrupt state, the deadline, the nesting. Until then each
// further exit is a quiet pass known in advance, so a chain keeps what the
// exits would write in host locals of the function:
//   f_cyc    cycles committed by the chain, not yet added to clock_cycles;
//   f_room   cycles left before the deadline (0: no chain);
//   f_q      quiet passes of the chain, not yet counted;
//   f_qroom  quiet passes left before the pass that runs the boundary hooks.
// A chain starts only with nothing pending (clock_pending_cycles and its
// limit 0) and no suspended capture; every point where the copy calls
// anything or leaves writes the chain's values back first (tu_chain_end),
// so everything outside sees what the exits one by one would have left.
// (One of the folds outside the commit rule that clock.h lists.)
static inline __attribute__((always_inline)) void tu_chain_end(u32& f_cyc, u32& f_room, u32& f_q) {
  if (f_room == 0) return;
  clock_cycles += f_cyc;
  svc_calls += f_q;
  svc_idle += f_q;
  irq_fast_exit_count += f_q;
  f_cyc = 0;
  f_q = 0;
  f_room = 0;
}

// c cycles join the chain when they stay inside its room (never without
// a chain: its room is 0).
static inline __attribute__((always_inline)) bool tu_chain_take(u32 c, u32& f_cyc, u32& f_room) {
  if (c >= f_room) return false;
  f_room -= c;
  f_cyc += c;
  return true;
}

// Leaving the chain for a call or an exit: its values written back, the
// copy's own cycles added to the pending count.
static inline __attribute__((always_inline)) void tu_chain_leave(u32& f_k, u32& f_cyc, u32& f_room, u32& f_q) {
  tu_chain_end(f_cyc, f_room, f_q);
  clock_pending_cycles += f_k;
  f_k = 0;
}

// What the general part of a chain exit leaves: whether it called nothing
// (calm), and the room and quiet passes of the chain it started (room 0:
// none started).
struct tu_chain_restart {
  u32 room;
  u32 qroom;
  u32 calm;
};

// The block exit of a fast copy past the chain's own pass: the chain
// written back, tu_fast_block_exit, a chain started when that called
// nothing. Out of line: it runs once per chain rather than once per exit,
// and inline it would be most of the code of every exit of every copy.
static inline __attribute__((noinline)) tu_chain_restart tu_chain_exit_general(cpu_state* ctx, u32 next_pc,
                                                                               u32 f_k, u32 f_cyc, u32 f_room,
                                                                               u32 f_q) {
  tu_chain_leave(f_k, f_cyc, f_room, f_q);
  tu_chain_restart r{0u, 0u, 0u};
  if (!tu_fast_block_exit(ctx, next_pc)) return r;
  r.calm = 1u;
  // Nothing is pending now (the exit committed it, or its quiet pass would
  // not have been taken).
  if ((static_cast<u32>(lockstep_capture_suspended) | clock_pending_limit) == 0 &&
      clock_next_event > clock_cycles) {
    const u64 room = clock_next_event - clock_cycles;
    r.room = room > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(room);
    r.qroom = IRQ_HOOK_PERIOD - 1u - static_cast<u32>(irq_fast_exit_count % IRQ_HOOK_PERIOD);
  }
  return r;
}

// The block exit of a fast copy with f_k cycles of its own: the chain's
// pass when it stays inside the chain's room, otherwise the general exit
// above. True when nothing was called. (With no chain, f_cyc and f_q are 0
// as well as f_room: the chain's values are all written back at once.)
static inline __attribute__((always_inline)) bool tu_chain_exit(cpu_state* ctx, u32 next_pc, u32& f_k,
                                                                u32& f_cyc, u32& f_room, u32& f_q,
                                                                u32& f_qroom) {
  if (f_qroom != 0 && tu_chain_take(f_k, f_cyc, f_room)) {
    f_k = 0;
    --f_qroom;
    ++f_q;
    return true;
  }
  const tu_chain_restart r = tu_chain_exit_general(ctx, next_pc, f_k, f_cyc, f_room, f_q);
  f_k = 0;
  f_cyc = 0;
  f_q = 0;
  f_room = r.room;
  if (r.room != 0) f_qroom = r.qroom;
  return r.calm != 0;
}

// The commit of a byte load's charge n (with the f_k cycles before it)
// inside a chain: the cycles join the chain while they stay inside its
// room; otherwise the chain is written back and the general commit runs.
static inline __attribute__((always_inline)) void tu_chain_commit(u32 n, u32& f_k, u32& f_cyc, u32& f_room,
                                                                   u32& f_q) {
  if (tu_chain_take(f_k + n, f_cyc, f_room)) {
    f_k = 0;
    return;
  }
  tu_chain_leave(f_k, f_cyc, f_room, f_q);
  clock_commit_pending_first_inline(n);
}

// cpu_muldiv_begin in a fast copy: the pending cycles (the chain's
// pending count is 0, so only f_k) join the chain while they stay inside
// its room; the ready cycle is then counted from the chain's clock (speed
// 1.0: the latency is not scaled). Otherwise the chain is written back and
// the entry point is called.
static inline __attribute__((always_inline)) void tu_chain_muldiv_begin(cpu_state* ctx, u32 cycles, u32& f_k,
                                                                         u32& f_cyc, u32& f_room, u32& f_q) {
  if (tu_chain_take(f_k, f_cyc, f_room)) {
    f_k = 0;
    ctx->hilo_ready_cycle = clock_cycles + f_cyc + cycles;
    return;
  }
  tu_chain_leave(f_k, f_cyc, f_room, f_q);
  cpu_muldiv_begin(ctx, cycles);
}

// cpu_muldiv_wait in a fast copy, on the chain's clock as above: the stall
// (the cycles until HI/LO are ready, none when one or none is left or the
// ready cycle lies implausibly far ahead) uses up the absorbing register's
// counter and joins the chain while it fits.
static inline __attribute__((always_inline)) void tu_chain_muldiv_wait(cpu_state* ctx, u32& f_k, u32& f_cyc,
                                                                        u32& f_room, u32& f_q) {
  if (tu_chain_take(f_k, f_cyc, f_room)) {
    f_k = 0;
    const u64 now = clock_cycles + f_cyc;
    const u64 ready = ctx->hilo_ready_cycle;
    const u32 s = ready > now && ready - now <= CPU_STALL_MAX ? static_cast<u32>(ready - now) : 0u;
    if (s <= 1) {
      if (ready > now) ctx->hilo_ready_cycle = now;
      return;
    }
    u8& a = ctx->absorb[ctx->absorb_which];
    a = a > s ? static_cast<u8>(a - s) : 0;
    if (tu_chain_take(s, f_cyc, f_room)) return;
    tu_chain_end(f_cyc, f_room, f_q);
    clock_commit(s);
    return;
  }
  tu_chain_leave(f_k, f_cyc, f_room, f_q);
  cpu_muldiv_wait(ctx);
}

static inline __attribute__((always_inline)) u32 tu_mult_latency_signed(u32 rs_value) {
  return cpu_mult_latency_of(rs_value ^ static_cast<u32>(static_cast<i32>(rs_value) >> 31));
}

#define cpu_mult_latency_signed(x) tu_mult_latency_signed(x)
#define cpu_mult_latency_unsigned(x) cpu_mult_latency_of(x)
#define cpu_fetch_hook(ctx, pc) tu_fetch_hook((ctx), (pc))
#define cpu_block_exit_hook(ctx, next_pc) tu_block_exit_hook((ctx), (next_pc))
#define pgxp_on_alu(...) (pgxp_tracking_live != 0 ? (pgxp_on_alu)(__VA_ARGS__) : void())
#define pgxp_on_load(...) (pgxp_tracking_live != 0 ? (pgxp_on_load)(__VA_ARGS__) : void())
#define pgxp_on_store(...) (pgxp_tracking_live != 0 ? (pgxp_on_store)(__VA_ARGS__) : void())
#define pgxp_on_muldiv(...) (pgxp_tracking_live != 0 ? (pgxp_on_muldiv)(__VA_ARGS__) : void())
#define pgxp_on_cop2_transfer(...) \
  (pgxp_tracking_live != 0 ? (pgxp_on_cop2_transfer)(__VA_ARGS__) : void())

#endif
