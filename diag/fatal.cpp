// Fatal end of the run.
//
// Stand-in for the diagnostics module's fatal path, replaced by that module:
// the first call keeps its reason (null becomes "(fatal)"), writes the
// last-run report with it (diag/reports_standin.cpp: reason only), prints
// "FATAL: <reason>" to standard error and ends the process with exit status
// 1. It writes no freeze dump, and never serves debug requests (the debug
// server is never started). A call made while the first one is still
// ending the process (from an exit handler) ends it at once.
#include <cstdio>
#include <cstdlib>

#include "diag/diag.h"
#include "diag/reports.h"

static const char* s_first_reason = nullptr;
static bool s_halting = false;

const char* fatal_first_reason() { return s_first_reason; }

void fatal_halt(const char* reason) {
  if (s_first_reason == nullptr) s_first_reason = reason ? reason : "(fatal)";
  if (s_halting) std::_Exit(1);
  s_halting = true;
  write_last_run_report(s_first_reason, 1);
  std::fprintf(stderr, "FATAL: %s\n", s_first_reason);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}
