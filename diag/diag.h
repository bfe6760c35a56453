// Diagnostics services used by the rest of the runtime.
#pragma once

#include "core/types.h"

#include "diag/capture.h"  // the registered CPU record

// Halts emulation on a fatal error: the first reason is kept (null becomes
// "(fatal)") and the process ends with exit status 1. Never returns.
[[noreturn]] void fatal_halt(const char* reason);
