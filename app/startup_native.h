// Start-up's native code set-up: with [runtime] overlay_cache on, runs the
// set-up (native/ovl_setup.h) on its thread, waits for it, and hands the
// autocompile the command it chose.
#pragma once

#include <cstdio>

struct startup_held;

// 0 when start-up goes on; 1 after printing the set-up's error to `err`.
int startup_native_setup(const startup_held& held, const char* argv0, std::FILE* err);
