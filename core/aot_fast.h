// Inline fast paths of the runtime entry points that translated code calls
// on every block and instruction.
//
// Generated units call the entry points by their names (core/aot_abi.h).
// Built against this runtime, each such call first tries the case where the
// entry point has nothing to do, inline, and calls the entry point itself
// otherwise:
//   cpu_fetch_hook       the model off, or a cache hit;
//   cpu_block_exit_hook  the interrupt service's quiet pass;
//   pgxp_on_*            the precision tracker not recording.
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

#include "core/aot_abi.h"
#include "core/icache.h"
#include "core/irq_service.h"
#include "devices/device_services.h"
#include "diag/recorders.h"
#include "geometry/widescreen_services.h"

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
// model's state in host registers and leaves out the precision hooks; it
// runs only while this holds (tested at the block start, after the slice
// check and the fetch):
//   the speed factor is 1.0; no replay, conservative stepping or scheduler
//   run; the precision tracker, lockstep, data-shard tracking and precise
//   slices are off; the load-delay model is on (RAM loads take the fast
//   path); a translated function is on the host stack; the pending count
//   is far from overflowing; the pending load is not for r0 and the
//   counter of r0 is 0 (the copy's own knowledge starts from there).
// Under these conditions each instruction's charge only adds to
// clock_pending_cycles, so a copy adds the sum at once before any call and
// at its exits: the same cycles and the same state at every observable
// point.
static inline __attribute__((always_inline)) bool tu_fast_ok(const cpu_state* ctx) {
  const u32 off = (clock_ratio_q16 ^ CLOCK_RATIO_ONE) |
                  static_cast<u32>(lockstep_replaying | clock_event_step_conservative |
                                   clock_scheduler_busy | pgxp_tracking_live | lockstep_mode |
                                   datashard_tracking | exec_precise_slice_enabled |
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

#define cpu_fetch_hook(ctx, pc) tu_fetch_hook((ctx), (pc))
#define cpu_block_exit_hook(ctx, next_pc) tu_block_exit_hook((ctx), (next_pc))
#define pgxp_on_alu(...) (pgxp_tracking_live != 0 ? (pgxp_on_alu)(__VA_ARGS__) : void())
#define pgxp_on_load(...) (pgxp_tracking_live != 0 ? (pgxp_on_load)(__VA_ARGS__) : void())
#define pgxp_on_store(...) (pgxp_tracking_live != 0 ? (pgxp_on_store)(__VA_ARGS__) : void())
#define pgxp_on_muldiv(...) (pgxp_tracking_live != 0 ? (pgxp_on_muldiv)(__VA_ARGS__) : void())
#define pgxp_on_cop2_transfer(...) \
  (pgxp_tracking_live != 0 ? (pgxp_on_cop2_transfer)(__VA_ARGS__) : void())

#endif
