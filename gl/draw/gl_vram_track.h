// VRAM change tracking of the OpenGL renderer: the bitmask of 16 x 16-pixel
// tiles changed since they were last presented, and the list of 1x
// rectangles changed on the CPU side that still have to be uploaded to the
// GPU surfaces. No GL calls: the list's flush is a hook the renderer sets.
#pragma once

#include "core/types.h"

// ---- tile mask ----
// Bit c of row r stands for VRAM columns 16c..16c+15 and rows 16r..16r+15.
struct gl_tile_mask {
  u64 rows[32];
  u64 generation;  // grows every time bits are set
};
extern gl_tile_mask gl_vram_tiles;

// Sets (set != 0) or clears the bits of every tile the inclusive rectangle
// touches, coordinates clamped to [0, 1023] x [0, 511]; x1 < x0 or y1 < y0
// does nothing. Setting raises the generation.
void gl_vram_tile_mask_set(i32 x0, i32 y0, i32 x1, i32 y1, int set);
// Sets every bit (the whole picture must be presented again).
void gl_vram_tile_mask_set_all();

// ---- pending 1x rectangles ----
constexpr int GL_DIRTY_MAX = 16;
struct gl_dirty_rect {
  i32 x0, y0, x1, y1;  // inclusive VRAM pixels
  u8 valid;
};
struct gl_dirty_list {
  gl_dirty_rect entries[GL_DIRTY_MAX];
  i32 count;
};
extern gl_dirty_list gl_vram_dirty;

// Records an inclusive rectangle (x1 clamped to 1023, y1 to 511): absorbed
// by an entry that holds it, replacing an entry it holds, or merged with an
// entry of the same rows (columns touching) or the same columns (rows
// touching); else appended. With 16 entries the list is flushed first while
// the renderer is active, else collapsed with the new rectangle into one
// bounding box.
void gl_mark_vram_rect_dirty(i32 x0, i32 y0, i32 x1, i32 y1);
// Empties the list.
void gl_vram_dirty_clear();
// The flush the list calls when full while the renderer is active: uploads
// every entry and empties the list. Set by the renderer; null = just empty.
extern void (*gl_vram_dirty_flush)();
