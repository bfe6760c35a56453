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

static bool s_content_negotiation = false;
void mods_set_content_negotiation(bool on) { s_content_negotiation = on; }
bool mods_content_negotiation() { return s_content_negotiation; }

static std::string s_language;
void xlate_init(const std::string&, const std::string& language) { s_language = language; }
void xlate_set_language(const std::string& language) { s_language = language; }
const std::string& xlate_language() { return s_language; }
