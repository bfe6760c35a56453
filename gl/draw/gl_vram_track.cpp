/*
 * Keeps two separate records of changed VRAM: a 64 x 32 grid of tile bits with a generation
 * counter, and a short list of inclusive rectangles. Marking a rectangle dirty does not touch the
 * tile bits, so a caller that needs both must update both. A new rectangle is tried against the
 * entries in order and the first that can take it ends the search; otherwise it is appended, after
 * a full list has been emptied or collapsed.
 */
#include "gl/draw/gl_vram_track.h"

#include <algorithm>

#include "gl/gl_renderer.h"

gl_tile_mask gl_vram_tiles;
gl_dirty_list gl_vram_dirty;
void (*gl_vram_dirty_flush)() = nullptr;

void gl_vram_tile_mask_set(i32 x0, i32 y0, i32 x1, i32 y1, int set) {
  if (x1 < x0 || y1 < y0) return;
  x0 = std::clamp(x0, 0, 1023);
  x1 = std::clamp(x1, 0, 1023);
  y0 = std::clamp(y0, 0, 511);
  y1 = std::clamp(y1, 0, 511);
  // For x 20..40 the columns are 1..2 and the word is binary 110. All 64 columns need their own
  // case, since shifting a 64-bit value by 64 is undefined.
  const int c0 = x0 >> 4, c1 = x1 >> 4;
  // Columns c0..c1 as one word (c1 - c0 + 1 may be 64).
  const u64 bits = (c1 - c0 == 63 ? ~0ull : ((1ull << (c1 - c0 + 1)) - 1)) << c0;
  for (int r = y0 >> 4; r <= (y1 >> 4); ++r) {
    if (set)
      gl_vram_tiles.rows[r] |= bits;
    else
      gl_vram_tiles.rows[r] &= ~bits;
  }
  if (set) ++gl_vram_tiles.generation;
}

void gl_vram_tile_mask_set_all() {
  for (u64& r : gl_vram_tiles.rows) r = ~0ull;
  ++gl_vram_tiles.generation;
}

static bool inside(const gl_dirty_rect& a, i32 x0, i32 y0, i32 x1, i32 y1) {
  return x0 >= a.x0 && y0 >= a.y0 && x1 <= a.x1 && y1 <= a.y1;
}

void gl_mark_vram_rect_dirty(i32 x0, i32 y0, i32 x1, i32 y1) {
  x1 = std::min(x1, 1023);
  y1 = std::min(y1, 511);
  if (x1 < x0 || y1 < y0) return;
  gl_dirty_list& l = gl_vram_dirty;
  for (int i = 0; i < l.count; ++i) {
    gl_dirty_rect& e = l.entries[i];
    if (inside(e, x0, y0, x1, y1)) return;
    if (x0 <= e.x0 && y0 <= e.y0 && x1 >= e.x1 && y1 >= e.y1) {
      e = {x0, y0, x1, y1, 1};
      return;
    }
    // The 1 lets neighbours without overlap join: 0..15 and 16..31 become 0..31. The grown entry
    // is not compared with the others, so entries may overlap.
    if (e.y0 == y0 && e.y1 == y1 && x1 + 1 >= e.x0 && e.x1 >= x0 - 1) {
      e.x0 = std::min(e.x0, x0);
      e.x1 = std::max(e.x1, x1);
      return;
    }
    if (e.x0 == x0 && e.x1 == x1 && e.y1 >= y0 - 1 && y1 + 1 >= e.y0) {
      e.y0 = std::min(e.y0, y0);
      e.y1 = std::max(e.y1, y1);
      return;
    }
  }
  if (l.count == GL_DIRTY_MAX) {
    if (gl_rs.gl_active) {
      if (gl_vram_dirty_flush != nullptr) gl_vram_dirty_flush();
      l.count = 0;
    } else {
      gl_dirty_rect box = {x0, y0, x1, y1, 1};
      for (const gl_dirty_rect& e : l.entries) {
        box.x0 = std::min(box.x0, e.x0);
        box.y0 = std::min(box.y0, e.y0);
        box.x1 = std::max(box.x1, e.x1);
        box.y1 = std::max(box.y1, e.y1);
      }
      l.entries[0] = box;
      l.count = 1;
      return;
    }
  }
  l.entries[l.count++] = {x0, y0, x1, y1, 1};
}

void gl_vram_dirty_clear() { gl_vram_dirty.count = 0; }
