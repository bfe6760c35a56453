// Exit handlers.
//
// Stand-in until the diagnostics module's exit and crash handling lands and
// replaces this file. It covers only the normal exits: SIGINT and SIGTERM end
// the process with exit code 0 through exit(), so exit hooks (memory cards,
// options, reports) run. Crash records for SIGABRT and the run report are not
// written by this stand-in.
//
// The two signals are blocked in the calling thread, so every later thread
// inherits the mask, and one waiter thread takes them with sigwait. The
// waiter then hands the exit to the thread that installed the handlers (the
// main thread, which runs the guest) with a signal of its own, so that
// exit() and the static destructors run on that thread while the guest is
// stopped, never beside a guest run that still uses what they destroy.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "diag/exit_handlers.h"

static std::atomic<int> s_origin{0};
static sigset_t s_exit_signals;
static pthread_t s_main_thread;
static int s_handoff_signal = 0;

static void exit_on_main_thread(int) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(0);
}

static void* exit_signal_waiter(void*) {
  int sig = 0;
  while (sigwait(&s_exit_signals, &sig) != 0) {
  }
  s_origin.store(sig);
  if (s_handoff_signal == 0 || pthread_kill(s_main_thread, s_handoff_signal) != 0) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
  }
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
  s_main_thread = pthread_self();
  struct sigaction sa {};
  sa.sa_handler = exit_on_main_thread;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGRTMIN + 1, &sa, nullptr) == 0) s_handoff_signal = SIGRTMIN + 1;
  pthread_t waiter;
  if (pthread_create(&waiter, nullptr, exit_signal_waiter, nullptr) == 0) {
    pthread_detach(waiter);
  } else {
    // Without the waiter the signals would be lost: keep their default.
    pthread_sigmask(SIG_UNBLOCK, &s_exit_signals, nullptr);
  }
}

int exit_handlers_origin() { return s_origin.load(); }
