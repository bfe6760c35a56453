/*
 * Answers text queries about the active plan by looking the value up in the mod runtime and
 * copying it into the caller's buffer. Each query clears the buffer before it tests its arguments,
 * so any later refusal leaves an empty text. The queries about the running feature take their
 * package and feature from the current owner, and so work only while a handler runs.
 */
#include "modrt/mod_feature_options.h"

#include <cstring>
#include <string>

#include "mods/mod_effective.h"
#include "modrt/mod_runtime.h"

using namespace TarnwickV4;

// Copies a non-empty text that fits with its terminator; 1 when copied.
static int copy_out(const std::string& value, char* buffer, std::size_t size) {
  // The terminator counts: "abc" needs a size of at least 4. A longer text is refused whole, never
  // cut short.
  if (value.empty() || size < value.size() + 1) return 0;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 1;
}

static void clear_out(char* buffer, std::size_t size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
}

int mod_feature_option_get(const char* package_id, const char* feature_id, const char* option, char* buffer,
                           std::size_t size) {
  clear_out(buffer, size);
  if (package_id == nullptr || feature_id == nullptr || option == nullptr || buffer == nullptr || size == 0)
    return 0;
  if (!mod_runtime_mods_active()) return 0;
  const mod_runtime* rt = mod_runtime_get();
  return copy_out(mod_selection_option_value(rt->manager, rt->plan.selections, package_id, feature_id, option),
                  buffer, size);
}

int mod_own_option_get(const char* option, char* buffer, std::size_t size) {
  clear_out(buffer, size);
  const ModPlanPlugin* owner = mod_current_owner();
  if (owner == nullptr) return 0;
  return mod_feature_option_get(owner->package.c_str(), owner->feature.c_str(), option, buffer, size);
}

int mod_selected_resource_path(const char* resource_id, char* buffer, std::size_t size) {
  clear_out(buffer, size);
  if (resource_id == nullptr || resource_id[0] == '\0' || buffer == nullptr || size == 0) return 0;
  const ModPlanPlugin* owner = mod_current_owner();
  if (owner == nullptr || !mod_runtime_mods_active()) return 0;
  for (const ModPlanResource& r : mod_runtime_get()->plan.resources) {
    // Package, feature and resource must all match. The first match settles the answer, even when
    // its path is empty or too long.
    if (r.package != owner->package || r.feature != owner->feature || r.resource != resource_id) continue;
    const std::u8string text = r.path.u8string();
    return copy_out(std::string(text.begin(), text.end()), buffer, size);
  }
  return 0;
}
