// What start-up asks of diagnostics beyond the exit handlers and the rings
// (diag/parity_trace.h, diag/device_trace.h, diag/frame_latency.h): the
// freeze watchdog.
#pragma once

#include "core/types.h"

// Starts the freeze watchdog thread (once).
void watchdog_start(const char* name);
// Pauses (1) or resumes (0) the watchdog's hang classification around an
// expected wait (a menu or a settings box holding the emulation thread).
void watchdog_pause(int flag);
