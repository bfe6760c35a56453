// Stand-in for the requested save-state dump, replaced by the save-state
// subsystem: the debug server never runs in this edition, so no path is ever
// pending and nothing is written.
#include "state/savestate_dump.h"

void savestate_dump_pending(cpu_state*) {}
