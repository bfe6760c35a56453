// VSync-poll fast path.
//
// While the game loads from disc it calls its VSync-wait routine, which polls
// GPUSTAT and root counter 1 until the next vertical blank. Armed at that
// routine's entry, the fast path replaces one whole call by a host-side
// emulation: it may first advance the clock straight to the next scheduled
// event (the horizon), then performs the routine's observable effects
// (register and stack traffic, the two device reads as timed loads, the block
// exits) with the per-instruction timing of translated code, and returns to
// the caller. Nothing is armed by default: vsync_hle_try then returns 0.
//
// The emulated layout is this game's routine: each variable read is preceded
// by the base 0x80090000 in its destination register, blocks start at the
// site, +0x40, +0x130 and +0x140, and the 32-byte frame saves ra, s1 and s0
// at sp + 24, + 20 and + 16.
//
// Main thread only.
#pragma once

#include "core/types.h"

struct cpu_state;

constexpr u32 VSYNC_HLE_MAX_SITES = 48;
constexpr u32 VSYNC_HLE_VAR_BASE = 0x80090000u;
constexpr u32 VSYNC_HLE_MAX_JUMP = 1200000;

// The armed routine and its variables (names of the [load_accel.vsync_query]
// keys).
struct vsync_hle_site {
  u32 func;               // entry pc, 0 = not armed
  u32 counter_addr;       // read in the second block
  u32 gpustat_ptr_addr;   // holds the address of GPUSTAT
  u32 timer1_ptr_addr;    // holds the address of root counter 1
  u32 timer1_cache_addr;  // the counter value of the previous call
};

struct vsync_hle_counters {
  u64 calls;
  u64 handled;
  u64 fallback_mode;
  u64 fallback_diagnostic;
  u64 fallback_layout;
  u64 horizon_hits;
  u64 horizon_cycles;
  u64 extra_hits;
  u64 extra_cycles;
};

extern i32 vsync_hle_enabled;          // default 1
extern i32 vsync_hle_horizon_enabled;  // default 1
extern i32 vsync_hle_extra_enabled;    // default 1
extern i32 vsync_hle_horizon_any;      // default 0
extern vsync_hle_site vsync_hle_armed;
extern vsync_hle_counters vsync_hle_stats;

void vsync_hle_arm(u32 func, u32 counter_addr, u32 gpustat_ptr_addr, u32 timer1_ptr_addr,
                   u32 timer1_cache_addr);
// 0 when nothing is armed or pc is not the site; else vsync_hle_run.
int vsync_hle_try(cpu_state* ctx, u32 pc);
// 1 = the call was performed, cpu_state.pc holds the return address; 0 = not
// handled (the routine runs as translated code).
int vsync_hle_run(cpu_state* ctx, u32 pc, u32 counter_addr, u32 gpustat_ptr_addr,
                  u32 timer1_ptr_addr, u32 timer1_cache_addr);

int vsync_hle_set_enabled(int on);
int vsync_hle_set_horizon(int on);
int vsync_hle_set_extra_horizon(int on);
int vsync_hle_set_horizon_any(int on);
// 0 and duplicates are ignored; a 49th site is dropped.
void vsync_hle_add_horizon_site(u32 ra);
void vsync_hle_add_extra_site(u32 ra);
u32 vsync_hle_horizon_site_count();
u32 vsync_hle_extra_site_count();

// JSON members (no braces), snprintf semantics.
int vsync_hle_stats_json(char* buf, int size);
// Horizon + extra hits and cycles (null pointers allowed).
void vsync_hle_totals(u64* hits, u64* cycles);

// The emulated word load of the routine.
u32 vsync_hle_load32(cpu_state* ctx, u32 address, u32 rt, u32 touched);
// This unit's copies of the clock's three cycle routines.
void vsync_hle_charge_unscaled(u32 n);

// The console reset's part: unarmed, counters 0; the switches and the
// configured sites stay.
void vsync_hle_reset();
// For tests: unarmed, default switches, no sites, counters 0.
void vsync_hle_test_reset();
