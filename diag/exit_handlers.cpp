// Exit handlers (see diag/exit_handlers.h).
//
// The exit signals are blocked in the calling thread, so every later thread
// inherits the mask, and one waiter thread takes them with sigwait. The
// waiter records the request and wakes the thread that installed the
// handlers (the main thread, which runs the guest) with a signal of its own
// whose handler only interrupts a blocking call. That thread ends the
// process at its next safe point (`exit_handlers_poll`: each VBlank and
// each host frame), so exit() and the static destructors never run inside
// a signal handler that may have stopped the thread in malloc, stdio or a
// library's lock (which deadlocks the exit). A message box that holds the
// main thread is closed (its page then returns), and a child process it
// waits for is ended with its group (the wait then returns). Should the main
// thread not reach a safe point within ten seconds, the waiter ends the
// process without the exit hooks and says so. A lost window system
// connection ends the run at the same safe point (the calls on the display
// fail quietly meanwhile): as asked when an exit signal has come (the X
// server of xvfb-run gets Ctrl+C too, and may go first), else with exit 1.
// The ten seconds leave out the time the host kept the main thread waiting
// for a CPU (cpu_share): on a machine that other work keeps busy the run
// reaches its safe point later, and it is not ended for that.
#include "diag/exit_handlers.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/freeze_watchdog.h"
#include "diag/run_report.h"
#include "platform/box_process.h"
#include "platform/child_run.h"
#include "platform/cpu_share.h"

static std::atomic<int> s_origin{0};
static std::atomic<int> s_requested{0};
static std::atomic<int> s_display_lost{0};
static sigset_t s_exit_signals;
static pthread_t s_main_thread;
static int s_handoff_signal = 0;
static long s_main_tid = 0;

// The main thread's CPU share: the default reader of the waiter.
static bool read_main_thread_share(cpu_share* out) { return cpu_share_read_thread(s_main_tid, out); }
static std::atomic<bool (*)(cpu_share*)> s_cpu_share_read{read_main_thread_share};

// The alternate stack of the main thread's fault handlers.
alignas(16) static char s_alt_stack[256 * 1024];

// Only wakes the main thread: an async-signal-safe no-op.
static void wake_main_thread(int) {}

static const char* origin_name(int sig) {
  switch (sig) {
    case SIGINT: return "signal_sigint";
    case SIGTERM: return "signal_sigterm";
    case SIGHUP: return "console_close";
    default: return nullptr;
  }
}

// An exit signal has come, or is on its way to the waiter.
static bool exit_signal_come() {
  if (s_requested.load(std::memory_order_acquire) != 0) return true;
  sigset_t pending;
  if (sigpending(&pending) != 0) return false;
  return sigismember(&pending, SIGINT) == 1 || sigismember(&pending, SIGTERM) == 1 ||
         sigismember(&pending, SIGHUP) == 1;
}

void exit_handlers_poll() {
  const bool asked = s_requested.load(std::memory_order_acquire) != 0;
  if (!asked) {
    if (s_display_lost.load(std::memory_order_acquire) == 0) return;
    // A signal on its way is the waiter's in a moment: the run then ends
    // as it asks, at the next safe point.
    if (exit_signal_come()) return;
  }
  if (asked) run_report_set_exit_origin(origin_name(s_origin.load()));
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(asked ? 0 : 1);
}

// Waits for the first exit signal and marks the request while the signal
// is still pending, so that whoever looks (a lost display, below) sees the
// one or the other, never neither: a signalfd tells that a signal is
// pending without taking it. Without one, sigwait takes it first.
static void wait_for_exit_signal() {
  const int fd = signalfd(-1, &s_exit_signals, SFD_CLOEXEC);
  while (fd >= 0) {
    pollfd ready = {fd, POLLIN, 0};
    const int got = poll(&ready, 1, -1);
    if (got < 0 && errno != EINTR) {
      close(fd);
      break;
    }
    sigset_t pending;
    if (got != 1 || sigpending(&pending) != 0) continue;
    // In the order the kernel hands them out: the lowest number first.
    int sig = 0;
    for (int s : {SIGHUP, SIGINT, SIGTERM})
      if (sig == 0 && sigismember(&pending, s) == 1) sig = s;
    if (sig != 0) {
      s_origin.store(sig);
      s_requested.store(1, std::memory_order_release);
    }
    signalfd_siginfo taken;
    const bool read_one = read(fd, &taken, sizeof taken) == static_cast<ssize_t>(sizeof taken);
    if (sig == 0 && !read_one) continue;
    if (sig == 0) {
      s_origin.store(static_cast<int>(taken.ssi_signo));
      s_requested.store(1, std::memory_order_release);
    }
    close(fd);
    return;
  }
  int sig = 0;
  while (sigwait(&s_exit_signals, &sig) != 0) {
  }
  s_origin.store(sig);
  s_requested.store(1, std::memory_order_release);
}

static void* exit_signal_waiter(void*) {
  wait_for_exit_signal();
  // A child the main thread waits for (the derived-disc decoder, a
  // compiler) is killed with its group now, so that the wait returns to a
  // safe point; none starts from here on.
  child_run_end_all();
  if (s_handoff_signal != 0) pthread_kill(s_main_thread, s_handoff_signal);
  // A message box on screen holds the main thread in SDL's wait for the
  // box's process: closing it lets the page return. Again on every tick,
  // for a box that was just opening. The ten seconds count the wall clock
  // less what the main thread waited for a CPU meanwhile (the time of other
  // threads is left out: with several of them runnable on a busy machine
  // their waits add up to more than the wall clock).
  const auto now_ns = [] {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<unsigned long long>(t.tv_sec) * 1000000000ull + static_cast<unsigned long long>(t.tv_nsec);
  };
  const unsigned long long start = now_ns();
  cpu_share last{};
  s_cpu_share_read.load(std::memory_order_acquire)(&last);
  unsigned long long held = 0;
  for (;;) {
    box_process_close_all();
    const struct timespec d = {0, 100000000};
    nanosleep(&d, nullptr);
    cpu_share now{};
    s_cpu_share_read.load(std::memory_order_acquire)(&now);
    if (now.wait_ns > last.wait_ns) held += now.wait_ns - last.wait_ns;
    last = now;
    const unsigned long long wall = now_ns() - start;
    if (wall >= held && wall - held >= 10000000000ull) break;
  }
  static const char msg[] =
      "tarnwick: the run did not stop within 10 s of the exit signal; ending without the exit hooks\n";
  (void)!write(2, msg, sizeof msg - 1);
  _exit(1);
  return nullptr;
}

bool exit_handlers_ending() { return exit_signal_come(); }

void exit_handlers_display_lost() {
  s_display_lost.store(1, std::memory_order_release);
  if (s_handoff_signal != 0 && !pthread_equal(pthread_self(), s_main_thread))
    pthread_kill(s_main_thread, s_handoff_signal);
}

// Ends the process with `sig` under its default action once the handler
// returns (the signal stays blocked until then).
static void end_with(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

static void abort_signal_handler(int sig, siginfo_t*, void*) {
  run_report_note_signal();
  static char reason[64];
  std::snprintf(reason, sizeof reason, "signal_%d", sig);
  write_last_run_report(reason, nullptr);
  run_report_claim_fatal(reason);
  fatal_freeze_dump(reason);
  end_with(sig);
}

static void fault_signal_handler(int sig, siginfo_t* info, void* context) {
  static std::atomic<int> entered{0};
  if (entered.exchange(1) != 0) end_with(sig);  // a fault inside the report
  run_report_note_signal();
  const run_report_fault fault{info, context};
  write_last_run_report("seh", &fault);
  run_report_claim_fatal("seh");
  fatal_freeze_dump("seh");
  end_with(sig);
}

void install_exit_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  run_report_map_modules();

  // The exit signals: taken by the waiter, acted on at a safe point.
  sigemptyset(&s_exit_signals);
  sigaddset(&s_exit_signals, SIGINT);
  sigaddset(&s_exit_signals, SIGTERM);
  sigaddset(&s_exit_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &s_exit_signals, nullptr);
  s_main_thread = pthread_self();
  s_main_tid = static_cast<long>(syscall(SYS_gettid));
  struct sigaction wake {};
  wake.sa_handler = wake_main_thread;
  sigemptyset(&wake.sa_mask);
  if (sigaction(SIGRTMIN + 1, &wake, nullptr) == 0) s_handoff_signal = SIGRTMIN + 1;
  pthread_t waiter;
  if (pthread_create(&waiter, nullptr, exit_signal_waiter, nullptr) == 0) {
    pthread_detach(waiter);
  } else {
    // Without the waiter the signals would be lost: keep their default.
    pthread_sigmask(SIG_UNBLOCK, &s_exit_signals, nullptr);
  }

  // A write to a socket or pipe whose reader has gone (the X server that
  // ended, a debug client, a closed terminal pipe) fails with EPIPE instead
  // of ending the process without its exit hooks; a lost display ends the
  // run at its safe point. The children the run starts get the default
  // back (platform/child_run).
  signal(SIGPIPE, SIG_IGN);

  // The abort and fault signals, on the alternate stack.
  stack_t alt {};
  alt.ss_sp = s_alt_stack;
  alt.ss_size = sizeof s_alt_stack;
  const bool have_alt = sigaltstack(&alt, nullptr) == 0;
  struct sigaction abort_action {};
  abort_action.sa_sigaction = abort_signal_handler;
  abort_action.sa_flags = SA_SIGINFO | (have_alt ? SA_ONSTACK : 0);
  sigemptyset(&abort_action.sa_mask);
  sigaction(SIGABRT, &abort_action, nullptr);
  struct sigaction fault_action = abort_action;
  fault_action.sa_sigaction = fault_signal_handler;
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(sig, &fault_action, nullptr);

  // The exit hook of the run report, last.
  std::atexit(atexit_run_report);
}

int exit_handlers_origin() { return s_origin.load(); }

void exit_handlers_set_cpu_share_reader(bool (*read)(cpu_share* out)) {
  s_cpu_share_read.store(read != nullptr ? read : read_main_thread_share, std::memory_order_release);
}
