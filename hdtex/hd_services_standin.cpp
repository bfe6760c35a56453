// Stand-in for the HD texture-pack notifications, replaced by the HD
// texture-pack module: no session ever exists, so nothing is tracked; the
// calls are only noted for tests that pretend a session.
#include "hdtex/hd_services.h"

int hd_standin_tracking = 0;
int hd_standin_dumping = 0;
int hd_standin_slot_lookups = 0;
hd_standin_call hd_standin_log[HD_STANDIN_LOG];
int hd_standin_log_count = 0;

static void note(int kind, i32 a = 0, i32 b = 0, i32 c = 0, i32 d = 0, i32 e = 0, i32 f = 0,
                 i32 g = 0, i32 h = 0) {
  if (hd_standin_log_count < HD_STANDIN_LOG)
    hd_standin_log[hd_standin_log_count] = {kind, {a, b, c, d, e, f, g, h}};
  hd_standin_log_count++;
}

void hd_standin_reset() {
  hd_standin_tracking = 0;
  hd_standin_dumping = 0;
  hd_standin_slot_lookups = 0;
  hd_standin_log_count = 0;
}

int hd_tracking_wanted() { return hd_standin_tracking; }
int hd_dumping_active() { return hd_standin_dumping; }
int hd_slot_lookup_enabled(int, int, int) { return hd_standin_slot_lookups; }
void hd_vram_reset(vram_image*) {
  if (hd_standin_tracking) note(6);
}
void hd_vram_write_notify(i32 x, i32 y, i32 w, i32 h) { note(0, x, y, w, h); }
void hd_vram_transfer_notify(i32 x, i32 y, i32 w, i32 h) { note(2, x, y, w, h); }
void hd_upload_with_data(i32 x, i32 y, i32 w, i32 h) { note(1, x, y, w, h); }
void hd_vram_copy_begin(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
  note(3, sx, sy, dx, dy, w, h);
}
void hd_vram_copy_end() { note(4); }
void hd_dump_note_texture_use(u16 texpage, u16 clut_x, u16 clut_y, const i32 box[4],
                              i32 window, i32 semi) {
  note(5, box[0], box[1], box[2], box[3], texpage, clut_x, clut_y, semi);
}
