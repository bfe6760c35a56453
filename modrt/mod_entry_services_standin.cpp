// Stand-in for the mod runtime's RAM plans and game-text translation,
// replaced by the mod runtime: no package registers a plan or a translation,
// so both calls do nothing.
#include "modrt/mod_entry_services.h"

void mod_apply_ram_plan(u32) {}
void xlate_on_function_entry(cpu_state*, u32) {}
