// Function-entry hook, game start, the dispatch rings, the function trace
// and the draw-distance clamp sites.
//
// Every address the BIOS dispatcher dispatches first passes through
// fn_entry_hook: mod RAM plans, the game-text translation, the recent-dispatch
// and stack-switch rings, the guest-thread transition ring, the hot-loop
// sample after an absorbed bail, the game-start test and the function trace.
// Game start (the BIOS has entered the game's executable) switches the code
// pages, the low RAM words, the CD-ROM speed and a pending state dump to game
// behaviour, once per boot.
//
// Main thread only; diagnostics read the rings and the trace without locks.
#pragma once

#include "core/types.h"

struct cpu_state;

// ---- rings ----
struct fn_dispatch_ring_entry {
  u64 cycle;   // clock_now() at the dispatch
  u32 target;  // dispatched pc
  u32 ra;      // r31
  u32 sp;      // r29
};
static_assert(sizeof(fn_dispatch_ring_entry) == 24);
constexpr u32 FN_DISPATCH_RING_ENTRIES = 128;

struct fn_sp_ring_entry {
  u64 seq;      // sequence number
  u64 cycle;    // clock_now()
  u32 prev_sp;  // stack pointer before the switch
  u32 new_sp;   // r29 after
  u32 target;   // dispatched pc
  u32 ra;       // r31
  u32 tcb;      // current TCB
  u32 frame;    // low word of host_frame_count
};
static_assert(sizeof(fn_sp_ring_entry) == 40);
constexpr u32 FN_SP_RING_ENTRIES = 512;

extern fn_dispatch_ring_entry fn_dispatch_ring[FN_DISPATCH_RING_ENTRIES];
extern u64 fn_dispatch_ring_seq;
extern fn_sp_ring_entry fn_sp_ring[FN_SP_RING_ENTRIES];
extern u64 fn_sp_ring_seq;
extern u32 fn_last_sp;  // last seen stack pointer, 0 at start

// ---- function trace ----
struct fntrace_entry {
  u32 frame, target, ra, a0, a1, a2, a3, s3, sp;
};
static_assert(sizeof(fntrace_entry) == 36);
constexpr u32 FNTRACE_ENTRIES = 4194304;  // 151 MB, allocated on the first traced call
constexpr u32 FNTRACE_ARMED_MAX = 32;

extern u64 fntrace_seq;
// Set for a call into the first 64 bytes of the address space (and by the
// slow path's debug freeze counter): the trace stops for the rest of the run.
extern i32 fntrace_freeze;

void fntrace_arm(u32 addr);  // 0xFFFFFFFF arms all, 0 clears, else adds
void fntrace_clear();
u32 fntrace_count();
u32 fntrace_armed_at(u32 i);
int fntrace_arm_all();
void fntrace_reset_seq();
void fntrace_init_from_env(const char* name);
// The trace entry of seq, or null (not written, overwritten, or no buffer).
const fntrace_entry* fntrace_entry_at(u64 seq);
// 1 once the trace buffer was allocated.
int fntrace_allocated();

// ---- the hook and game start ----
void fn_entry_hook(cpu_state* ctx, u32 pc);
void exec_set_game_entry_pc(u32 pc);
int exec_game_started();
void exec_set_game_started(int flag);
void exec_check_game_entry(cpu_state* ctx, u32 pc);
u32 exec_frame_number();

// ---- draw-distance clamp sites ----
struct clamp_site {
  u32 address;  // physical guest address
  u32 word;     // instruction word expected there
  u32 reg;      // register to clamp
  i32 max;      // its maximum
};
static_assert(sizeof(clamp_site) == 16);
constexpr u32 DRAWDIST_CLAMP_MAX = 256;

// Enabled and at least one site (read by the interpreter).
extern i32 drawdist_clamp_live;
int drawdist_clamp_load(const clamp_site* sites, int count);
void drawdist_clamp_set_enabled(int on);
const clamp_site* drawdist_clamp_lookup(u32 pc, u32 word);
// The interpreter's form: 1 and the site's register and maximum.
int drawdist_clamp_lookup(u32 pc, u32 word, u32* reg, i32* limit);
int drawdist_clamp_count();

// The console reset's part: rings, trace state and the game-started flag
// back to start; the game entry, the switches and the clamp sites stay.
void fn_entry_reset();
// For tests: fn_entry_reset with the game entry, the trace switch and the
// clamp sites back to start (an allocated trace buffer is kept).
void fn_entry_test_reset();
