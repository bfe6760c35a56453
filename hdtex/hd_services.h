// Notifications of the HD texture-pack code that the renderer dispatch layer
// sends when VRAM changes or a draw uses texels.
//
// Stand-in header: the HD texture-pack module replaces it.
#pragma once

#include "core/types.h"

struct vram_image;

// 1 when a session exists that replaces or dumps textures.
int hd_tracking_wanted();
// 1 when a session exists that dumps textures.
int hd_dumping_active();
void hd_vram_reset(vram_image* vram);
void hd_vram_write_notify(i32 x, i32 y, i32 w, i32 h);
void hd_vram_transfer_notify(i32 x, i32 y, i32 w, i32 h);
void hd_upload_with_data(i32 x, i32 y, i32 w, i32 h);
void hd_vram_copy_begin(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);
void hd_vram_copy_end();
void hd_dump_note_texture_use(u16 texpage, u16 clut_x, u16 clut_y, const i32 box[4],
                              i32 window, i32 semi);
// 1 when semi-transparent triangles may share a draw through the guest slot
// lookup (texture bank active, check-mask flag, semi-transparency mode).
int hd_slot_lookup_enabled(int bank_active, int check_mask, int semi);

// ---- stand-in seam ----
// No session exists; a test may pretend one does and read what was sent.
struct hd_standin_call {
  int kind;      // 0 write, 1 upload, 2 transfer, 3 copy begin, 4 copy end,
                 // 5 texture use, 6 reset
  i32 args[8];
};
extern int hd_standin_tracking;  // answer of hd_tracking_wanted (0)
extern int hd_standin_dumping;   // answer of hd_dumping_active (0)
extern int hd_standin_slot_lookups;  // answer of hd_slot_lookup_enabled (0)
constexpr int HD_STANDIN_LOG = 64;
extern hd_standin_call hd_standin_log[HD_STANDIN_LOG];
extern int hd_standin_log_count;  // calls seen (the log keeps the first 64)
void hd_standin_reset();
