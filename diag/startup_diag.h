// What start-up asks of diagnostics beyond the exit handlers: the freeze
// watchdog (diag/freeze_watchdog.h), the parity and device-event traces, and
// the frame statistics' backend names.
#pragma once

#include "core/types.h"
#include "diag/freeze_watchdog.h"
// The parity trace: target TCB, trigger pc, two value offsets and up to six
// watched addresses.
void parity_configure(u32 target, u32 trigger, u32 offset_a, u32 offset_b, const u32* watch,
                      i32 count);
void parity_set_armed(i32 on);
void devtrace_set_armed(i32 on);
void frame_stats_set_backend(const char* name);
void frame_stats_set_present_mode(i32 mode);
