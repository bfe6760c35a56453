/*
 * Keeps the block flag in the mod runtime, normalized to 0 or 1, and forwards forced turbo only
 * while clear.
 */
#include "modrt/mod_blocking.h"

#include "core/turbo.h"
#include "modrt/mod_runtime.h"

int mods_blocked() { return mod_runtime_get()->blocked != 0 ? 1 : 0; }
void mods_set_blocked(int on) { mod_runtime_get()->blocked = on != 0 ? 1 : 0; }

int turbo_set_forced_checked(int on) {
  const int blocked = mods_blocked();
  if (blocked != 0) return blocked;
  turbo_set_forced(on);
  return 0;
}
