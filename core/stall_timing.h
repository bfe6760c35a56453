// Multiply/divide and GTE stall timing.
//
// The multiply/divide unit and the GTE run in parallel with the integer
// pipeline: an instruction starts them and only an instruction that needs
// their result waits. Two ready cycles in cpu_state model that: starting an
// operation sets its ready cycle to now plus the latency (scaled by the speed
// factor); reading the result charges the cycles still outstanding as a
// stall (never scaled). Every operation first commits the pending cycles, so
// "now" is the committed clock.
//
// Called by translated code, the interpreter, the GTE command dispatcher and
// native overlay libraries. Main thread only.
#pragma once

#include "core/types.h"

struct cpu_state;

constexpr u32 CPU_DIV_LATENCY = 37;  // DIV and DIVU, whatever the operands

// No latency either table or DIV can produce comes near this. A ready cycle
// further ahead of the committed clock than this was set on a clock that has
// since been put back (a nested run or a probe restored it, a replay moved
// it); such a ready cycle counts as reached instead of charging a stall for
// time that never passed.
constexpr u32 CPU_STALL_MAX = 64;

// Multiply latency by the count of leading zeros of (x | 0x400): 21 bits and
// more 14 cycles, 12 to 20 bits 10, 11 bits and fewer 7 (the 0x400 keeps the
// count at 21 or below). The two entry points below and the inline paths of
// translated code use it.
inline u32 cpu_mult_latency_of(u32 x) {
  const int z = __builtin_clz(x | 0x400u);
  return z < 12 ? 14u : z < 21 ? 10u : 7u;
}
// MULT latency by the magnitude of rs (taken as signed: negative values are
// one's-complemented): below 0x800 7 cycles, below 0x100000 10, else 14.
u32 cpu_mult_latency_signed(u32 rs_value);
// MULTU latency by rs (unsigned), same thresholds.
u32 cpu_mult_latency_unsigned(u32 rs_value);
// MULT, MULTU, DIV, DIVU, after HI/LO are written: hilo_ready_cycle = now +
// the scaled latency (the new ready cycle is left in ctx).
void cpu_muldiv_begin(cpu_state* ctx, u32 cycles);
// MFHI and MFLO, before reading: charges the cycles until HI/LO are ready (a
// single remaining cycle is hidden by the reading instruction's own step);
// the stall also uses up the current absorb counter.
void cpu_muldiv_wait(cpu_state* ctx);

// Latency of a GTE command by the low 6 bits of its command word (0 for
// indexes the table does not list).
u32 cpu_gte_command_latency(u32 command);
// A timed GTE command: waits for the previous one, then gte_ready_cycle =
// now + the scaled latency. Returns the new gte_ready_cycle.
u64 cpu_gte_wait_begin(cpu_state* ctx, u32 cycles);
// MTC2, CTC2, LWC2, SWC2, before the transfer: waits for the GTE.
void cpu_gte_wait(cpu_state* ctx);
// MFC2, CFC2, before the read: waits for the GTE and registers the transfer
// as a pending load of rt whose absorb budget is the stall.
void cpu_gte_wait_load(cpu_state* ctx, u32 rt);
