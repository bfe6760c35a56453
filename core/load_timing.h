// Load delay and read-absorb timing model.
//
// An ordinary instruction costs one cycle; a load costs a latency that depends
// on the region it reads; the cycles the R3000A overlaps with a load in flight
// are given back by letting the following instructions absorb them instead of
// paying their own cycle, until one of them names the loaded register or the
// next load comes. The counters live at the end of cpu_state:
//   absorb[r]     cycles still absorbable on behalf of the load into r
//                 (0 collects an overwritten load's budget, 32 = no load)
//   absorb_which  the counter the next instruction step consumes
//   read_fudge    index committed by the last step (32: none was pending,
//                 which makes the next load cost 2 cycles more)
//   ld_which      target of the load in its delay slot (32 = none)
//   ld_absorb     budget that pending load hands to absorb[ld_which]
// Translated code, the interpreter and the stall timing must all produce the
// counter values and charges given here. Main thread only.
#pragma once

#include "core/clock_tu.h"
#include "core/cpu_state.h"
#include "core/types.h"

// PSX_LOAD_DELAY as cached for translated code: -1 unread, 0 off, 1 on.
extern i32 cpu_load_delay_mode;
// The PSX_LOAD_DELAY switch (off when set and beginning with '0').
int cpu_load_delay_enabled();
// PSX_MMIO_WAIT (off when set and beginning with '0'): I/O read latencies.
int cpu_mmio_wait_enabled();
// PSX_POLL_PROOF: extra cycles per RAM load through the latency path (0 off).
u32 cpu_poll_proof_cycles();
// Its cached value; -1 until first read.
extern i32 cpu_poll_proof_value;
// Forgets the three cached switches so the next use reads the environment
// (tests, and a run that changes them before the guest starts).
void cpu_load_timing_forget_switches();

// ---- the instruction step ----
// Absorb one cycle or pay it: the per-instruction charge of translated code.
static inline void cpu_timing_absorb_or_pay(cpu_state* ctx) {
  u8& slot = ctx->absorb[ctx->absorb_which];
  if (slot > 0) {
    --slot;
    return;
  }
  tu_add_cycles(1);
}

// Clears the absorb counter of every register r >= 1 set in mask.
static inline void cpu_timing_clear(cpu_state* ctx, u32 mask) {
  mask &= ~1u;
  while (mask != 0) {
    const int r = __builtin_ctz(mask);
    ctx->absorb[r] = 0;
    mask &= mask - 1;
  }
}

// Commits the pending load: its budget goes to absorb[w].
static inline void cpu_timing_commit(cpu_state* ctx, u8 w) {
  ctx->absorb[w] = static_cast<u8>(ctx->ld_absorb);
  ctx->read_fudge = w;
  ctx->absorb_which = static_cast<u8>(ctx->absorb_which | (w & 31));
  ctx->ld_which = CPU_NO_REG;
}

// One instruction step: absorb or pay, clear the named registers, commit.
static inline void cpu_timing_step(cpu_state* ctx, u32 mask) {
  cpu_timing_absorb_or_pay(ctx);
  cpu_timing_clear(ctx, mask);
  cpu_timing_commit(ctx, ctx->ld_which);
}

// The out-of-line step the BIOS dispatcher uses for the kernel-call vector
// stubs: only registers 1 to 8 are cleared.
void tu_timing_step(cpu_state* ctx, u32 mask);

// ---- loads ----
// The timing of one load: step (with the same-register rule), commit, region
// latency. Nothing when PSX_LOAD_DELAY is off.
void cpu_load_delay_account(cpu_state* ctx, u32 address, u32 width, u32 rt, u32 mask);
// Resets the current absorb slot, charges base + region cost (+2 when no load
// was pending), makes rt the pending load; scratchpad loads charge nothing.
void cpu_load_region_latency(cpu_state* ctx, u32 physical, u32 width, u32 base, u32 rt);
// The region cost of a load of `width` bytes at a physical address.
u32 cpu_load_region_cost(u32 physical, u32 width);

u32 cpu_load32_timed(cpu_state* ctx, u32 address, u32 rt, u32 mask);
u32 cpu_load16_timed(cpu_state* ctx, u32 address, u32 rt, u32 mask);
u32 cpu_load8_timed(cpu_state* ctx, u32 address, u32 rt, u32 mask);
// Accounting of a 32-bit load without the read (VSync-poll fast path).
void cpu_load_timing_only(cpu_state* ctx, u32 address, u32 rt, u32 mask);
// Region latency with base 1 and no target register, then the read.
u32 cpu_load32_region_timed(cpu_state* ctx, u32 address);

// ---- charges ----
// Adds n cycles to the guest clock (pending cycles first).
void bus_charge_cycles(u32 n);
// The same after scaling n by the guest speed ratio.
void bus_charge_cycles_scaled(u32 n);
