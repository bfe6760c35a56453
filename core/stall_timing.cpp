#include "core/stall_timing.h"

#include "core/clock.h"
#include "core/cpu_state.h"
#include "core/turbo.h"

// GTE command latencies by the low 6 bits of the command word.
static const u8 s_gte_latency[64] = {
    /* 0x00 */ 14, 14, 0, 0, 0, 0, 7, 0,    // -, RTPS, NCLIP at 0x06
    /* 0x08 */ 0, 0, 0, 0, 5, 0, 0, 0,      // OP at 0x0C
    /* 0x10 */ 7, 7, 7, 18, 12, 0, 43, 0,   // DPCS, INTPL, MVMVA, NCDS, CDP, NCDT
    /* 0x18 */ 0, 0, 7, 16, 10, 0, 13, 0,   // 0x1A, NCCS, CC, NCS
    /* 0x20 */ 29, 0, 0, 0, 0, 0, 0, 0,     // NCT
    /* 0x28 */ 4, 7, 16, 0, 0, 4, 4, 0,     // SQR, DCPL, DPCT, AVSZ3, AVSZ4
    /* 0x30 */ 22, 0, 0, 0, 0, 0, 0, 0,     // RTPT
    /* 0x38 */ 0, 0, 0, 0, 0, 4, 4, 38,     // GPF, GPL, NCCT
};

u32 cpu_mult_latency_signed(u32 rs_value) {
  const u32 sign = static_cast<u32>(static_cast<i32>(rs_value) >> 31);
  return cpu_mult_latency_of(rs_value ^ sign);
}

u32 cpu_mult_latency_unsigned(u32 rs_value) { return cpu_mult_latency_of(rs_value); }

u32 cpu_gte_command_latency(u32 command) { return s_gte_latency[command & 0x3F]; }

// The waits below run on every timed multiply, divide and GTE command: the
// pending cycles are committed and the stall charged through the inline
// steps of the commit rule, not calls.
static inline __attribute__((always_inline)) void flush_pending() { (void)clock_flush_pending_inline(); }

// Cycles from the committed clock to a ready cycle: 0 when it is reached or
// when it lies implausibly far ahead (set on a clock since put back).
static inline u32 outstanding(u64 ready) {
  const u64 now = clock_cycles;
  if (ready <= now) return 0;
  const u64 d = ready - now;
  return d > CPU_STALL_MAX ? 0 : static_cast<u32>(d);
}

void cpu_muldiv_begin(cpu_state* ctx, u32 cycles) {
  flush_pending();
  ctx->hilo_ready_cycle = clock_cycles + turbo_scale_cost(cycles);
}

void cpu_muldiv_wait(cpu_state* ctx) {
  flush_pending();
  const u32 s = outstanding(ctx->hilo_ready_cycle);
  if (s <= 1) {
    // Reached, stale, or one cycle left that the reading instruction's own
    // step hides: HI/LO count as ready now.
    if (ctx->hilo_ready_cycle > clock_cycles) ctx->hilo_ready_cycle = clock_cycles;
    return;
  }
  u8& a = ctx->absorb[ctx->absorb_which];
  a = a > s ? static_cast<u8>(a - s) : 0;
  (void)clock_commit_inline(s);
}

// Waits for the current GTE command; returns the cycles charged.
static inline u32 gte_stall(cpu_state* ctx) {
  const u32 s = outstanding(ctx->gte_ready_cycle);
  if (s == 0) {
    if (ctx->gte_ready_cycle > clock_cycles) ctx->gte_ready_cycle = clock_cycles;
    return 0;
  }
  (void)clock_commit_inline(s);
  return s;
}

u64 cpu_gte_wait_begin(cpu_state* ctx, u32 cycles) {
  flush_pending();
  gte_stall(ctx);
  ctx->gte_ready_cycle = clock_cycles + turbo_scale_cost(cycles);
  return ctx->gte_ready_cycle;
}

void cpu_gte_wait(cpu_state* ctx) {
  flush_pending();
  gte_stall(ctx);
}

void cpu_gte_wait_load(cpu_state* ctx, u32 rt) {
  flush_pending();
  ctx->ld_absorb = gte_stall(ctx);
  ctx->ld_which = static_cast<u8>(rt);
}
