// The saves at the end of a run: the persistent game options and the memory
// cards are written once, options first, and whatever could not be written
// is named on standard error ("memory card 1 was NOT saved: <reason>"); such
// a run ends with exit status 1 rather than 0, whichever way it ends (the
// guest's return, a signal, the window's close).
#pragma once

#include <cstdio>

// Registers the exit hook that runs `exit_saves_finish` (once per process).
void exit_saves_register();

// Writes the options and the cards the first time it is called and prints
// one line per file that was not saved; later calls repeat only the result.
// 0 when everything was saved, else 1.
int exit_saves_finish(std::FILE* err);
