// Display state snapshot and split-screen half marks.
#include "gpu/gpu_display.h"

#include <algorithm>

#include "gpu/gpu.h"

#include "gpu/gpu_internal.h"

// Turns the raw display registers into a picture size and position, and uses that to recognise
// draw areas covering the left or right half of the screen. The snapshot is computed afresh on
// each call and changes no state; the half marks persist between calls and are dropped when the
// display size changes.
gpu_half_marks gpu_half_screen_marks;
gpu_half_ages gpu_half_screen_ages = {255, 255};

// Only the ages are reset; the left and right marks and their recorded size stay.
void gpu_vblank_reset_marks() { gpu_half_screen_ages = {255, 255}; }

// Video clocks per pixel for each horizontal resolution; the 368-pixel mode uses 7.
static const i32 k_divider[4] = {10, 8, 5, 4};
static const i32 k_default_width[4] = {256, 320, 512, 640};

i32 gpu_display_state_snapshot(gpu_display_state* out) {
  gpu_display_state d{};
  d.display_x = (i32)gpu.display_area_x;
  d.display_y = (i32)gpu.display_area_y;
  d.depth24 = (i32)(gpu.display_depth & 1);
  d.disabled = (i32)gpu.display_disabled;

  const i32 divider = gpu.hres2 ? 7 : k_divider[gpu.hres1 & 3];
  const i32 default_width = gpu.hres2 ? 368 : k_default_width[gpu.hres1 & 3];
  i32 width;
  if (gpu.h_display_x2 > gpu.h_display_x1) {
    // Rounds to the nearest multiple of 4: a range of 2560 clocks gives 320 at divider 8, but 364
    // at divider 7.
    width = (((i32)(gpu.h_display_x2 - gpu.h_display_x1) / divider + 2) & ~3);
    if (width == 0) width = 4;
  } else {
    width = default_width;
  }
  d.width = std::min(width, 640);

  const bool pal = gpu.video_mode != 0;
  const i32 first = pal ? 20 : 16, last = pal ? 308 : 256;
  i32 frame_h = pal ? 288 : 240;
  i32 visible = 0, offset = 0, skipped = 0, centre = 0;
  const i32 y1 = (i32)gpu.v_display_y1, y2 = (i32)gpu.v_display_y2;
  if (gpu.v_display_y2 > gpu.v_display_y1) {
    const i32 start = std::max(y1, first);
    // Clips the programmed lines to the visible window. On NTSC, 10 to 250 becomes 16 to 250: 234
    // visible lines, offset 0 and 6 skipped.
    const i32 end = std::min(std::max(y2, first), last);
    if (end > start) {
      visible = end - start;
      offset = start - first;
      skipped = std::max(0, first - y1);
      centre = (i32)(i16)(start + end - (pal ? 326 : 272)) / 2;
    }
  } else {
    visible = frame_h = 240;
  }
  if (gpu.vres) {
    visible *= 2;
    frame_h *= 2;
    offset *= 2;
    skipped *= 2;
    centre *= 2;
  }
  d.screen_offset_y = centre;
  if (!d.depth24) {
    // PAL with doubled lines would reach 576, more than the 512 rows of VRAM.
    d.height = d.frame_height = std::min(visible, 512);
    d.frame_top = d.skipped_top_lines = 0;
  } else {
    d.frame_height = frame_h;
    d.frame_top = std::min(offset, frame_h);
    d.height = offset < frame_h ? std::min(visible, frame_h - d.frame_top) : 0;
    d.skipped_top_lines = skipped;
  }
  *out = d;
  return d.frame_height;
}

void gpu_note_half_screen_draw_area() {
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  if (d.depth24 || d.disabled || d.width < 256 || d.height < 128 || (d.width & 1) ||
      d.display_x + d.width > 1024 || d.display_y + d.height > 512)
    return;
  if (!((u32)gpu.draw_area_right > (u32)gpu.draw_area_left) ||
      !((u32)gpu.draw_area_bottom > (u32)gpu.draw_area_top))
    return;
  // Tolerance around the ideal edges. For width 320 at column 0 it is 10: a left half starts by 10
  // and ends at 149 to 169, a right half starts at 150 to 170 and ends at 309 or later.
  const i32 t = d.width < 288 ? 8 : d.width / 32;
  const i32 half = d.width / 2, mid = d.display_x + half;
  gpu_half_marks& m = gpu_half_screen_marks;
  // Marks made at another display size would refer to a different middle, so they are dropped.
  if (m.width != 0 && (m.width != (u16)d.width || m.height != (u16)d.height)) m.left = m.right = 0;
  m.width = (u16)d.width;
  m.height = (u16)d.height;
  const i32 l = gpu.draw_area_left, r = gpu.draw_area_right;
  if (l <= d.display_x + t && mid - t - 1 <= r && r <= mid + t - 1) m.left = 1;
  if (mid - t <= l && l <= mid + t && r >= d.display_x + d.width - t - 1) m.right = 1;
}
