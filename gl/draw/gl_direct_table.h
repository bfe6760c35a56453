// The direct "opengl" table's state getters and setters, its CPU-side reads
// of VRAM and the two readbacks of the native-wide display buffers, with the
// replacement-texture mode helpers and the textured-batching label. The
// drawing operations of the table live with the batches; gl_direct_table_fill
// puts these slots into it. Context thread only.
#pragma once

#include "core/types.h"

struct renderer_backend_ops;
struct vram_image;

// Sets slots 0-4, 23, 24, 26, 28, 30 and 32-39 of the table; clears slots 41
// and 42 (the OpenGL backend has neither).
void gl_direct_table_fill(renderer_backend_ops* t);

// ---- getters and setters ----
void gl_init(vram_image* image);
// Requested scale = scale clamped to 1..32 (read when the renderer resizes);
// the software rasteriser keeps no scaled shadow while OpenGL scales.
void gl_set_scale(i32 scale);
// The scale in effect (the requested one before the renderer is ready).
i32 gl_get_scale();
// Filter mode = mode below 4, else 0; the software filter follows (on for
// any mode but 0), and its result is returned.
i32 gl_texture_filter(i32 mode);
i32 gl_get_texture_filter();

// ---- CPU-side reads: the CPU image is brought up to date first ----
i32 gl_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
i32 gl_render_display_hires(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
u16 gl_vram_read(i32 x, i32 y);
void gl_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out);
void gl_get_draw_area(i32* left, i32* top, i32* right, i32* bottom);

// ---- native-wide readbacks ----
// Lines [first_line, first_line + line_count) of the native-wide buffer of
// a display origin at the current scale, as 0xFFRRGGBB rows `stride` bytes
// apart; the pixels written (0 with no such buffer, no rows or a failed
// allocation, outputs untouched).
i32 gl_render_wide_display(u32* out, i32 stride, i32 origin, i32 first_line, i32 line_count);
// The whole buffer packed row after row, at most `capacity` pixels (0 = no
// limit) in whole rows; its width and rows in out_w / out_h when given.
i32 gl_wide_dump_full(u32* out, i32 capacity, i32* out_w, i32* out_h, i32 origin);

// ---- replacement-texture mode ----
struct gl_hd_mode_pair {
  i32 mode;    // -1 none; the mode, or 4 when neither the flag nor mode 2 asks for it
  i32 lookup;  // 1 when no lookup is wanted
};
gl_hd_mode_pair gl_hd_texture_mode_pack(i32 mode, i32 flag, i32 lookup);
gl_hd_mode_pair gl_hd_texture_mode_pick(i32 mode, i32 flag, i32 lookup);
// The pack's mode when mode is 2 or the flag is set, else 4.
i32 gl_hd_texture_mode_effective(i32 mode, i32 flag, i32 lookup);

// "LLE": printed by the renderer's start-up.
const char* gl_textured_batching_label();
