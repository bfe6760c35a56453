// A state dump requested for the moment the game starts: a debug command
// stages a path, and the game-started hook writes the state there.
#pragma once

#include "core/types.h"

struct cpu_state;

// Writes the staged dump and clears the request; nothing when none is staged.
void savestate_dump_pending(cpu_state* ctx);
