/*
 * Keeps one pointer to the installed table of mod calls and starts it at a table of inert
 * defaults, so callers can go through core_mods without a null test.
 */
#include "core/mod_hook_port.h"

#include "core/mod_hook_gates.h"

namespace {

int no_entry(cpu_state*, u32) { return 0; }
void no_site(cpu_state*, u32, u32) {}
void no_plan(u32) {}
void no_translate(cpu_state*, u32) {}
void zero_context(mod_hook_context* out) {
  if (out != nullptr) *out = {};
}
void no_restore(const mod_hook_context*) {}
int none_running() { return 0; }

// no_entry fills both function_entry and sprite_tag; its 0 means no hook ran.
const mod_hook_port k_defaults = {no_entry,     no_site,      no_entry,   no_plan,
                                  no_translate, zero_context, no_restore, none_running};
const mod_hook_port* s_port = &k_defaults;

}  // namespace

void core_set_mod_port(const mod_hook_port* port) { s_port = port != nullptr ? port : &k_defaults; }

const mod_hook_port& core_mods() { return *s_port; }
