// Stand-in of start-up's input services (frontend/host_services.h),
// replaced by the input modules: no input file is read and no controller
// opened; the deadzones are only kept.
#include "frontend/host_services.h"

static i32 s_deadzones[3] = {3277, 3277, 3277};

void input_ini_load(const char*) {}
void input_players_load() {}
int input_dev_enabled() { return 1; }
void hotkey_table(const char*) {}
void input_set_deadzones(i32 player1, i32 player2, i32 global) {
  s_deadzones[0] = player1;
  s_deadzones[1] = player2;
  s_deadzones[2] = global;
}
