// The journal of VRAM rectangles written outside an open render pass: each
// is saved before the write so that closing the pass can put it back. The
// 64th entry covers the whole VRAM, so that nothing written later can leak.
#include "present/render_pass_rects.h"

#include <algorithm>
#include <cstdlib>

#include "gpu/gpu.h"

render_pass_rect_list render_pass_saved = {};

static bool inside(i32 x, i32 y, i32 w, i32 h, i32 ox, i32 oy, i32 ow, i32 oh) {
  return x >= ox && y >= oy && x + w <= ox + ow && y + h <= oy + oh;
}

int render_pass_rect_test(i32 ax, i32 ay, i32 aw, i32 ah, i32* x, i32* y, i32* w, i32* h) {
  i32 x0 = std::max(*x, 0), y0 = std::max(*y, 0);
  i32 x1 = std::min(*x + *w, 1024), y1 = std::min(*y + *h, 512);
  *x = x0;
  *y = y0;
  *w = std::max(x1 - x0, 0);
  *h = std::max(y1 - y0, 0);
  if (*w == 0 || *h == 0) return RENDER_PASS_WRITE_OK;
  if (inside(*x, *y, *w, *h, ax, ay, aw, ah)) return RENDER_PASS_WRITE_OK;
  for (i32 i = 0; i < render_pass_saved.count; ++i) {
    const render_pass_saved_rect& r = render_pass_saved.rects[i];
    if (inside(*x, *y, *w, *h, r.x, r.y, r.w, r.h)) return RENDER_PASS_WRITE_OK;
  }
  if (render_pass_saved.count >= RENDER_PASS_SAVE_MAX) return RENDER_PASS_WRITE_REFUSE;
  if (render_pass_saved.count == RENDER_PASS_SAVE_MAX - 1) {
    // The last entry: the whole VRAM.
    *x = 0;
    *y = 0;
    *w = 1024;
    *h = 512;
  }
  return RENDER_PASS_WRITE_SAVE;
}

i32 vram_rect_save_push(i32 x, i32 y, i32 w, i32 h, const vram_image* image) {
  render_pass_rect_list& l = render_pass_saved;
  if (l.count >= RENDER_PASS_SAVE_MAX || image == nullptr || w <= 0 || h <= 0 || x < 0 ||
      y < 0 || x + w > 1024 || y + h > 512)
    return -1;
  u16* pixels = static_cast<u16*>(std::malloc(static_cast<size_t>(w) * h * sizeof(u16)));
  if (pixels == nullptr) return -1;
  for (i32 r = 0; r < h; ++r) std::copy(&image->px[y + r][x], &image->px[y + r][x + w], pixels + r * w);
  l.rects[l.count] = {x, y, w, h, pixels};
  return l.count++;
}

void render_pass_saved_clear() {
  for (i32 i = 0; i < render_pass_saved.count; ++i) std::free(render_pass_saved.rects[i].pixels);
  render_pass_saved = render_pass_rect_list{};
}
