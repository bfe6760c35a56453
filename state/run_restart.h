// The restart query the guest run scheduler asks at the end of each run:
// whether the run should restart at a pc. Only the rollback side of a
// netplay session asks for restarts (state/ui_services.h), and none ever
// does: no session starts.
#pragma once

#include "core/types.h"

struct cpu_state;

// 1 with *pc set when the run should restart there; 0 = no restart.
int run_restart_query(cpu_state* ctx, u32* pc);
