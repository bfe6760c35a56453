// Start-up's diagnostics services.
//
// Stand-in until the diagnostics module lands and replaces this file: no
// watchdog thread runs.
#include "diag/startup_diag.h"

static const char* s_watchdog_name = nullptr;

void watchdog_start(const char* name) {
  if (s_watchdog_name == nullptr) s_watchdog_name = name;
}
void watchdog_pause(int) {}  // no watchdog runs
