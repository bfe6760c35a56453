// Mod runtime start.
//
// Stand-in until the mod runtime lands and replaces this file: mods are
// always unavailable, which start-up reports before it goes on without them.
#include "modrt/mod_runtime.h"

bool mods_startup(const std::string&, const std::string&, u32, const std::string&,
                  std::string* error) {
  if (error) *error = "mod runtime not available in this build";
  return false;
}
