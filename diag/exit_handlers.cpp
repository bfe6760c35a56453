// Exit handlers.
//
// The normal exits: SIGINT and SIGTERM end the process with exit code 0
// through exit(), so exit hooks (memory cards, options, reports) run. Crash
// records for SIGABRT and the run report are not written here.
//
// The two signals are blocked in the calling thread, so every later thread
// inherits the mask, and one waiter thread takes them with sigwait. The
// waiter records the request and wakes the thread that installed the
// handlers (the main thread, which runs the guest) with a signal of its own
// whose handler only interrupts a blocking call. That thread ends the
// process at its next safe point (`exit_handlers_poll`: each VBlank and
// each host frame), so exit() and the static destructors never run inside
// a signal handler that may have stopped the thread in malloc, stdio or a
// library's lock (which deadlocks the exit). Should the main thread not
// reach a safe point within ten seconds, the waiter ends the process
// without the exit hooks and says so.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/exit_handlers.h"

static std::atomic<int> s_origin{0};
static std::atomic<int> s_requested{0};
static sigset_t s_exit_signals;
static pthread_t s_main_thread;
static int s_handoff_signal = 0;

// Only wakes the main thread: an async-signal-safe no-op.
static void wake_main_thread(int) {}

static void exit_now() {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(0);
}

void exit_handlers_poll() {
  if (s_requested.load(std::memory_order_acquire) != 0) exit_now();
}

static void* exit_signal_waiter(void*) {
  int sig = 0;
  while (sigwait(&s_exit_signals, &sig) != 0) {
  }
  s_origin.store(sig);
  s_requested.store(1, std::memory_order_release);
  if (s_handoff_signal != 0) pthread_kill(s_main_thread, s_handoff_signal);
  for (int tenth = 0; tenth < 100; ++tenth) {
    const struct timespec d = {0, 100000000};
    nanosleep(&d, nullptr);
  }
  static const char msg[] =
      "tarnwick: the run did not stop within 10 s of the exit signal; ending without the exit hooks\n";
  (void)!write(2, msg, sizeof msg - 1);
  _exit(1);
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
  sa.sa_handler = wake_main_thread;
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
