// Start-up's calls into the translation layer: the first load of the tables
// from <project root>/translations, and the final configured language.
#include "modrt/mod_runtime.h"
#include "modrt/xlate_tables.h"

void xlate_init(const std::string& project_root, const std::string& language) {
  xlate_tables_init(xlate_state_global(), project_root, language);
}

void xlate_set_language(const std::string& language) {
  xlate_tables_set_language(xlate_state_global(), language);
}
