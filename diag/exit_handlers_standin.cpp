// Exit handlers.
//
// Stand-in until the diagnostics module's exit and crash handling lands and
// replaces this file. It covers only the normal exits: SIGINT and SIGTERM end
// the process with exit code 0 through exit(), so exit hooks (memory cards,
// options, reports) run. Crash records for SIGABRT and the run report are not
// written by this stand-in.
//
// The two signals are blocked in the calling thread, so every later thread
// inherits the mask, and one waiter thread takes them with sigwait: exit()
// then runs in a plain thread, not inside a signal handler.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "diag/exit_handlers.h"

static std::atomic<int> s_origin{0};
static sigset_t s_exit_signals;

static void* exit_signal_waiter(void*) {
  int sig = 0;
  while (sigwait(&s_exit_signals, &sig) != 0) {
  }
  s_origin.store(sig);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(0);
  return nullptr;
}

void install_exit_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  sigemptyset(&s_exit_signals);
  sigaddset(&s_exit_signals, SIGINT);
  sigaddset(&s_exit_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &s_exit_signals, nullptr);
  pthread_t waiter;
  if (pthread_create(&waiter, nullptr, exit_signal_waiter, nullptr) == 0) {
    pthread_detach(waiter);
  } else {
    // Without the waiter the signals would be lost: keep their default.
    pthread_sigmask(SIG_UNBLOCK, &s_exit_signals, nullptr);
  }
}

int exit_handlers_origin() { return s_origin.load(); }
