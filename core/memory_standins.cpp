// Stand-ins for the core services of memory_links.h whose modules are not
// built yet: lockstep verification (never records or replays here), the
// instruction cache (no tags), exception delivery (never in progress), the
// render-pass sandbox (never active), game start, the executed-code bitmaps
// and the backend registry's active description. Each definition moves to
// its module when that lands.
#include "core/memory_links.h"

u32 exec_store_pc = 0;
u32 exec_last_dispatch_key = 0;
i32 exec_sandbox_active = 0;

static int s_game_started = 0;
int exec_game_started() { return s_game_started; }
void exec_set_game_started(int flag) { s_game_started = flag ? 1 : 0; }


i32 lockstep_recording = 0;
i32 lockstep_capture_busy = 0;
i32 lockstep_capture_suspended = 0;
u32 lockstep_read_op(u32, u32, u32 value) { return value; }
void lockstep_write_op(u32, u32, u32) {}
void lockstep_note_isolated_write() {}

void icache_isolated_write(u32, u32, u32) {}

u32 interp_insn_bitmap[EXEC_WORD_BITMAP_WORDS];
u32 interp_page_bitmap[64];
u32 dispatch_entry_bitmap[EXEC_WORD_BITMAP_WORDS];
u32 dispatch_segment_bitmaps[3][EXEC_WORD_BITMAP_WORDS];

static const bios_backend_view* s_backend_view = nullptr;
void bios_backend_view_set(const bios_backend_view* view) { s_backend_view = view; }
const bios_backend_view* bios_backend_view_active() { return s_backend_view; }
