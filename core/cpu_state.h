// The guest CPU state record.
//
// One record exists for the whole run. Translated code and natively compiled
// overlay and BIOS-module libraries address its fields by fixed byte offset,
// so the layout below is a binary interface: order, width and offset of every
// field are pinned by the static_asserts at the end of this header.
#pragma once

#include <cstddef>

#include "core/types.h"

using cpu_read32_fn = u32 (*)(u32 address);
using cpu_write32_fn = void (*)(u32 address, u32 value);
using cpu_read16_fn = u16 (*)(u32 address);
using cpu_write16_fn = void (*)(u32 address, u32 value);
using cpu_read8_fn = u8 (*)(u32 address);
using cpu_write8_fn = void (*)(u32 address, u32 value);

// COP0 register numbers the runtime names.
enum : u32 {
  COP0_BADVADDR = 8,
  COP0_SR = 12,
  COP0_CAUSE = 13,
  COP0_EPC = 14,
};

// Index of the "no register" absorb counter and the "no pending load" value.
constexpr u8 CPU_NO_REG = 32;

constexpr u32 CPU_RESET_PC = 0xBFC00000u;
constexpr u32 CPU_RESET_SR = 0x00400000u;  // BEV set, everything else clear
// The prefix of the record that a save state stores whole: gpr .. gte_ctrl.
constexpr std::size_t CPU_SAVED_BYTES = 524;

struct alignas(8) cpu_state {
  u32 gpr[32];        // r0..r31 (29 sp, 31 ra); r0 always reads 0
  u32 pc;             // where execution continues; 0 = none
  u32 hi;             // HI: product high word, remainder
  u32 lo;             // LO: product low word, quotient
  u32 cop0[32];       // COP0: 8 BadVaddr, 12 SR, 13 cause, 14 EPC
  u32 gte_data[32];   // GTE data registers
  u32 gte_ctrl[32];   // GTE control registers (31 = FLAG)
  u32 pad_524;        // alignment gap before the bus slots
  cpu_read32_fn read32;    // 32-bit bus read
  cpu_write32_fn write32;  // 32-bit bus write
  cpu_read16_fn read16;    // 16-bit bus read, zero-extended
  cpu_write16_fn write16;  // 16-bit bus write, low half stored
  cpu_read8_fn read8;      // 8-bit bus read, zero-extended
  cpu_write8_fn write8;    // 8-bit bus write, low byte stored
  u64 hilo_ready_cycle;    // cycle at which a started MULT/DIV result is ready
  u64 gte_ready_cycle;     // cycle at which the current GTE command is done
  u8 absorb[33];           // per-register absorb counters; 32 = no register
  u8 absorb_which;         // counter the next instruction step consumes
  u8 read_fudge;           // index committed by the last step; 32 = none
  u8 ld_which;             // target of the load in its delay slot; 32 = none
  u32 ld_absorb;           // absorb budget (cycles) of that pending load
};

static_assert(sizeof(cpu_state) == 632);
static_assert(alignof(cpu_state) == 8);
static_assert(offsetof(cpu_state, gpr) == 0);
static_assert(offsetof(cpu_state, pc) == 128);
static_assert(offsetof(cpu_state, hi) == 132);
static_assert(offsetof(cpu_state, lo) == 136);
static_assert(offsetof(cpu_state, cop0) == 140);
static_assert(offsetof(cpu_state, gte_data) == 268);
static_assert(offsetof(cpu_state, gte_ctrl) == 396);
static_assert(offsetof(cpu_state, read32) == 528);
static_assert(offsetof(cpu_state, write32) == 536);
static_assert(offsetof(cpu_state, read16) == 544);
static_assert(offsetof(cpu_state, write16) == 552);
static_assert(offsetof(cpu_state, read8) == 560);
static_assert(offsetof(cpu_state, write8) == 568);
static_assert(offsetof(cpu_state, hilo_ready_cycle) == 576);
static_assert(offsetof(cpu_state, gte_ready_cycle) == 584);
static_assert(offsetof(cpu_state, absorb) == 592);
static_assert(offsetof(cpu_state, absorb_which) == 625);
static_assert(offsetof(cpu_state, read_fudge) == 626);
static_assert(offsetof(cpu_state, ld_which) == 627);
static_assert(offsetof(cpu_state, ld_absorb) == 628);
static_assert(offsetof(cpu_state, pad_524) + sizeof(u32) == 528);
static_assert(offsetof(cpu_state, gte_ctrl) + 32 * sizeof(u32) == CPU_SAVED_BYTES);

// Start-up preparation, after the BIOS image is loaded: zero the record, mark
// no pending load, fill the bus slots, set the reset pc and SR, register SR
// with the bus (cache isolation) and the record with diagnostics.
void cpu_state_prepare(cpu_state* ctx);
// Registers ctx as the CPU record of the diagnostics, points their probe at
// the core's live words and installs the guest cycle profile's sampler in
// the scheduler (with the period it reads).
void cpu_state_register_diag(cpu_state* ctx);

// Re-seeds the timing fields after a state load: both ready cycles = `now`,
// absorb counters cleared, no pending load.
void cpu_state_seed_timing(cpu_state* ctx, u64 now);
