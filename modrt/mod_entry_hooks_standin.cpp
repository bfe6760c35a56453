// Stand-in for the mod runtime's function-entry and instruction-site hooks,
// replaced by its hook modules: no mod registers hooks, so both counts stay
// 0 and the calls do nothing.
#include "modrt/mod_entry_hooks.h"

u32 mod_function_entry_hook_count = 0;
int mod_function_entry_hook(cpu_state*, u32) { return 0; }
u32 mod_instruction_site_hook_count = 0;
void mod_instruction_site_hook(cpu_state*, u32, u32) {}
