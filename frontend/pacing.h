// Services start-up hands to the rest of the system: host pacing that follows
// the guest's video standard, the reset of the host frame state before every
// guest run, and the guest-memory reader of the CPU speed conditions.
#pragma once

#include <cstdio>

#include "core/types.h"

// Follows a switch of the guest's video standard: on a new switch count (and
// no mod pacing lock) sets both frame periods to 20.0 ms (PAL) or
// 1000 / 59.94 ms (NTSC) and, when that changes the period, writes
// "tarnwick: guest video standard %s: pacing %.2f Hz" to standard output,
// re-syncs to the display when a window exists and reconfigures frame
// blending when it is on and the OpenGL renderer exists. Called once after
// the disc region set the standard and at every guest VBlank.
void video_standard_pacing();
// The switch count the pacer last adopted (0 at start).
extern u32 video_standard_seen;

// Clears the host frame state that survives between frames, so that a guest
// run (and each BIOS rematch) starts from a clean front end.
void frontend_run_reset();

// `size` bytes (1, 2 or 4) of guest RAM at `address`, folded onto main RAM by
// the active RAM size, combined little-endian; 0 without RAM or for size 0.
u32 turbo_guest_read(u32 address, u32 size);
