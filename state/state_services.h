// Services of save states, the rollback self-check, netplay and rewind that
// the interrupt service calls at its safe points: the slot executor
// (state/savestate_slots.h), then the netplay hook, the self-check snapshot
// and the rewind hook, in that order.
#pragma once

#include "core/types.h"
#include "state/netplay_null.h"
#include "state/savestate_slots.h"
#include "state/selfcheck.h"
#include "state/ui_services.h"
