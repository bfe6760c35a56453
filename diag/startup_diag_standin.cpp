// Start-up's diagnostics services.
//
// Stand-in until the diagnostics module lands and replaces this file: the
// traces record nothing; the values handed over are kept so that the debug
// commands could show them. The watchdog is diag/freeze_watchdog.h.
#include "diag/startup_diag.h"

static const char* s_backend = "software";
static i32 s_present_mode = 0;
static i32 s_parity_armed = 0;
static i32 s_devtrace_armed = 0;

void parity_configure(u32, u32, u32, u32, const u32*, i32) {}
void parity_set_armed(i32 on) { s_parity_armed = on; }
void devtrace_set_armed(i32 on) { s_devtrace_armed = on; }
void frame_stats_set_backend(const char* name) { s_backend = name; }
void frame_stats_set_present_mode(i32 mode) { s_present_mode = mode; }
