/*
 * Tracks which parts of VRAM changed since they were last shown, as one 64-bit word per tile row
 * in present_state. Rectangle calls go through tiles_under, which clips and converts to tiles, and
 * column_bits, which builds the mask for each row. present_unchanged combines those bits with the
 * last present's record to decide on a skip. Uploads take another route: their rectangles wrap at
 * the VRAM edges instead of being clipped.
 */
#include "gl/present/present_dirty.h"

#include <algorithm>

#include "gl/present/present_state.h"

namespace {
// Any touched tile counts whole: x 20 with w 20 covers pixels 20..39, so columns 1 and 2.
struct tile_span {
  i32 c0, c1, r0, r1;  // inclusive tile columns and rows
};
// The tiles under a rectangle clipped to VRAM; false when nothing is left.
bool tiles_under(i32 x, i32 y, i32 w, i32 h, tile_span* t) {
  if (w <= 0 || h <= 0) return false;
  const i64 x0 = std::max<i64>(x, 0), y0 = std::max<i64>(y, 0);
  // The sum is taken in 64 bits because x + w near the i32 limit would overflow before the clip.
  const i64 x1 = std::min<i64>(static_cast<i64>(x) + w, PRESENT_VRAM_W) - 1;
  const i64 y1 = std::min<i64>(static_cast<i64>(y) + h, PRESENT_VRAM_H) - 1;
  if (x0 > x1 || y0 > y1) return false;
  *t = {static_cast<i32>(x0 / 16), static_cast<i32>(x1 / 16), static_cast<i32>(y0 / 16),
        static_cast<i32>(y1 / 16)};
  return true;
}
u64 column_bits(i32 c0, i32 c1) {
  // Column 63 is handled apart, since shifting a 64-bit value by 64 is undefined. For c0 = 2, c1 =
  // 4 the result is 31 & ~3 = 28, bits 2 to 4.
  const u64 hi = c1 >= 63 ? ~0ull : ((1ull << (c1 + 1)) - 1);
  return hi & ~((1ull << c0) - 1);
}
void (*s_upload_marker)(i32, i32, i32, i32) = nullptr;
}  // namespace

void present_dirty_mark(i32 x, i32 y, i32 w, i32 h) {
  tile_span t{};
  if (!tiles_under(x, y, w, h, &t)) return;
  const u64 bits = column_bits(t.c0, t.c1);
  for (i32 r = t.r0; r <= t.r1; ++r) present_state.dirty_mask[r] |= bits;
}

void present_dirty_clear(i32 x, i32 y, i32 w, i32 h) {
  tile_span t{};
  if (!tiles_under(x, y, w, h, &t)) return;
  const u64 bits = column_bits(t.c0, t.c1);
  for (i32 r = t.r0; r <= t.r1; ++r) present_state.dirty_mask[r] &= ~bits;
}

// Installed as gl_upload_observer by present_gl_register.
void present_note_upload(i32 x, i32 y, i32 w, i32 h) {
  present_dirty_mark(x, y, w, h);
  ++present_state.dirty_marks;
}

void present_dirty_mark_all() {
  for (u64& row : present_state.dirty_mask) row = ~0ull;
}

int present_rect_dirty(i32 x, i32 y, i32 w, i32 h) {
  tile_span t{};
  if (!tiles_under(x, y, w, h, &t)) return 0;
  const u64 bits = column_bits(t.c0, t.c1);
  for (i32 r = t.r0; r <= t.r1; ++r)
    if ((present_state.dirty_mask[r] & bits) != 0) return 1;
  return 0;
}

int present_rows_dirty(i32 y, i32 h) {
  tile_span t{};
  if (!tiles_under(0, y, PRESENT_VRAM_W, h, &t)) return 0;
  for (i32 r = t.r0; r <= t.r1; ++r)
    if (present_state.dirty_mask[r] != 0) return 1;
  return 0;
}

void present_rows_clear(i32 y, i32 h) {
  tile_span t{};
  if (!tiles_under(0, y, PRESENT_VRAM_W, h, &t)) return;
  for (i32 r = t.r0; r <= t.r1; ++r) present_state.dirty_mask[r] = 0;
}

i32 vram_dirty_pieces(i32 x, i32 y, i32 w, i32 h, present_vram_rect out[4]) {
  if (w <= 0 || h <= 0) return 0;
  // The mask wraps negative positions too: x = -8 becomes 1016.
  x &= PRESENT_VRAM_W - 1;
  y &= PRESENT_VRAM_H - 1;
  // A span no longer than VRAM wraps at most once and never overlaps itself.
  w = std::min(w, PRESENT_VRAM_W);
  h = std::min(h, PRESENT_VRAM_H);
  // Horizontal spans, then vertical spans; each pair is one piece.
  i32 xs[2][2], ys[2][2];
  i32 nx = 0, ny = 0;
  xs[nx][0] = x, xs[nx][1] = std::min(x + w, PRESENT_VRAM_W) - 1, ++nx;
  // For x = 1000 and w = 50 the spans are 1000..1023 and 0..25.
  if (x + w > PRESENT_VRAM_W) xs[nx][0] = 0, xs[nx][1] = x + w - PRESENT_VRAM_W - 1, ++nx;
  ys[ny][0] = y, ys[ny][1] = std::min(y + h, PRESENT_VRAM_H) - 1, ++ny;
  if (y + h > PRESENT_VRAM_H) ys[ny][0] = 0, ys[ny][1] = y + h - PRESENT_VRAM_H - 1, ++ny;
  i32 n = 0;
  for (i32 j = 0; j < ny; ++j)
    for (i32 i = 0; i < nx; ++i) out[n++] = {xs[i][0], ys[j][0], xs[i][1], ys[j][1]};
  return n;
}

void present_set_upload_marker(void (*mark)(i32, i32, i32, i32)) { s_upload_marker = mark; }

void vram_note_dirty_rect(i32 x, i32 y, i32 w, i32 h) {
  present_vram_rect p[4];
  const i32 n = vram_dirty_pieces(x, y, w, h, p);
  // Without a registered marker the change is dropped, not queued.
  if (s_upload_marker == nullptr) return;
  for (i32 i = 0; i < n; ++i) s_upload_marker(p[i].x0, p[i].y0, p[i].x1, p[i].y1);
}

bool present_unchanged(i32 path, i32 x, i32 y, i32 w, i32 h, const present_skip_inputs& in) {
  const present_state_record& s = present_state;
  // Cheap tests run first; a changed path or rectangle makes the dirty tiles irrelevant.
  if (in.xr_wants_frames || s.forced_redraw >= 1 || s.last_path != path) return false;
  if (s.last_x != x || s.last_y != y || s.last_w != w || s.last_h != h) return false;
  // The wide picture shows more than the rectangle's own columns, so a change anywhere in its rows
  // counts.
  const int dirty = path == PRESENT_PATH_WIDE ? present_rows_dirty(y, h) : present_rect_dirty(x, y, w, h);
  if (dirty != 0) return false;
  return !in.modal_overlay_open && !in.pacing_eligible && !in.blend_needs_present;
}

int present_frame_changed(int dirty, int no_earlier_capture, int forced, i32 width, i32 height, i32 earlier_width,
                          i32 earlier_height) {
  return dirty != 0 || no_earlier_capture != 0 || forced != 0 || width != earlier_width ||
         height != earlier_height;
}
