/*
 * Defines the gate words, all zero until something raises them.
 */
#include "core/mod_hook_gates.h"

u32 mod_function_entry_hook_count = 0;
u32 mod_sprite_tag_hook_count = 0;
u32 mod_instruction_site_hook_count = 0;
u8 mod_ram_plan_pending = 0;
u8 xlate_entry_hook_live = 0;
