// A state dump requested for the moment the game starts: a debug command
// stages a path, and the game-started hook writes the state there.
#pragma once

#include "core/types.h"

struct cpu_state;

// Stages a dump to path (kept to 511 characters) with the identity to write.
// Writes the staged dump and clears the request; nothing when none is staged.
void savestate_dump_pending(cpu_state* ctx);
