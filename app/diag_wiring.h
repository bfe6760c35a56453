// How start-up connects diagnostics to the running program: the readers of
// the run report, and the debug server when the user asked for it.
#pragma once

#include "core/types.h"
#include "diag/run_report_sources.h"
#include "diag/watchdog_sources.h"

// The run report's readers of the core's state (app_install_ports installs
// them after the exit handlers).
void startup_report_sources_fill(run_report_sources* s);

// The freeze watchdog's readers of the emulation's progress (installed
// before the watchdog starts).
void startup_watchdog_sources_fill(watchdog_sources* w);

// The per-frame fingerprint record (a frame hook while the server runs).
void startup_fingerprint_frame();

// Starts the debug server when `[runtime] debug_port` was given and
// PSX_DEBUG_SERVER is "1"; it is then stopped by an exit hook. Answers
// whether it runs.
bool startup_debug_server(bool port_set, u16 port);
