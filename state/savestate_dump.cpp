// The staged state dump of the game-started hook.
#include "state/savestate_dump.h"

#include <cstdio>

#include "state/pst_format.h"

static char s_path[512];
static u32 s_bios_id = 0, s_entry_id = 0;
static int s_staged = 0;

void savestate_dump_pending(cpu_state* ctx) {
  if (!s_staged || ctx == nullptr) return;
  s_staged = 0;
  pst_save_file(ctx, s_bios_id, s_entry_id, s_path);
}
