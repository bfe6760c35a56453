// The last-run report of the fatal paths (the dispatch-miss ring is in
// diag/capture.h, the guest-thread transition ring in diag/parity_trace.h).
//
// Stand-in header: the diagnostics module replaces it.
#pragma once

#include "core/types.h"

// Writes psx_last_run_report.json (current directory) with the reason.
void write_last_run_report(const char* reason, int detail);
