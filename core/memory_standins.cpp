// Stand-ins for the core services of memory_links.h whose modules are not
// built yet: lockstep verification (never records or replays here),
// exception delivery (never in progress), game start and the backend
// registry's active description. Each definition moves to its module when
// that lands.
#include "core/memory_links.h"

u32 exec_store_pc = 0;
u32 exec_last_dispatch_key = 0;

static int s_game_started = 0;
int exec_game_started() { return s_game_started; }
void exec_set_game_started(int flag) { s_game_started = flag ? 1 : 0; }


i32 lockstep_recording = 0;
i32 lockstep_capture_busy = 0;
i32 lockstep_capture_suspended = 0;
u32 lockstep_read_op(u32, u32, u32 value) { return value; }
void lockstep_write_op(u32, u32, u32) {}
void lockstep_note_isolated_write() {}



static const bios_backend_view* s_backend_view = nullptr;
void bios_backend_view_set(const bios_backend_view* view) { s_backend_view = view; }
const bios_backend_view* bios_backend_view_active() { return s_backend_view; }
