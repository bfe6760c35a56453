// The mod runtime's answers to the dispatchers (core/mod_hook_port.h).
#include "core/mod_hook_port.h"
#include "modrt/mod_entry_hooks.h"
#include "modrt/mod_entry_services.h"
#include "modrt/mod_hooks.h"

namespace {

int in_progress() { return mod_hook_in_progress() ? 1 : 0; }

// The initializers are matched to mod_hook_port by position: two entries of the same signature
// could be swapped without a compile error. Callers get a pointer to this one static table.
const mod_hook_port k_port = {mod_function_entry_hook, mod_instruction_site_hook, mod_sprite_tag_hook,
                              mod_ram_plan_at_entry,   xlate_on_function_entry,   mod_hook_context_save,
                              mod_hook_context_restore, in_progress};

}  // namespace

const mod_hook_port* mod_hooks_core_port() { return &k_port; }
