// The OpenGL backend's direct operations table ("opengl"), used while no
// render thread runs.
//
// So far it keeps the 1x VRAM image with the software rasteriser (the
// mirroring rule every OpenGL drawing operation applies to the 1x image)
// and queues each changed rectangle for upload into the scaled surface;
// primitives, fills and copies are not yet drawn with GL itself.
#include <algorithm>

#include "gl/gl_direct_table.h"
#include "gl/gl_renderer.h"
#include "gl/gl_services.h"
#include "gl/gl_vram_track.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"

// Queues the inclusive box of a drawing operation, clipped to the drawing
// area, for upload.
static void changed(i32 x0, i32 y0, i32 x1, i32 y1) {
  i32 l, t, r, b;
  // The clip uses the rasteriser's own area, so the box matches what it was allowed to draw. With
  // an area of 0..319, a box spanning 300..340 shrinks to 300..319.
  soft_get_draw_area(&l, &t, &r, &b);
  x0 = std::max(x0, l);
  y0 = std::max(y0, t);
  x1 = std::min(x1, r);
  y1 = std::min(y1, b);
  // Nothing is left after clipping when the shape lies outside the area or has no width or height.
  if (x1 < x0 || y1 < y0) return;
  gl_mark_vram_rect_dirty(x0, y0, x1, y1);
  gl_vram_tile_mask_set(x0, y0, x1, y1, 1);
}

// A rectangle that wraps at the VRAM edges, in up to four parts.
static void changed_wrapped(i32 x, i32 y, i32 w, i32 h) {
  if (w <= 0 || h <= 0) return;
  // Masking brings any start into the 1024 x 512 image, negative ones included: x = -16 becomes
  // 1008.
  x &= 1023;
  y &= 511;
  // Capped at the full image, so the wrapped remainder cannot run past the starting column or row.
  w = std::min(w, 1024);
  h = std::min(h, 512);
  // The part before the right and bottom edges; the rest continues at 0. For x = 1000 and w = 50,
  // wa is 24 and the other 26 columns start at x = 0.
  const i32 wa = std::min(w, 1024 - x), ha = std::min(h, 512 - y);
  auto part = [](i32 px, i32 py, i32 pw, i32 ph) {
    if (pw <= 0 || ph <= 0) return;
    gl_mark_vram_rect_dirty(px, py, px + pw - 1, py + ph - 1);
    gl_vram_tile_mask_set(px, py, px + pw - 1, py + ph - 1, 1);
  };
  // Without a wrap the remainders are 0 and the last three calls do nothing. Unlike changed(), no
  // part is clipped to the drawing area.
  part(x, y, wa, ha);
  part(0, y, w - wa, ha);
  part(x, 0, wa, h - ha);
  part(0, 0, w - wa, h - ha);
}

static void box3(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
  // The bounding box of the three corners in any winding order. It also covers pixels outside the
  // triangle, which costs some extra upload but misses no change.
  changed(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}),
          std::max({y0, y1, y2}));
}

static void op_init(vram_image* vram) {
  // Both sides must hold the same image: the rasteriser draws into it and the upload flush reads
  // the changed rectangles from it.
  gl_vram = vram;
  soft_init(vram);
}
// Only records the clamped request; effective_scale is not touched here.
static void op_set_scale(i32 n) { gl_renderer_request_scale(n); }
static i32 op_get_scale() {
  // Until the pipeline is ready the request is the answer; afterwards it is the scale really in
  // use, which can differ from the request.
  return gl_rs.gl_active ? gl_rs.effective_scale : gl_rs.requested_scale;
}

static void op_fill(i32 x, i32 y, i32 w, i32 h, u16 value) {
  soft_fill_rect(x, y, w, h, value);
  changed_wrapped(x, y, w, h);
}
static void op_copy(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
  soft_copy_rect(sx, sy, dx, dy, w, h);
  // Only the destination is queued, as the copy leaves the source pixels unchanged unless the two
  // overlap.
  changed_wrapped(dx, dy, w, h);
}
static void op_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 c) {
  soft_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
  box3(x0, y0, x1, y1, x2, y2);
}
static void op_shaded_triangle(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1, i32 x2, i32 y2,
                               u16 c2) {
  soft_draw_shaded_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  box3(x0, y0, x1, y1, x2, y2);
}
static void op_textured_triangle(i32 x0, i32 y0, i32 u0, i32 v0, i32 x1, i32 y1, i32 u1, i32 v1,
                                 i32 x2, i32 y2, i32 u2, i32 v2, i32 clut_x, i32 clut_y,
                                 i32 texpage) {
  soft_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                              texpage);
  box3(x0, y0, x1, y1, x2, y2);
}
static void op_textured_shaded_triangle(i32 x0, i32 y0, i32 u0, i32 v0, u32 c0, i32 x1, i32 y1,
                                        i32 u1, i32 v1, u32 c1, i32 x2, i32 y2, i32 u2, i32 v2,
                                        u32 c2, i32 clut_x, i32 clut_y, i32 texpage, i32 raw) {
  soft_draw_textured_shaded_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2,
                                     clut_x, clut_y, texpage, raw);
  box3(x0, y0, x1, y1, x2, y2);
}
static void op_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 c) {
  soft_draw_flat_rect(x, y, w, h, c);
  // The box is inclusive, hence the -1: x = 10 and w = 16 give 10..25. A zero width gives an end
  // before the start, which changed() drops.
  changed(x, y, x + w - 1, y + h - 1);
}
static void op_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x, i32 clut_y,
                             i32 texpage) {
  soft_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
  changed(x, y, x + w - 1, y + h - 1);
}
static void op_textured_rect_scaled(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1,
                                    i32 clut_x, i32 clut_y, i32 texpage) {
  soft_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  // w and h are the size on screen; the texture range u0..u1, v0..v1 has no influence on the box.
  changed(x, y, x + w - 1, y + h - 1);
}
static void op_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 c) {
  soft_draw_flat_line(x0, y0, x1, y1, c);
  // The ends may come in either order, so they are sorted first; a line drawn right to left would
  // otherwise look empty to changed().
  changed(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}
static void op_shaded_line(i32 x0, i32 y0, u16 c0, i32 x1, i32 y1, u16 c1) {
  soft_draw_shaded_line(x0, y0, c0, x1, y1, c1);
  changed(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}
static void op_poke(i32 x, i32 y, u16 value) {
  soft_poke(x, y, value);
  // A single pixel takes the wrapping path, so it is queued even when it lies outside the drawing
  // area.
  changed_wrapped(x, y, 1, 1);
}
static void op_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
  soft_upload(x, y, w, h, pixels);
  changed_wrapped(x, y, w, h);
}
static void op_set_draw_area(i32 left, i32 top, i32 right, i32 bottom) {
  soft_set_draw_area(left, top, right, bottom);
  // Read back from the rasteriser rather than copied from the arguments, so gl_rs holds the same
  // limits that changed() clips against, whatever adjustment the rasteriser made.
  soft_get_draw_area(&gl_rs.draw_area_left, &gl_rs.draw_area_top, &gl_rs.draw_area_right,
                     &gl_rs.draw_area_bottom);
}
static void op_set_blend_mode(i32 semi, i32 mode) {
  soft_set_blend_mode(semi, mode);
  // The state is kept twice: the rasteriser uses its own for the 1x image, and gl_rs holds the
  // copy for the GL drawing code. Both must change together.
  gl_rs.semi_transparent = semi;
  gl_rs.semi_mode = mode;
}
static void op_set_mask_bits(i32 set, i32 check) {
  soft_set_mask_bits(set, check);
  gl_rs.set_mask_bit = set;
  gl_rs.check_mask_bit = check;
}

static renderer_backend_ops make_direct() {
  // Starts from the software table, so an operation not replaced below keeps its software version
  // and queues no upload of its own.
  renderer_backend_ops t = soft_backend_ops;
  t.name = "opengl";
  t.init = op_init;
  t.set_scale = op_set_scale;
  t.get_scale = op_get_scale;
  t.set_blend_mode = op_set_blend_mode;
  t.set_mask_bits = op_set_mask_bits;
  t.fill = op_fill;
  t.copy = op_copy;
  t.draw_flat_triangle = op_flat_triangle;
  t.draw_shaded_triangle = op_shaded_triangle;
  t.draw_textured_triangle = op_textured_triangle;
  t.draw_textured_shaded_triangle = op_textured_shaded_triangle;
  t.draw_flat_rect = op_flat_rect;
  t.draw_textured_rect = op_textured_rect;
  t.draw_textured_rect_scaled = op_textured_rect_scaled;
  t.draw_flat_line = op_flat_line;
  t.draw_shaded_line = op_shaded_line;
  t.poke = op_poke;
  t.upload = op_upload;
  t.set_draw_area = op_set_draw_area;
  // The software scaled shadow and native-wide buffers are not the GL
  // renderer's: the hires display reads the 1x image.
  t.render_display_hires = soft_render_display;
  // Runs last and receives the finished table, so entries it sets win over those assigned above.
  gl_direct_table_fill(&t);
  return t;
}

const renderer_backend_ops* gl_ops_table() {
  // Built once, on the first call, and kept for the life of the process, so callers may hold the
  // pointer. Waiting for that call also avoids copying soft_backend_ops during static
  // initialisation.
  static const renderer_backend_ops direct = make_direct();
  return &direct;
}
