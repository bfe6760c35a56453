// What the host audio output asks of netplay, the rollback self-check and
// the host user interface: whether the guest is being re-run (its sound must
// not be heard twice) and the master volume.
//
// Stand-in header: the save-state, netplay and host interface module
// replaces it with its own.
#pragma once

#include "core/types.h"

// True while netplay re-simulates frames (never in this edition).
bool net_is_resimulating();
// True while a self-check window records, waits for its load or replays.
bool selfcheck_window_active();
// The master volume, 0..100 (100 at start).
i32 master_volume_get();
// Adds `step` and clamps to 0..100.
void master_volume_adjust(i32 step);
// A notice on screen for `ms` milliseconds; this edition's interface shows
// none.
void ui_show_notice(const char* text, u32 ms);
// The performance text of the on-screen interface (null clears it); this
// edition's interface shows none.
void ui_set_perf_text(const char* text);
