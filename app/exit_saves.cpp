#include "app/exit_saves.h"

#include <cstdlib>
#include <string>

#include "config/game_options.h"
#include "devices/sio.h"
#include "diag/run_report.h"

static bool s_done = false;
static int s_result = 0;

int exit_saves_finish(std::FILE* err) {
  if (s_done) return s_result;
  s_done = true;
  game_options_save();
  card_flush();
  std::string path, reason;
  if (game_options_unsaved(&path, &reason)) {
    std::fprintf(err, "tarnwick: game options file %s was NOT saved: %s\n", path.c_str(), reason.c_str());
    s_result = 1;
  }
  for (u32 slot = 0; slot < 2; ++slot) {
    bool never_inserted = false;
    if (!card_unsaved(slot, &reason, &never_inserted)) continue;
    if (never_inserted)
      std::fprintf(err, "tarnwick: memory card %u was not inserted, as its file could not be made, so this run saved "
                   "nothing on it: %s\n", slot + 1, reason.c_str());
    else
      std::fprintf(err, "tarnwick: memory card %u was NOT saved: %s\n", slot + 1, reason.c_str());
    s_result = 1;
  }
  std::fflush(err);
  return s_result;
}

// At process exit the status the caller gave is not known here: a run that
// would have ended with 0 must not, so a failure ends the process with 1 at
// once. The hooks registered before this one and the static destructors are
// skipped then; of those hooks only the run report writes a file, so it is
// written here (the card locks end with the process, and the next run
// replaces the lock files they leave).
static void exit_saves_at_exit() {
  if (exit_saves_finish(stderr) == 0) return;
  atexit_run_report();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(1);
}

void exit_saves_register() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  std::atexit(exit_saves_at_exit);
}
