// The guest run's port to the save-state layer, with its defaults: no
// restart and no dump.
#include "core/run_state_port.h"

static int no_restart(cpu_state*, u32*) { return 0; }
static void no_dump(cpu_state*) {}
static const run_state_port k_none = {no_restart, no_dump};
static const run_state_port* s_port = &k_none;

void run_set_state_port(const run_state_port* port) { s_port = port != nullptr ? port : &k_none; }
const run_state_port& run_state() { return *s_port; }
