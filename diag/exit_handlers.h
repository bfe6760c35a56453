// Process exit and crash handling installed once at start-up.
#pragma once

// Installs the handlers: SIGINT and SIGTERM record their origin and end the
// process normally with exit code 0 (exit hooks run) at the main thread's
// next safe point. Call once, before any other thread is started.
void install_exit_handlers();

// A safe point of the main thread: ends the process (exit code 0, exit hooks
// run) when an exit signal has arrived. The VBlank and the host frame call it.
void exit_handlers_poll();

// The signal that asked for the exit, 0 while none did.
int exit_handlers_origin();
