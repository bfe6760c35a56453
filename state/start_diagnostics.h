// Start-button timing diagnostics: developer switches that trace when a
// press of Start travels from the host device to the emulated pad, so the
// timing of one press can be compared between an offline run and a session.
// PSX_START_BISECT logs a sample at each stage the press passes;
// PSX_START_CONSUMER logs every change of the Start bit as the pad record is
// applied. Each switch is on only for exactly "1" and is read once. Silent
// unless switched on. Main thread only.
#pragma once

#include "core/types.h"

int start_bisect_enabled();
int start_consumer_enabled();

// One sample line of a stage; negative sdl/cap/deb/sio values print "na".
void start_bisect_sample(const char* stage, u32 tick, i32 sdl, i32 cap, i32 deb, i32 sio,
                         i32 latch, i32 tip_hold, i32 resim);
// The frame's consumer sequence (the first call returns 1); 0 when off.
u32 start_consumer_next_seq();
// Notes slot 0..2's Start state for `tick` (active-low `buttons`).
void start_consumer_note(u32 slot, u32 tick, u16 buttons);

// For tests: every cached switch and counter back to its start.
void start_diagnostics_test_reset();
