// How start-up connects diagnostics to the running program: the readers of
// the run report, and the debug server when the user asked for it.
#pragma once

#include "core/types.h"

// Gives the run report its readers of the core's state (after the exit
// handlers are installed).
void startup_report_sources_install();

// Gives the freeze watchdog its readers of the emulation's progress
// (before the watchdog starts).
void startup_watchdog_sources_install();

// The per-frame fingerprint record (a frame hook while the server runs).
void startup_fingerprint_frame();

// Starts the debug server when `[runtime] debug_port` was given and
// PSX_DEBUG_SERVER is "1"; it is then stopped by an exit hook. Answers
// whether it runs.
bool startup_debug_server(bool port_set, u16 port);
