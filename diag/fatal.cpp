// Fatal end of the run.
//
// The first call keeps its reason (null becomes "(fatal)"), writes the run
// report with it and the emergency freeze dump. Then, unless the debug
// server listens, the process ends with exit status 1 (the exit hooks run;
// the run report's hook leaves the fatal report in place). While the server
// listens, the run stays halted and keeps answering debug requests, one
// poll every millisecond, for a client to look at what is left. A later
// call repeats only that second half; a call made while the process is
// already ending (from an exit hook) ends it at once.
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "diag/debug_poll_port.h"
#include "diag/diag.h"
#include "diag/freeze_watchdog.h"
#include "diag/run_report.h"

static std::atomic<bool> s_once{false};
static std::atomic<bool> s_exiting{false};

void fatal_halt(const char* reason) {
  if (!s_once.exchange(true)) {
    const char* first = reason != nullptr ? reason : "(fatal)";
    run_report_claim_fatal(first);
    write_last_run_report(run_report_fatal_reason(), nullptr);
    fatal_freeze_dump(run_report_fatal_reason());
  }
  const int port = debug_server_listening_port();
  if (port < 0) {
    if (s_exiting.exchange(true)) std::_Exit(1);
    std::fprintf(stderr, "FATAL: %s\n", run_report_fatal_reason());
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(1);
  }
  std::fprintf(stderr,
               "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem "
               "ring queries.\n",
               run_report_fatal_reason(), port);
  std::fflush(stderr);
  for (;;) {
    debug_server_poll();
    const struct timespec ms = {0, 1000000};
    nanosleep(&ms, nullptr);
  }
}
