// Stand-in until the debug server lands and replaces this file: no server
// listens, so the poll has nothing to run.
#include "diag/debug_poll.h"

void debug_server_poll() {}
