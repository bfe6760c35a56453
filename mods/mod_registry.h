// The registry of native mod handlers: the code that a package's plug-in
// names by id (apply, per-VBlank and after-restore handlers, function-entry,
// sprite-tag and instruction-site hooks), and two smaller registries of the
// same kind, built-in resolvers and media preparers.
//
// Every registry is built on first use, so registering from a static
// initialiser of any file is safe whatever order they run in. A refused
// registration returns false and changes nothing; nothing is ever removed
// during a run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_package.h"
#include "mods/mod_selection.h"

struct cpu_state;

namespace TarnwickV4 {

struct ModPlanWrite;

using ModHandler = std::function<void()>;
using ModHookCallback = std::function<void(cpu_state*, std::uint32_t)>;
using ModReplaceCallback = std::function<int(cpu_state*, std::uint32_t)>;

struct ModEntryHook {
  std::uint32_t address = 0;  // as registered
  ModHookCallback before;     // exactly one of the two is set
  ModReplaceCallback replace;
};

struct ModSpriteTagHook {
  std::uint32_t address = 0;  // & 0x1FFFFFFF
  ModHookCallback callback;
};

struct ModSiteHook {
  std::uint32_t address = 0;  // & 0x1FFFFFFC
  std::uint32_t expected_word = 0;
  ModHookCallback callback;
};

struct ModHandlerEntry {
  ModHandler restore_handler;
  ModHandler apply_handler;
  ModHandler vblank_handler;
  std::vector<ModEntryHook> entry_hooks;
  std::vector<ModSpriteTagHook> sprite_tag_hooks;
  std::vector<ModSiteHook> site_hooks;
};

using ModHandlerRegistry = std::map<std::string, ModHandlerEntry>;

// What a built-in resolver sees of the resolution: the active packages and
// the working selection.
struct ModResolveContext {
  const std::map<std::string, const ModPackage*>& active;
  const std::map<std::string, ModSelection>& selections;
};

// (package, its selection, context, the plan's writes, the plan's errors)
// -> true on success.
using ModBuiltinResolver = std::function<bool(const ModPackage&, const ModSelection&, const ModResolveContext&,
                                              std::vector<ModPlanWrite>&, std::vector<std::string>&)>;

// What a media preparer is given for one feature of one package.
struct ModPrepareRequest {
  const ModPackage& package;
  std::string feature;
  std::filesystem::path source;
  std::filesystem::path output_dir;
  std::filesystem::path mods_parent;
  std::map<std::string, std::filesystem::path> inputs;  // input-only resource id -> path (may be empty)
};

// (request, outputs: resource id -> produced file, error text) -> success.
using ModPrepareCallable = std::function<bool(const ModPrepareRequest&, std::map<std::string, std::filesystem::path>&,
                                              std::string&)>;

struct ModMediaPreparer {
  ModPrepareCallable primary;    // always set
  ModPrepareCallable alternate;  // may be empty
};

}  // namespace TarnwickV4

// Registration; each is false (and changes nothing) for an id that breaks
// the package id rule, an empty function, or a slot already taken.
bool mod_registry_set_apply(const std::string& id, TarnwickV4::ModHandler handler);
bool mod_registry_set_vblank(const std::string& id, TarnwickV4::ModHandler handler);
bool mod_registry_set_restore(const std::string& id, TarnwickV4::ModHandler handler);
// Address not 0; one function-entry hook per id and address (low 29 bits).
bool mod_registry_add_entry_before_hook(const std::string& id, std::uint32_t address,
                                        TarnwickV4::ModHookCallback callback);
bool mod_registry_add_entry_replace_hook(const std::string& id, std::uint32_t address,
                                         TarnwickV4::ModReplaceCallback callback);
// Word-aligned, at most 0xBFFFFFFF, low 29 bits in 0x0F000000-0x0FFFFFFF; one
// hook per masked address across all ids.
bool mod_registry_add_sprite_tag_hook(const std::string& id, std::uint32_t address,
                                      TarnwickV4::ModHookCallback callback);
// Word-aligned, at most 0xBFFFFFFF, inside the 8 MiB of main RAM; one hook
// per id and masked address.
bool mod_registry_add_site_hook(const std::string& id, std::uint32_t address, std::uint32_t expected_word,
                                TarnwickV4::ModHookCallback callback);
// For callers holding a C string; a null id is refused.
bool mod_register_apply(const char* id, void (*handler)());
bool mod_register_vblank(const char* id, void (*handler)());
bool mod_register_restore(const char* id, void (*handler)());
bool mod_register_builtin_resolver(const std::string& id, TarnwickV4::ModBuiltinResolver resolver);
bool mod_register_media_preparer(const std::string& id, TarnwickV4::ModPrepareCallable primary,
                                 TarnwickV4::ModPrepareCallable alternate = {});

// True when the id has any handler or hook.
bool mod_registry_find(const std::string& id);
// Ids with an apply or per-VBlank handler, an entry hook or a sprite-tag
// hook, in byte order.
std::vector<std::string> mod_registry_ids();
// Call the id's handler when it has one; else nothing.
void mod_registry_call_start(const std::string& id);
void mod_registry_call_vblank(const std::string& id);
void mod_registry_call_on_restore(const std::string& id);
// Copies of the id's hook lists (empty for an unknown id).
std::vector<TarnwickV4::ModEntryHook> mod_registry_entry_hooks(const std::string& id);
std::vector<TarnwickV4::ModSpriteTagHook> mod_registry_sprite_tag_hooks(const std::string& id);
std::vector<TarnwickV4::ModSiteHook> mod_registry_site_hooks(const std::string& id);
void mod_registry_clear();
void mod_clear_builtin_resolvers();

// Lookups of the two smaller registries; null when the id is not there.
const TarnwickV4::ModBuiltinResolver* mod_builtin_resolver_find(const std::string& id);
const TarnwickV4::ModMediaPreparer* mod_media_preparer_find(const std::string& id);
