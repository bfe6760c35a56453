// Process exit and crash handling installed once at start-up.
//
// The exit signals (SIGINT, SIGTERM, SIGHUP: the terminal closed) record
// their exit origin ("signal_sigint", "signal_sigterm", "console_close")
// and end the process normally with exit code 0 at the main thread's next
// safe point, so the exit hooks (run report, memory cards, options) never
// run inside a signal handler. A lost window system connection ends the run
// at that safe point too, not from whichever thread met the loss: with exit
// 0 when an exit signal has come (it may have ended the X server first),
// else with exit 1 after the display library's line. SIGABRT writes the run
// report "signal_6", keeps it as the fatal reason when none is kept yet,
// writes the emergency freeze dump and ends the process with the signal;
// the fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE) do the same with the
// reason "seh" and the fault's record and registers. Those handlers run on
// an alternate stack, so that a stack overflow is reported too. The exit
// hook that writes the "atexit" report is registered last.
#pragma once

#include "platform/cpu_share.h"

// Installs the handlers. Call once, on the main thread, before any other
// thread is started (the exit signals stay blocked in every later thread).
void install_exit_handlers();

// A safe point of the main thread: records the exit origin and ends the
// process (exit code 0, exit hooks run) when an exit signal has arrived,
// or with exit code 1 when the window system's connection was lost. The
// VBlank, the host frame, the frontend's modal loops (the save-state
// menu, a button capture) and the start-up steps that wait for a child
// process call it; a message box on screen is closed when the signal
// arrives, so that its page returns to the host frame, and every child
// process is ended with its group, so that its wait returns.
void exit_handlers_poll();

// The signal that asked for the exit, 0 while none did.
int exit_handlers_origin();

// The answers to a lost window system (platform/display_loss_port.h), from
// any thread: whether the run is ending anyway (an exit signal has come or
// is on its way to be taken), and the loss itself, which ends the run at
// the main thread's next safe point (the main thread is woken for it).
bool exit_handlers_ending();
void exit_handlers_display_lost();
// Replaces the reader of the main thread's CPU share that the exit signal's
// waiter uses to leave out the time the host kept that thread off a CPU
// (nullptr: back to the main thread's cpu_share_read_thread). Tests that
// need a verdict whatever the machine does hand in their own.
void exit_handlers_set_cpu_share_reader(bool (*read)(cpu_share* out));
