// Stand-in for the save-state subsystem's restart query, replaced by that
// subsystem: this edition never asks for a restart.
#include "state/run_restart.h"

int run_restart_query(cpu_state*, u32*) { return 0; }
