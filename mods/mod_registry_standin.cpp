// Handler registry: stand-in until the registry lands and replaces this file.
// No plug-in handler is registered, so the audit finds no id undeclared.
#include "mods/mod_audit.h"

std::vector<std::string> mod_registry_ids() { return {}; }
