// The GP0 executor's branches (shared between its files).
#pragma once

#include "core/types.h"

// Per-frame drawing-offset Y statistics of GP0(E5h), rolled over at VBlank.
struct gpu_offset_y_stats_record {
  i32 min_y;
  i32 max_y;
  u32 count;
};
extern gpu_offset_y_stats_record gpu_offset_y_stats;

void gpu_fill_rect_cmd();              // 02
void gpu_copy_cmd();                   // 80-9F
void gpu_cpu_to_vram_cmd();            // A0-BF
void gpu_vram_to_cpu_cmd();            // C0-DF
void gpu_draw_mode_cmd();              // E1
void gpu_texture_window_cmd();         // E2
void gpu_draw_area_top_left_cmd();     // E3
void gpu_draw_area_bottom_right_cmd(); // E4
void gpu_draw_offset_cmd();            // E5
void gpu_mask_bits_cmd();              // E6
void gpu_exec_polygon(u8 opcode);      // 20-3F
void gpu_exec_line(u8 opcode);         // 40-5F
void gpu_exec_rect(u8 opcode);         // 60-7F
// Smallest and largest vertex X of the current command, without the offset.
void gpu_prim_x_extent(u8 opcode, i32* min_x, i32* max_x);
int gpu_quad_corner_mask(const i32 xs[4], const i32 ys[4]);
