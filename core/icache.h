// Instruction-cache timing model.
//
// The R3000A fetches through a 4 KiB direct-mapped instruction cache with
// 16-byte lines; fetches at 0xA0000000 and above (KSEG1, where the BIOS ROM
// is seen, and KSEG2) bypass it. Only the tags are kept (code is always read
// from memory); a hit is free, a refill costs 7 - w cycles when it starts at
// word w of its line (it streams to the line's end, the words before stay
// invalid), an uncached fetch costs 4. Costs are scaled by the speed factor.
// Stores made while the cache is isolated update the tags instead of memory.
//
// Tag slot i = (pc >> 2) & 0x3FF; line l = (pc >> 4) & 0xFF holds slots
// 4l..4l+3. A valid tag is the full guest address of the cached word (segment
// bits included, so KUSEG and KSEG0 views differ); an invalid one has bit 1
// set (address of the word + 2), or is 1 after reset; neither can equal a
// word-aligned pc.
//
// Switch PSX_ICACHE: on unless set with first character '0'; read once.
// Main thread only.
#pragma once

#include "core/types.h"

struct cpu_state;

constexpr u32 ICACHE_WORDS = 1024;            // tag slots (4 KiB of words)
constexpr u32 ICACHE_UNCACHED_BASE = 0xA0000000u;
constexpr u32 ICACHE_UNCACHED_COST = 4;       // a fetch that bypasses the cache
constexpr u32 ICACHE_REFILL_COST = 7;         // a refill from word 0 of a line
constexpr u32 ICACHE_RESET_TAG = 1;           // invalid tag after reset

// Snapshot states of a native shadow run.
enum : i32 {
  ICACHE_SNAPSHOT_NONE = 0,     // no snapshot
  ICACHE_SNAPSHOT_SAVED = 1,    // tags copied to icache_saved_tags
  ICACHE_SNAPSHOT_SWAPPED = 2,  // saved tags in use, live tags set aside
};

// ---- state (one instance) ----
extern u32 icache_tags[ICACHE_WORDS];        // one tag per cached word (saved by save states)
extern i32 icache_active;                    // model on/off; -1 until the switch is read
extern u32 icache_saved_tags[ICACHE_WORDS];  // snapshot taken before a shadow run
extern u32 icache_live_tags[ICACHE_WORDS];   // live tags while the snapshot is swapped in
extern i32 icache_snapshot_state;            // ICACHE_SNAPSHOT_*

// At boot: takes the switch, every tag invalid (1).
void icache_reset();
// The cached PSX_ICACHE switch (reads it on first use).
int icache_enabled();
// Forgets the cached switch and the on/off state so the next use reads the
// environment again (tests, and a run that changes it before the guest starts).
void icache_forget_switch();

// Tag of the slot that would hold pc; a fetch at pc is free when it equals pc.
u32 icache_tag(u32 pc);

// The fetch model: hit, refill or uncached fetch, with its scaled charge.
// Nothing while the model is off, or during a lockstep replay unless the
// snapshot is swapped in.
void icache_fetch(cpu_state* ctx, u32 pc);
// cpu_fetch_hook(ctx, pc) (core/aot_abi.h) is the entry of translated code;
// it forwards to icache_fetch.
void cpu_fetch_hook(cpu_state* ctx, u32 pc);

// A store made while the cache is isolated, with the cache-control register
// (guest 0xFFFE0130): with bit 11 and some of bits 0-2 set, a tag-test store
// (bit 2) sets the valid bits of the line's four words from the stored value
// (shifted by the address's byte lane); any other such store invalidates the
// line. Otherwise nothing.
void icache_isolated_write(u32 cache_control, u32 address, u32 value);

// ---- snapshot around a native shadow run ----
// In state NONE: copies the tags aside, state SAVED, 1; else 0.
int icache_snapshot();
// In state SAVED: sets the live tags aside and loads the saved ones, state
// SWAPPED, 1; else 0 and nothing changes.
int icache_swap_in_snapshot();
// In state SWAPPED: puts the live tags back, state NONE; else nothing.
void icache_restore();
// The same copy in state SWAPPED; state NONE in every case.
void icache_restore_reset();
