// Stand-in for the mod runtime's hooks, replaced by the mod runtime: no hook
// is registered. The hook context is kept so that save and restore round-trip
// (tests set it to model a running hook).
#include "modrt/mod_hooks.h"

u32 mod_sprite_tag_hook_count = 0;
int mod_sprite_tag_hook(cpu_state*, u32) { return 0; }

static mod_hook_context s_context = {};
void mod_hook_context_save(mod_hook_context* out) {
  if (out) *out = s_context;
}
void mod_hook_context_restore(const mod_hook_context* in) {
  if (in) s_context = *in;
}
bool mod_hook_in_progress() { return s_context.depth > 0; }
