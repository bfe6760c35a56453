// Process exit and crash handling installed once at start-up.
#pragma once

// Installs the handlers: SIGINT and SIGTERM record their origin and end the
// process normally with exit code 0 (exit hooks run). Call once, before any
// other thread is started.
void install_exit_handlers();

// The signal that asked for the exit, 0 while none did.
int exit_handlers_origin();
