// The shutdown's port to the host layer, with its defaults: nothing to
// release or close.
#include "state/shutdown_host_port.h"

static void nothing() {}
static const shutdown_host_port k_none = {nothing, nothing, nothing};
static const shutdown_host_port* s_port = &k_none;

void shutdown_set_host_port(const shutdown_host_port* port) { s_port = port != nullptr ? port : &k_none; }
const shutdown_host_port& shutdown_host() { return *s_port; }
