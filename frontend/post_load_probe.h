// The post-load probe: a diagnostic that watches the VBlanks after a
// save-state load (armed by the load when PSX_POST_LOAD_PROBE=1, which sets
// fe_run.post_load_probe_vblanks) for a stalled guest. A VBlank without new
// GP0 writes is a stalled one: the probe gathers where the guest was (the
// interrupt-check or resume pc, the function entered last, the live pc)
// into two tables of up to 8 addresses, prints them when the stall ends or
// when the watch ends still stalled, and reports each VBlank on a line.
// All lines go to standard error. Emulation thread only.
#pragma once

#include "core/types.h"

// What the probe reads of the machine at a tick (replaceable for tests).
struct post_load_probe_sample {
  u64 gp0_writes;  // GP0 writes so far
  u32 live_pc;     // the running guest code's pc and return address
  u32 ra;
  u32 irq_pc;      // last interrupt-check pc, and the resume pc
  u32 resume_pc;
  u32 func;        // the function entered last
  u32 tcb;         // the current guest thread's control block
  u64 cycles;      // guest cycles so far
  // The displayed picture.
  u32 fb_w, fb_h, fb_x, fb_y;
  i32 disabled, depth24;
};
using post_load_probe_source = void (*)(post_load_probe_sample* out);
// Null: the machine itself.
void post_load_probe_set_source(post_load_probe_source source);

// One table of distinct non-zero guest addresses with hit counts (a count
// stays at 0xFFFFFFFF once there).
constexpr u32 POST_LOAD_PROBE_TABLE_SIZE = 8;
struct post_load_probe_table {
  u32 addr[POST_LOAD_PROBE_TABLE_SIZE];
  u32 hits[POST_LOAD_PROBE_TABLE_SIZE];
  u32 count;
};
// Counts a hit of addr (nothing for 0 or when the table is full of others).
void post_load_probe_table_add(post_load_probe_table* table, u32 addr);

// Called at the end of every frame body with whether the frame was
// accelerated and whether it presented.
void post_load_probe_tick(bool accelerated, bool presented);
// Print a table when it has entries: "post_load_probe stall_pcs (tag):"
// (or live_pcs) and " 0x%08X×%u" per entry.
void post_load_probe_print_stall_pcs(const char* tag);
void post_load_probe_print_live_pcs(const char* tag);

// Back to idle with empty tables (tests).
void post_load_probe_reset();
