/*
 * Keeps named byte blocks for mod code, each belonging to the package and feature that is the
 * current owner when it is added. Lookup matches the same three strings, so one feature cannot see
 * another's blocks and equal names do not clash. Both calls fail when there is no current owner.
 */
#include "modrt/mod_resources.h"

#include <memory>

#include "modrt/mod_runtime.h"

namespace {

struct named_resource {
  std::string package;
  std::string feature;
  std::string name;
  std::unique_ptr<std::vector<u8>> bytes;  // stable address while the entry lives
};

std::vector<named_resource>& resources() {
  static std::vector<named_resource> list;
  return list;
}

}  // namespace

bool mod_resource_add(const char* name, std::vector<u8> bytes) {
  const TarnwickV4::ModPlanPlugin* owner = mod_current_owner();
  if (name == nullptr || name[0] == '\0' || owner == nullptr) return false;
  for (named_resource& r : resources()) {
    if (r.package == owner->package && r.feature == owner->feature && r.name == name) {
      // Replacing a block frees the old bytes, so a pointer from an earlier lookup of this name
      // must not be used afterwards.
      r.bytes = std::make_unique<std::vector<u8>>(std::move(bytes));
      return true;
    }
  }
  resources().push_back({owner->package, owner->feature, name, std::make_unique<std::vector<u8>>(std::move(bytes))});
  return true;
}

bool mod_resource_lookup(const char* name, const u8** data, std::size_t* size) {
  // The outputs are cleared first, so a failed lookup leaves null and 0.
  if (data != nullptr) *data = nullptr;
  if (size != nullptr) *size = 0;
  if (name == nullptr || name[0] == '\0' || data == nullptr || size == nullptr) return false;
  if (!mod_runtime_mods_active()) return false;
  const TarnwickV4::ModPlanPlugin* owner = mod_current_owner();
  if (owner == nullptr) return false;
  for (const named_resource& r : resources()) {
    if (r.package == owner->package && r.feature == owner->feature && r.name == name) {
      *data = r.bytes->data();
      *size = r.bytes->size();
      return true;
    }
  }
  return false;
}

void mod_resources_clear() { resources().clear(); }
