// Seams of the deferred executor: its millisecond clock (the 2000 ms wait
// for a resume pc) and the restart that follows a successful load. Both
// default to the real ones; savestate_slots_reset puts them back.
#pragma once

#include "core/types.h"

extern u64 (*savestate_clock_ms)();
extern void (*savestate_restart_fn)(u32 pc);
