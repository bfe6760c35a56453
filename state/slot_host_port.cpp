// The save-state slots' port to the frontend, with its defaults: no notice,
// no reset.
#include "state/slot_host_port.h"

static void no_result(bool, int, bool) {}
static void no_note(int, int, const char*) {}
static void nothing() {}

static const slot_host_port k_none = {no_result, no_note, nothing, nothing};
static const slot_host_port* s_port = &k_none;

void slot_set_host_port(const slot_host_port* port) { s_port = port != nullptr ? port : &k_none; }
const slot_host_port& slot_host() { return *s_port; }
