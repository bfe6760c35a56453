// Fatal end of the run.
//
// Stand-in for the diagnostics module's fatal path: it keeps the first reason
// and exits with 1, but writes neither the last-run report nor a freeze dump.
// The diagnostics module replaces this file.
#include <cstdio>
#include <cstdlib>

#include "diag/diag.h"

cpu_state* cpu_context_ptr = nullptr;
static const char* s_first_reason = nullptr;

void dbg_set_cpu_context(cpu_state* ctx) { cpu_context_ptr = ctx; }

const char* fatal_first_reason() { return s_first_reason; }

void fatal_halt(const char* reason) {
  if (s_first_reason == nullptr) s_first_reason = reason ? reason : "(fatal)";
  std::fprintf(stderr, "FATAL: %s\n", s_first_reason);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(1);
}
