// The handler, resolver and preparer registries. Each is a function-local
// static, so the first registration (possibly from another file's static
// initialiser) builds it, and it is destroyed at exit after everything that
// was built before it.
#include "mods/mod_registry.h"

#include <utility>

#include "mods/mod_builtins.h"
#include "mods/mod_text.h"

using namespace TarnwickV4;

namespace {

ModHandlerRegistry& handlers() {
  static ModHandlerRegistry registry;
  // The read keeps the built-in features (registered by their own static
  // object) in every program that links the registry.
  (void)*static_cast<const volatile int*>(&mod_builtins_anchor);
  return registry;
}

std::map<std::string, ModBuiltinResolver>& resolvers() {
  static std::map<std::string, ModBuiltinResolver> registry;
  return registry;
}

std::map<std::string, ModMediaPreparer>& preparers() {
  static std::map<std::string, ModMediaPreparer> registry;
  return registry;
}

// The member pointer picks which of the three slots to fill, and the first handler in a slot
// stays. A slot can only be taken in an entry that already existed, so a refusal never leaves a
// new empty entry behind.
bool set_handler(const std::string& id, ModHandler handler, ModHandler ModHandlerEntry::*field) {
  if (!mod_id_is_valid(id) || !handler) return false;
  ModHandlerEntry& entry = handlers()[id];
  if (entry.*field) return false;
  entry.*field = std::move(handler);
  return true;
}

bool add_entry_hook(const std::string& id, std::uint32_t address, ModHookCallback before,
                    ModReplaceCallback replace) {
  if (!mod_id_is_valid(id) || (!before && !replace) || address == 0) return false;
  ModHandlerEntry& entry = handlers()[id];
  // The low 29 bits identify the physical address on MIPS, so 0x80010000 and 0xA0010000 count as
  // the same place. Only this id's hooks are searched; another id may hook the same function.
  for (const ModEntryHook& h : entry.entry_hooks)
    if ((h.address & 0x1FFFFFFFu) == (address & 0x1FFFFFFFu)) return false;
  entry.entry_hooks.push_back({address, std::move(before), std::move(replace)});
  return true;
}

// Uses `find` rather than `[]`, so asking about an unknown id does not create an entry. The
// pointer survives later registrations, since a map keeps its nodes in place, but not
// `mod_registry_clear`.
const ModHandlerEntry* entry_of(const std::string& id) {
  auto it = handlers().find(id);
  return it == handlers().end() ? nullptr : &it->second;
}

// An unknown id or an empty slot is a silent no-op. The handler runs in place inside the registry,
// so it must not clear the registry while it is running.
void call(const std::string& id, ModHandler ModHandlerEntry::*field) {
  const ModHandlerEntry* e = entry_of(id);
  if (e != nullptr && e->*field) (e->*field)();
}

bool c_id(const char* id) { return id != nullptr; }

}  // namespace

bool mod_registry_set_apply(const std::string& id, ModHandler handler) {
  return set_handler(id, std::move(handler), &ModHandlerEntry::apply_handler);
}
bool mod_registry_set_vblank(const std::string& id, ModHandler handler) {
  return set_handler(id, std::move(handler), &ModHandlerEntry::vblank_handler);
}
bool mod_registry_set_restore(const std::string& id, ModHandler handler) {
  return set_handler(id, std::move(handler), &ModHandlerEntry::restore_handler);
}

bool mod_registry_add_entry_before_hook(const std::string& id, std::uint32_t address, ModHookCallback callback) {
  if (!callback) return false;
  // The empty second function keeps the rule that a hook has either `before` or `replace`. Both
  // kinds share one list, so an id cannot have one of each at the same address.
  return add_entry_hook(id, address, std::move(callback), {});
}
bool mod_registry_add_entry_replace_hook(const std::string& id, std::uint32_t address,
                                         ModReplaceCallback callback) {
  if (!callback) return false;
  return add_entry_hook(id, address, {}, std::move(callback));
}

bool mod_registry_add_sprite_tag_hook(const std::string& id, std::uint32_t address, ModHookCallback callback) {
  if (!mod_id_is_valid(id) || !callback) return false;
  const std::uint32_t masked = address & 0x1FFFFFFFu;
  // The checks use both forms of the address: 0x8F000010 passes because it is aligned, not above
  // 0xBFFFFFFF, and masks to 0x0F000010.
  if (address > 0xBFFFFFFFu || (address & 3u) != 0 || masked < 0x0F000000u || masked > 0x0FFFFFFFu) return false;
  // Searches the hooks of all ids, unlike the other two hook kinds. The entry for `id` is created
  // only after the search, so a refusal adds nothing.
  for (const auto& [other, entry] : handlers())
    for (const ModSpriteTagHook& h : entry.sprite_tag_hooks)
      if (h.address == masked) return false;
  handlers()[id].sprite_tag_hooks.push_back({masked, std::move(callback)});
  return true;
}

bool mod_registry_add_site_hook(const std::string& id, std::uint32_t address, std::uint32_t expected_word,
                                ModHookCallback callback) {
  if (!mod_id_is_valid(id) || !callback) return false;
  const std::uint32_t masked = address & 0x1FFFFFFCu;
  // The limit applies to the masked address: 0x80700000 gives 0x700000 and is accepted, 0x80800000
  // gives 0x800000 and is refused.
  if (address > 0xBFFFFFFFu || (address & 3u) != 0 || masked >= 0x800000u) return false;
  ModHandlerEntry& entry = handlers()[id];
  for (const ModSiteHook& h : entry.site_hooks)
    if (h.address == masked) return false;
  // `expected_word` is only stored; nothing is compared with it at registration.
  entry.site_hooks.push_back({masked, expected_word, std::move(callback)});
  return true;
}

bool mod_register_apply(const char* id, void (*handler)()) {
  // The null test has to come first, because building a `std::string` from a null pointer is
  // undefined behaviour.
  return c_id(id) && handler != nullptr && mod_registry_set_apply(id, handler);
}
bool mod_register_vblank(const char* id, void (*handler)()) {
  return c_id(id) && handler != nullptr && mod_registry_set_vblank(id, handler);
}
bool mod_register_restore(const char* id, void (*handler)()) {
  return c_id(id) && handler != nullptr && mod_registry_set_restore(id, handler);
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
  if (!mod_id_is_valid(id) || !resolver) return false;
  // `emplace` leaves an existing resolver in place, and `second` is false in that case, so the
  // first registration holds.
  return resolvers().emplace(id, std::move(resolver)).second;
}

bool mod_register_media_preparer(const std::string& id, ModPrepareCallable primary, ModPrepareCallable alternate) {
  // Only `primary` is required. An empty `alternate` is stored as it is, and callers must test it
  // before calling.
  if (!mod_id_is_valid(id) || !primary) return false;
  return preparers().emplace(id, ModMediaPreparer{std::move(primary), std::move(alternate)}).second;
}

bool mod_registry_find(const std::string& id) {
  const ModHandlerEntry* e = entry_of(id);
  return e != nullptr && (e->restore_handler || e->apply_handler || e->vblank_handler || !e->entry_hooks.empty() ||
                          !e->sprite_tag_hooks.empty() || !e->site_hooks.empty());
}

// Narrower than `mod_registry_find`: an id with nothing but a restore handler or site hooks is
// found there but not listed here. The byte order comes from the map's key order.
std::vector<std::string> mod_registry_ids() {
  std::vector<std::string> ids;
  for (const auto& [id, e] : handlers())
    if (e.apply_handler || e.vblank_handler || !e.entry_hooks.empty() || !e.sprite_tag_hooks.empty())
      ids.push_back(id);
  return ids;
}

// Runs what `mod_registry_set_apply` stored; "start" and "apply" are the same slot.
void mod_registry_call_start(const std::string& id) { call(id, &ModHandlerEntry::apply_handler); }
void mod_registry_call_vblank(const std::string& id) { call(id, &ModHandlerEntry::vblank_handler); }
void mod_registry_call_on_restore(const std::string& id) { call(id, &ModHandlerEntry::restore_handler); }

// Returned by value, so the caller can walk the list while hooks are being added. Addresses are as
// registered, so mask them before comparing; the sprite-tag and site lists hold masked ones.
std::vector<ModEntryHook> mod_registry_entry_hooks(const std::string& id) {
  const ModHandlerEntry* e = entry_of(id);
  return e != nullptr ? e->entry_hooks : std::vector<ModEntryHook>{};
}
std::vector<ModSpriteTagHook> mod_registry_sprite_tag_hooks(const std::string& id) {
  const ModHandlerEntry* e = entry_of(id);
  return e != nullptr ? e->sprite_tag_hooks : std::vector<ModSpriteTagHook>{};
}
std::vector<ModSiteHook> mod_registry_site_hooks(const std::string& id) {
  const ModHandlerEntry* e = entry_of(id);
  return e != nullptr ? e->site_hooks : std::vector<ModSiteHook>{};
}

// Destroys the entries and the functions in them, the built-in features' included, and registers
// nothing again. Hook lists copied out earlier stay usable.
void mod_registry_clear() { handlers().clear(); }
void mod_clear_builtin_resolvers() { resolvers().clear(); }

// Points into the registry: later registrations leave it valid, `mod_clear_builtin_resolvers` does
// not.
const ModBuiltinResolver* mod_builtin_resolver_find(const std::string& id) {
  auto it = resolvers().find(id);
  return it == resolvers().end() ? nullptr : &it->second;
}

const ModMediaPreparer* mod_media_preparer_find(const std::string& id) {
  auto it = preparers().find(id);
  return it == preparers().end() ? nullptr : &it->second;
}
