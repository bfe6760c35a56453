// What the renderer dispatch layer tells the texture-pack session: VRAM
// changes (writes, uploads with their pixels, transfers, copies) and, for the
// renderers that do not look replacements up themselves, the texture uses of
// draws; and the slot-table test of a draw.
#pragma once

#include "core/types.h"
#include "hdtex/hd_slots.h"

struct vram_image;

// 1 when a session exists that replaces or dumps textures.
int hd_tracking_wanted();
// 1 when a session exists that dumps textures.
int hd_dumping_active();
// The renderer's initialisation: the VRAM image to read, and every HD cache
// dropped when a session exists.
void hd_vram_reset(vram_image* vram);
void hd_vram_write_notify(i32 x, i32 y, i32 w, i32 h);
void hd_vram_transfer_notify(i32 x, i32 y, i32 w, i32 h);
void hd_upload_with_data(i32 x, i32 y, i32 w, i32 h);
void hd_vram_copy_begin(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);
void hd_vram_copy_end();
void hd_dump_note_texture_use(u16 texpage, u16 clut_x, u16 clut_y, const i32 box[4],
                              i32 window, i32 semi);

// ---- test tap ----
// Tests of the dispatch layer read what was sent, and may make the calls
// flow without a session.
struct hd_tap_call {
  int kind;      // 0 write, 1 upload, 2 transfer, 3 copy begin, 4 copy end,
                 // 5 texture use, 6 reset
  i32 args[8];
};
extern int hd_tap_tracking;  // 1: hd_tracking_wanted answers 1
extern int hd_tap_dumping;   // 1: hd_dumping_active answers 1
constexpr int HD_TAP_LOG = 64;
extern hd_tap_call hd_tap_log[HD_TAP_LOG];
extern int hd_tap_log_count;  // calls seen (the log keeps the first 64)
void hd_tap_reset();
// Notes a call in the log while the tap is on.
void hd_tap_note(int kind, i32 a = 0, i32 b = 0, i32 c = 0, i32 d = 0, i32 e = 0, i32 f = 0,
                 i32 g = 0, i32 h = 0);
