// Stand-in until the save-state, netplay and host interface module lands
// and replaces this file: no session re-simulates, no self-check window
// runs, and the master volume is a plain value.
#include "state/ui_services.h"

#include <algorithm>

static i32 s_master_volume = 100;

bool net_is_resimulating() { return false; }
bool selfcheck_window_active() { return false; }
i32 master_volume_get() { return s_master_volume; }
void master_volume_adjust(i32 step) {
  s_master_volume = static_cast<i32>(std::clamp<i64>(static_cast<i64>(s_master_volume) + step, 0, 100));
}
void ui_set_perf_text(const char*) {}
void ui_show_notice(const char*, u32) {}
