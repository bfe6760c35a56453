// One include for what the frame loop and the host layer use of this folder:
// the save-state slots, the rollback self-check, the netplay status queries
// (no session is ever active) and the fixed answers of the features left
// out (state/ui_services.h). What the interrupt service calls at its safe
// points is in state/state_ports.h.
#pragma once

#include "core/types.h"
#include "state/netplay_null.h"
#include "state/savestate_slots.h"
#include "state/selfcheck.h"
#include "state/ui_services.h"
