// Stand-ins for core modules that are not built yet. Each definition moves to
// its module when that lands: the idle-loop skip (idle_skip_*). They do
// nothing because the state they would reset or check does not exist yet.
#include "core/clock.h"
#include "core/idle_skip.h"

void idle_skip_reset_detector() {}
