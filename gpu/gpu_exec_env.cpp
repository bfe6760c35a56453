// GP0 fills, VRAM copies, transfer set-up and the environment commands.
#include "diag/gpu_diag_services.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_tags.h"
#include "gpu/renderer.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_internal.h"

// Carries out the GP0 commands that draw no primitive: fills, VRAM copies, transfer set-up and
// drawing state. The handlers unpack bit fields from gp0_cmd_buf, and the state they store in the
// shared gpu record stays in force for later primitives, so commands have to run in stream order.
// The two transfer commands move no pixels themselves; they prepare a rectangle, a cursor and a
// flag or state for the words that follow. The record below starts with its minimum at the largest
// i32 and its maximum at the smallest, so the first offset replaces both.
gpu_offset_y_stats_record gpu_offset_y_stats = {0x7FFFFFFF, (i32)0x80000000, 0};

// A masked size of 0 stands for the whole extent: with mask 3FFh, both 0 and 400h give 1024, while
// 5 stays 5.
static u32 size_or(u32 v, u32 mask, u32 whole) { return (v & mask) ? (v & mask) : whole; }

void gpu_fill_rect_cmd() {
  const u32 w1 = gpu.gp0_cmd_buf[1], w2 = gpu.gp0_cmd_buf[2];
  const i32 x = (i32)(w1 & 0x3F0), y = (i32)((w1 >> 16) & 0x1FF);
  // The width rounds up to a multiple of 16, so 17 becomes (17 + 15) & ~15 = 32 and 3FFh becomes
  // 1024. Unlike in the copies, a size of 0 stays 0 here.
  const i32 w = (i32)(((w2 & 0x3FF) + 15) & ~15u), h = (i32)((w2 >> 16) & 0x1FF);
  const u16 c = gpu_color15(gpu.gp0_cmd_buf[0]);
  renderer_fill_rect(x, y, w, h, c);
  gpu_timeline_push(9, w1 & 0x1FF03F0, (w2 & 0x1FF0000) | (u32)w);
  if (gpu_geometry.ws_mode() == 2 && !gpu_geometry.ws_suppressed()) {
    bool side = gpu_display_x_history_has((u32)x);
    i32 vx = 0, vw = 0;
    // Tried only when the display history does not know x. The viewport covers vx up to but not
    // including vx + vw, whereas the drawing area's right edge is inclusive, hence < on one side
    // and >= on the other.
    if (!side && gpu_geometry.ws_local_viewport_query(&vx, &vw, nullptr, nullptr)) {
      gpu_display_state d;
      gpu_display_state_snapshot(&d);
      side = d.width > 0 && d.height > 0 && gpu.draw_area_left < vx + vw &&
             gpu.draw_area_right >= vx && gpu.draw_area_bottom >= gpu.draw_area_top && x == vx;
    }
    if (side) renderer_wide_fill(x, y, h, c);
  }
}

void gpu_copy_cmd() {
  const u32 s = gpu.gp0_cmd_buf[1], d = gpu.gp0_cmd_buf[2], z = gpu.gp0_cmd_buf[3];
  renderer_copy_rect((i32)(s & 0x3FF), (i32)((s >> 16) & 0x1FF), (i32)(d & 0x3FF),
                     (i32)((d >> 16) & 0x1FF), (i32)size_or(z, 0x3FF, 1024),
                     (i32)size_or(z >> 16, 0x1FF, 512));
}

void gpu_cpu_to_vram_cmd() {
  const u32 p = gpu.gp0_cmd_buf[1], z = gpu.gp0_cmd_buf[2];
  gpu.vram_write_x = (u16)(p & 0x3FF);
  gpu.vram_write_y = (u16)((p >> 16) & 0x1FF);
  gpu.vram_write_w = (u16)size_or(z, 0x3FF, 1024);
  gpu.vram_write_h = (u16)size_or(z >> 16, 0x1FF, 512);
  renderer_begin_cpu_upload(gpu.vram_write_x, gpu.vram_write_y, gpu.vram_write_w,
                            gpu.vram_write_h);
  gpu_upload_record_index =
      gpu_upload_record_begin(gpu.vram_write_x, gpu.vram_write_y, gpu.vram_write_w,
                              gpu.vram_write_h);
  gpu.vram_write_col = gpu.vram_write_row = 0;
  // Each word carries two 16-bit pixels and an odd total rounds up: 3x3 = 9 pixels take 5 words.
  gpu.vram_write_remaining = ((u32)gpu.vram_write_w * gpu.vram_write_h + 1) / 2;
  gpu.gp0_state = GP0_CPU_TO_VRAM;
}

void gpu_vram_to_cpu_cmd() {
  const u32 p = gpu.gp0_cmd_buf[1], z = gpu.gp0_cmd_buf[2];
  gpu.vram_read_x = (u16)(p & 0x3FF);
  gpu.vram_read_y = (u16)((p >> 16) & 0x1FF);
  gpu.vram_read_w = (u16)size_or(z, 0x3FF, 1024);
  gpu.vram_read_h = (u16)size_or(z >> 16, 0x1FF, 512);
  gpu_download_record_index =
      gpu_download_record_begin(gpu.vram_read_x, gpu.vram_read_y, gpu.vram_read_w,
                                gpu.vram_read_h);
  gpu.vram_read_col = gpu.vram_read_row = 0;
  gpu.vram_read_active = 1;
}

void gpu_draw_mode_cmd() {
  const u32 w = gpu.gp0_cmd_buf[0];
  gpu.texpage_x = w & 15;
  gpu.texpage_y = (w >> 4) & 1;
  gpu.semi_transparency = (w >> 5) & 3;
  gpu.texpage_colors = (w >> 7) & 3;
  gpu.dither_enabled = (w >> 9) & 1;
  renderer_set_dither((i32)gpu.dither_enabled);
  gpu.draw_to_display = (w >> 10) & 1;
  // The console ignores the texture-disable bit until GP1(09h) allows it.
  gpu.texture_disable = gpu.texture_disable_allowed & (w >> 11) & 1;
  gpu.rect_flip_x = (w >> 12) & 1;
  gpu.rect_flip_y = (w >> 13) & 1;
}

// Both corner commands end here after storing their own corner, so a new area reaches the renderer
// in two steps, the first pairing the new corner with the old opposite one.
static void push_draw_area() {
  gpu_note_half_screen_draw_area();
  renderer_set_draw_area(gpu.draw_area_left, gpu.draw_area_top, gpu.draw_area_right,
                         gpu.draw_area_bottom);
  gpu_geometry.ws_apply_present_geometry();
}

void gpu_draw_area_top_left_cmd() {
  const u32 w = gpu.gp0_cmd_buf[0];
  gpu.draw_area_left = (i32)(w & 0x3FF);
  gpu.draw_area_top = (i32)((w >> 10) & 0x3FF);
  push_draw_area();
  gpu_timeline_push(3, (u32)gpu.draw_area_left, (u32)gpu.draw_area_top);
}

void gpu_draw_area_bottom_right_cmd() {
  const u32 w = gpu.gp0_cmd_buf[0];
  gpu.draw_area_right = (i32)(w & 0x3FF);
  gpu.draw_area_bottom = (i32)((w >> 10) & 0x3FF);
  push_draw_area();
}

void gpu_draw_offset_cmd() {
  const u32 w = gpu.gp0_cmd_buf[0];
  // Both fields are 11-bit signed numbers, X in bits 0-10 and Y in bits 11-21: 7FFh means -1 and
  // 400h means -1024.
  gpu.draw_offset_x = gpu_sign_extend11(w);
  gpu.draw_offset_y = gpu_sign_extend11(w >> 11);
  gpu_offset_y_stats_record& s = gpu_offset_y_stats;
  if (gpu.draw_offset_y < s.min_y) s.min_y = gpu.draw_offset_y;
  if (gpu.draw_offset_y > s.max_y) s.max_y = gpu.draw_offset_y;
  s.count++;
  renderer_set_draw_offset(gpu.draw_offset_x, gpu.draw_offset_y);
}

void gpu_texture_window_cmd() {
  gpu.texture_window_value = gpu.gp0_cmd_buf[0] & 0xFFFFF;
  renderer_set_texture_window(gpu.texture_window_value);
}

void gpu_mask_bits_cmd() {
  const u32 w = gpu.gp0_cmd_buf[0];
  gpu.set_mask_bit = w & 1;
  gpu.check_mask_bit = (w >> 1) & 1;
  renderer_set_mask_bits((i32)gpu.set_mask_bit, (i32)gpu.check_mask_bit);
}
