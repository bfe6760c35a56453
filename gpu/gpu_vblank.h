// The GPU's once-per-frame work (the VBlank handler with the host frame
// callback), the 24-bit picture tracking and the display read-out.
#pragma once

#include "core/types.h"
#include "gpu/gpu_frame_latch.h"

struct gpu_display_state;
struct vram_image;

using gpu_frame_callback_fn = void (*)();
// Registers the host frame callback (null: none).
void gpu_set_frame_callback(gpu_frame_callback_fn cb);
// The VBlank handler.
void gpu_on_vblank();
void gpu_frame_latch_set();
u8 gpu_frame_latch_pending();
void gpu_frame_latch_unbusy();

// Drawing-offset Y statistics of the previous frame.
struct gpu_prev_offset_stats_record {
  i32 min_y, max_y;
  u32 count;
};
extern gpu_prev_offset_stats_record gpu_prev_offset_stats;

u32 gpu_display_is_24bit();
void gpu_display_range(u32* x1, u32* x2, u32* y1, u32* y2, u32* hres1, u32* hres2);
// 24-bit pixels of a line that finished uploads already cover.
u32 gpu_fmv_span(u32 x, u32 n);
void gpu_fmv_width_reset();
// 1 while a changed 24-bit picture is held back (counts one frame down).
u32 gpu_fmv_settle_take();
void gpu_fmv_settle_clear();

// ---- display read-out ----
void gpu_set_screen_dump_mode(i32 mode);
void gpu_display_pixel_rgb(const vram_image* vram, const gpu_display_state* d, i32 x, i32 y,
                           u8* r, u8* g, u8* b);
void gpu_display_pixel_rgb_vram(const gpu_display_state* d, i32 x, i32 y, u8* r, u8* g, u8* b);
u32 gpu_display_pixel_argb(const gpu_display_state* d, i32 x, i32 y);
u32 gpu_display_line_24bit(const gpu_display_state* d, i32 line, u32* pixels, u32 count);

void gpu_state_split_screen_info(u32* in_list, u32* left_age, u32* right_age);

// ---- switches and statistics ----
void gpu_set_native_wide_geometry(u32 on);
u32 gpu_native_wide_stats(u64* count);
void gpu_set_geometry_correction(u32 on);
u32 gpu_geometry_correction_enabled();
// The w-hook counters: calls, w values sent, switch off, no packet address,
// lookup failed.
void gpu_geometry_correction_stats(u64 out[5]);
i32 gpu_depth_params_count();
