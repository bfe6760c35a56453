// Stand-ins for core modules that are not built yet. Each definition moves to
// its module when that lands: the interpreter (interp_*), the idle-loop skip
// (idle_skip_*), nested clock runs (clock_nested_budget_check). They do
// nothing because the state they would reset or check does not exist yet.
#include "core/clock.h"
#include "core/idle_skip.h"
#include "core/interp.h"

void interp_load_delay_clear() {}
void interp_counters_reset() {}
void idle_skip_reset_detector() {}
void clock_nested_budget_check() {}
