// Stand-in until netplay's own-view mods land and replace this file: the
// netplay runtime is never active, nothing is applied for a session, and
// there is no plan to fingerprint; registry lookups ask the real registry.
#include "modrt/mod_netplay_services.h"

#include <string>

#include "mods/mod_registry.h"

static u64 s_generation = 0;

bool mod_runtime_active() { return false; }
void mod_runtime_bump_generation() { ++s_generation; }
bool mod_registry_find(const char* id) { return id != nullptr && mod_registry_find(std::string(id)); }
void mod_runtime_drop_applied() {}
void mod_plan_text_set(const std::string&) {}
bool mod_local_plan(std::string* fingerprint, bool* resources_verified) {
  if (fingerprint != nullptr) fingerprint->clear();
  if (resources_verified != nullptr) *resources_verified = false;
  return false;
}
bool mod_resolve_startup(int, std::string* error) {
  if (error != nullptr) *error = "mods are not available in this build";
  return false;
}
std::string mod_selection_snapshot() { return std::string(); }
void mod_selection_restore(const std::string&) {}
bool mod_applied_nonempty() { return false; }
bool mod_netplay_own_view(std::string* error) {
  if (error != nullptr) error->clear();
  return true;
}
