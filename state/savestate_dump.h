// The save-state dump requested by a debug command, written when the game
// starts.
//
// Stand-in header: the save-state subsystem replaces it with its modules.
#pragma once

struct cpu_state;

// Writes a save state to the path a debug command requested and clears the
// request; nothing when no path is pending.
void savestate_dump_pending(cpu_state* ctx);
