// Game-text translation.
//
// Stand-in until the translation layer lands and replaces this file: no
// translation table is loaded, so the function-entry hook changes nothing;
// the language is kept for the start-up messages that report it.
#include "modrt/mod_entry_services.h"
#include "modrt/mod_runtime.h"

void xlate_on_function_entry(cpu_state*, u32) {}

static std::string s_language;
void xlate_init(const std::string&, const std::string& language) { s_language = language; }
void xlate_set_language(const std::string& language) { s_language = language; }
const std::string& xlate_language() { return s_language; }
