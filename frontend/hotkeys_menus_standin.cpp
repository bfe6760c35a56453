// Stand-in of the hotkeys and menus (frontend/hotkeys_menus.h), replaced by
// their module: nothing acts.
#include "frontend/hotkeys_menus.h"

void hotkeys_menus_frame() {}
bool input_turbo_held() { return false; }
void hotkey_table(const char*) {}
