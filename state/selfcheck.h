// The rollback self-check: proves on the running game that restoring a
// snapshot and replaying the same input reproduces the console frame for
// frame. At intervals a window opens: a raw snapshot at a block boundary,
// span frames recorded with their pad input and state digests, then the
// snapshot restored and the window re-simulated (ambient-prime passes, then
// three counted passes) with the recorded input, digests compared part by
// part. Every divergence is reported; each window ends with one PASS or
// FAIL line. A developer switch (PSX_RB_SELFCHECK), off by default; needs
// the HLE thread scheduler. Emulation thread only.
#pragma once

#include "core/types.h"

struct cpu_state;
struct pad_frame;
struct state_digest_frame;

// The settings, read from the environment by selfcheck_configure.
struct selfcheck_settings {
  u32 interval;   // frames between windows, 120..1000000 (600)
  u32 span;       // frames per window, 4..120 (32)
  i32 fault;      // inject one fault into each window
  u32 prime;      // ambient-prime passes, 0..4 (1)
  i32 mash;       // random pad input while idle, armed and recording
  u32 mash_rate;  // percent chance a drawn value presses buttons, 1..100 (75)
  u32 mash_seed;  // generator seed, not 0 (12648430)
};

// Reads PSX_RB_SELFCHECK_* into `out` (clamped) and returns whether
// PSX_RB_SELFCHECK turns the check on.
bool selfcheck_read_settings(selfcheck_settings* out);

// Start-up, once before the guest runs: the CPU record, BIOS id and entry id
// the snapshots carry. Stays off without the switch or the HLE scheduler.
void selfcheck_configure(cpu_state* ctx, u32 bios_id, u32 entry_id);
// Once per host frame after input was applied; `hold_off` keeps a new window
// from opening.
void selfcheck_frame(i32 hold_off);
// Block-boundary service, after the save-state executor.
void selfcheck_snapshot_at_boundary(cpu_state* ctx, u32 resume_pc);
// The host frame's present point: restores the snapshot when one is due.
void selfcheck_restore_at_present();
// The input router's pad of `port` for the current frame.
void selfcheck_record_input(u32 port, u16 buttons, const u8 sticks[4], u8 pad_type);
// Writes the mashed button word into `frame` while mashing; 1 when it did.
int selfcheck_mash_input(pad_frame* frame);

// ---- queries ----
int selfcheck_enabled();         // configured and on
bool selfcheck_window_active();  // recording, waiting for its load or replaying

// Names of the parts where two digest frames differ, joined by "," into
// `text` (128 bytes); returns how many differ.
int selfcheck_diff_parts(const state_digest_frame* expected, const state_digest_frame* actual,
                         char text[128]);

// The mash generator's step: xorshift32 with 0 replaced by 0xA5A5A5A5.
u32 selfcheck_xorshift(u32 x);

// Counters since start.
struct selfcheck_counts {
  u32 windows;  // windows opened
  u32 passed;
  u32 failed;
  u32 state;    // 0 off, 1 idle, 2 armed, 3 recording, 4 waiting to load, 5 replaying
};
selfcheck_counts selfcheck_counts_get();

// For tests: the frame at which the next window may open (the first is 900,
// beyond the length of a short test program).
void selfcheck_test_set_next_window(u32 frame);

// The host frame's self-check work after the frame body has applied input:
// the mashed word into pad 1 while mashing, the pads of ports 1 and 2 into
// the recording, the frame step, then the present point's restore (which
// restarts the guest when a snapshot is due).
void selfcheck_host_frame();
