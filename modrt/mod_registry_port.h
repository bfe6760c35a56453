// What the mod runtime asks of the handler registry: the handlers and hooks
// that package code registered under a handler id. The registry fills the
// table; app/ installs it at start-up; tests install doubles. An entry left
// null means the registry has nothing of that kind (no handler runs, no hook
// is listed, a registration is refused).
#pragma once

#include "core/types.h"

struct cpu_state;

// A before or sprite-tag callback, a replace callback (nonzero = it replaced
// the function) and an instruction-site callback; each gets the CPU state
// and the guest address as the dispatcher passed it.
using mod_hook_before_fn = void (*)(cpu_state* ctx, u32 address);
using mod_hook_replace_fn = i32 (*)(cpu_state* ctx, u32 address);
using mod_hook_site_fn = void (*)(cpu_state* ctx, u32 address);

// One registered function-entry hook (address masked with 0x1FFFFFFF).
struct mod_registry_entry_hook {
  u32 address;
  mod_hook_before_fn before;    // may be null
  mod_hook_replace_fn replace;  // may be null
};

// One registered sprite-tag hook.
struct mod_registry_sprite_tag_hook {
  u32 address;
  mod_hook_before_fn callback;
};

// One registered instruction-site hook.
struct mod_registry_site_hook {
  u32 address;
  u32 word;  // the instruction word the hook was written for
  mod_hook_site_fn callback;
};

struct mod_registry_ops {
  // The apply, per-VBlank and after-restore handlers of a handler id.
  void (*call_start)(const char* id);
  void (*call_vblank)(const char* id);
  void (*call_on_restore)(const char* id);
  // The hooks registered under an id, in registration order: the count, with
  // *out pointing at the registry's entries (valid until the next
  // registration).
  u32 (*entry_hooks)(const char* id, const mod_registry_entry_hook** out);
  u32 (*sprite_tag_hooks)(const char* id, const mod_registry_sprite_tag_hook** out);
  u32 (*site_hooks)(const char* id, const mod_registry_site_hook** out);
  // Registration by id; nonzero when stored.
  int (*add_entry_before)(const char* id, u32 address, mod_hook_before_fn fn);
  int (*add_entry_replace)(const char* id, u32 address, mod_hook_replace_fn fn);
  int (*add_sprite_tag)(const char* id, u32 address, mod_hook_before_fn fn);
  int (*add_site)(const char* id, u32 address, u32 word, mod_hook_site_fn fn);
};

// Installs the registry's table (copied); null restores the empty one.
void mod_set_registry_port(const mod_registry_ops* ops);
// The installed table; never null, entries may be.
const mod_registry_ops* mod_registry();
