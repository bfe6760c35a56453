// The render pass's journal of saved VRAM rectangles: the rectangle test
// that decides whether a VRAM write made while a pass re-runs guest drawing
// may go ahead, needs its rectangle saved first, or must be refused, and the
// list of saved rectangles (at most 64, the last one widened to the whole
// VRAM) with their 1x pixels, from which the pass puts VRAM back when it
// ends.
#pragma once

#include "core/types.h"

struct vram_image;

constexpr int RENDER_PASS_SAVE_MAX = 64;

struct render_pass_saved_rect {
  i32 x, y, w, h;  // VRAM rectangle
  u16* pixels;     // its 1x pixels, w x h, row after row
};
struct render_pass_rect_list {
  render_pass_saved_rect rects[RENDER_PASS_SAVE_MAX];
  i32 count;
};
extern render_pass_rect_list render_pass_saved;

// Classes of the rectangle test.
enum : int {
  RENDER_PASS_WRITE_OK = 0,          // empty, inside the area or already saved
  RENDER_PASS_WRITE_SAVE = 1,        // outside, restorable: save it first
  RENDER_PASS_WRITE_REFUSE = 2,      // outside, not restorable
};
// Clips the write (x, y, w, h) to 1024 x 512 in place and classifies it
// against the pass area (ax, ay, aw, ah) and the saved rectangles. With 63
// saved, the rectangle to save becomes the whole VRAM; with 64 (only when a
// caller filled the list itself) anything outside is refused.
int render_pass_rect_test(i32 ax, i32 ay, i32 aw, i32 ah, i32* x, i32* y, i32* w, i32* h);
// Saves the rectangle with its pixels from the image (rows of 1024); its
// index, or -1 when the list is full or the pixels cannot be held.
i32 vram_rect_save_push(i32 x, i32 y, i32 w, i32 h, const vram_image* image);
// Frees every saved rectangle and empties the list.
void render_pass_saved_clear();
