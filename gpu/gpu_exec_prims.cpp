// GP0 executor: polygons, lines, rectangles and sprites.
#include <algorithm>
#include <cstdlib>

#include "core/bus.h"
#include "gpu/gpu.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_exec.h"
#include "gpu/gpu_mod_port.h"
#include "gpu/gpu_prim_ws.h"
#include "gpu/gpu_tags.h"
#include "gpu/renderer.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_internal.h"

namespace {

// One decoded polygon.
struct poly {
  int count;         // 3 or 4
  i32 x[4], y[4];
  // Without shading, each used entry holds the command word's colour.
  u32 color[4];      // 24-bit
  i32 u[4], v[4];
  // Kept so that the vertex hooks can still refer to the packet word after x and y have been
  // moved.
  int word[4];       // word index of each vertex
  // clut_x is in VRAM pixels, a multiple of 16; texpage keeps the nine low bits of its halfword.
  i32 clut_x, clut_y, texpage;
  u32 texpage_disable;  // bit 11 of the texpage halfword
};

// Reads gpu.semi_transparency, which a textured polygon's own page may change, so it has to run
// after apply_texpage.
inline void set_blend(u32 cmd) { renderer_set_blend_mode((cmd >> 25) & 1, (i32)gpu.semi_transparency); }

inline void set_modulation(u32 cmd) {
  renderer_set_texture_modulation(cmd & 0xFF, (cmd >> 8) & 0xFF, (cmd >> 16) & 0xFF,
                                  (cmd >> 24) & 1);
}

// One running index walks the packet, because the opcode bits decide which words exist: a colour
// (shaded, not for vertex 0), the position, then the texel word (textured). For a shaded textured
// triangle, 34h, the positions are words 1, 4 and 7 of nine.
void decode_poly(u8 op, poly* p) {
  const bool textured = op & 0x04, quad = op & 0x08, shaded = op & 0x10;
  const u32* b = gpu.gp0_cmd_buf;
  p->count = quad ? 4 : 3;
  int i = 1;
  for (int k = 0; k < p->count; k++) {
    p->color[k] = (shaded && k > 0) ? b[i++] & 0xFFFFFF : b[0] & 0xFFFFFF;
    p->word[k] = i;
    gpu_vertex_unpack(b[i++], &p->x[k], &p->y[k]);
    if (textured) {
      const u32 t = b[i++];
      p->u[k] = (i32)(t & 0xFF);
      p->v[k] = (i32)((t >> 8) & 0xFF);
      if (k == 0) {
        // The CLUT's x field counts steps of 16 pixels from bit 16, so shifting by 12 instead of
        // 16 multiplies it by 16 at once: a field of 2 gives x = 32.
        p->clut_x = (i32)((t >> 12) & 0x3F0);
        p->clut_y = (i32)((t >> 22) & 0x1FF);
      } else if (k == 1) {
        // Only vertex 1 carries the page; the upper halves of the texel words of vertices 2 and 3
        // are not read.
        p->texpage = (i32)((t >> 16) & 0x1FF);
        p->texpage_disable = (t >> 27) & 1;
      }
    } else {
      p->u[k] = p->v[k] = 0;
    }
  }
  if (!textured) {
    // The caller's poly starts uninitialised, so an untextured one needs these cleared here.
    p->clut_x = p->clut_y = p->texpage = 0;
    p->texpage_disable = 0;
  }
}

// A textured polygon's texpage halfword sets the draw mode's bits 0-8 and,
// when GP1(09h) allows it, the texture-disable bit, as GP0(E1h) does; its
// bits 9-10 and 12-13 leave dithering, drawing to the display and the
// rectangle flips alone.
void apply_texpage(const poly& p) {
  const i32 page = p.texpage;
  gpu.texpage_x = page & 15;
  gpu.texpage_y = (page >> 4) & 1;
  gpu.semi_transparency = (page >> 5) & 3;
  gpu.texpage_colors = (page >> 7) & 3;
  gpu.texture_disable = gpu.texture_disable_allowed & p.texpage_disable;
}

void add_offset(i32* xs, i32* ys, int n) {
  for (int i = 0; i < n; i++) {
    xs[i] += gpu.draw_offset_x;
    ys[i] += gpu.draw_offset_y;
  }
}

// Draws triangle (a, b, c) of the polygon by its kind.
void draw_triangle(u8 op, const poly& p, int a, int b, int c) {
  const bool textured = op & 0x04, shaded = op & 0x10;
  // The hooks receive this triangle's packet words and final positions just before its own draw
  // call, once per triangle, so a quad reports its shared vertices 1 and 2 twice.
  const int idx[3] = {p.word[a], p.word[b], p.word[c]};
  const i32 xs[3] = {p.x[a], p.x[b], p.x[c]}, ys[3] = {p.y[a], p.y[b], p.y[c]};
  gpu_vertex_precision_hook(idx, xs, ys);
  if (textured) gpu_vertex_w_hook(idx);
  if (!textured && !shaded) {
    renderer_draw_flat_triangle(p.x[a], p.y[a], p.x[b], p.y[b], p.x[c], p.y[c],
                                gpu_color15(p.color[0]));
  } else if (!textured) {
    renderer_draw_shaded_triangle(p.x[a], p.y[a], p.color[a] & 0xFFFFFF, p.x[b], p.y[b],
                                  p.color[b] & 0xFFFFFF, p.x[c], p.y[c], p.color[c] & 0xFFFFFF);
  } else if (!shaded) {
    renderer_draw_textured_triangle(p.x[a], p.y[a], p.u[a], p.v[a], p.x[b], p.y[b], p.u[b],
                                    p.v[b], p.x[c], p.y[c], p.u[c], p.v[c], p.clut_x, p.clut_y,
                                    p.texpage);
  } else {
    renderer_draw_textured_shaded_triangle(
        p.x[a], p.y[a], p.u[a], p.v[a], p.color[a], p.x[b], p.y[b], p.u[b], p.v[b], p.color[b],
        p.x[c], p.y[c], p.u[c], p.v[c], p.color[c], p.clut_x, p.clut_y, p.texpage,
        (gpu.gp0_cmd_buf[0] >> 24) & 1);
  }
}

// Expects the console's quad order: 0 and 1 on one horizontal edge, 2 and 3 on the other, with 0
// above or below 2. Mirrored and empty quads pass as well, so callers check direction and size
// themselves.
bool axis_aligned(const poly& p) {
  return p.x[0] == p.x[2] && p.x[1] == p.x[3] && p.y[0] == p.y[1] && p.y[2] == p.y[3];
}

// A shaded textured triangle whose packet names a mod texture bank: only an
// OpenGL backend that accepts the bank draws it.
bool texture_bank_blocks(u8 op) {
  // Matches 34h to 37h only; shaded textured quads (3Ch to 3Fh) are not held back.
  if ((op & 0xFC) != 0x34) return false;
  const u32 bank = gpu_mod_calls().ext_block_texture_word(gpu.gp0_cmd_source_addr, gpu.gp0_cmd_buf, 9) & 0xFFFF;
  return bank != 0 && renderer_kind() != RENDERER_OPENGL;
}

// Draws an unshaded, untextured quad in one of three ways: as a widened rectangle if it covers the
// whole display, as a plain rectangle if it is semi-transparent and rectangular, otherwise as up
// to two triangles.
void flat_quad(u8 op, poly& p, bool draw_a, bool draw_b) {
  const u32 cmd = gpu.gp0_cmd_buf[0];
  // Bit 0 of the result switches off the squash here and the edge extension and wide shift further
  // down.
  const int stretch = gpu_ws_backdrop_stretch(p.x, p.y);
  if (!(stretch & 1)) gpu_ws_quad_squash(p.x, p.y);
  gpu_ws_sprite_tag_remap(p.x);
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  // With no displayed lines the cover test below assumes 240.
  const i32 height = d.height ? d.height : 240;
  // These tests use coordinates without the drawing offset. On a 320x240 display a quad from (0,
  // 0) to (320, 240) qualifies, while one starting at x = 1 does not.
  if (axis_aligned(p) && p.x[0] < p.x[1] && p.y[0] < p.y[2] && p.x[0] <= 0 && p.y[0] <= 0 &&
      p.x[1] >= gpu_geometry.ws_display_width() && p.y[2] >= height) {
    i32 x = p.x[0], y = p.y[0], w = p.x[1] - p.x[0], h = p.y[2] - p.y[0];
    gpu_ws_widen_backdrop(&x, &y, &w, &h);
    set_blend(cmd);
    // This path returns before add_offset, so it adds the drawing offset itself.
    renderer_draw_flat_rect(x + gpu.draw_offset_x, y + gpu.draw_offset_y, w, h,
                            gpu_color15(cmd));
    return;
  }
  if (!(stretch & 1)) {
    gpu_ws_quad_edge_extend(p.x, p.y);
    gpu_prim_native_wide_shift(p.x, 4);
  }
  add_offset(p.x, p.y, 4);
  if (gpu_prim_outside_draw_area(p.x, p.y, 4)) return;
  set_blend(cmd);
  // The corners may come in any order here, unlike in axis_aligned. Opaque quads skip this step
  // and go on to the triangles.
  if ((cmd >> 25) & 1 && gpu_quad_corner_mask(p.x, p.y)) {
    const i32 x0 = std::min({p.x[0], p.x[1], p.x[2], p.x[3]});
    const i32 x1 = std::max({p.x[0], p.x[1], p.x[2], p.x[3]});
    const i32 y0 = std::min({p.y[0], p.y[1], p.y[2], p.y[3]});
    const i32 y1 = std::max({p.y[0], p.y[1], p.y[2], p.y[3]});
    if (x1 > x0 && y1 > y0) renderer_draw_flat_rect(x0, y0, x1 - x0, y1 - y0, gpu_color15(cmd));
    return;
  }
  // The two triangles share the edge between vertices 1 and 2; either may have been dropped by the
  // size test in gpu_exec_polygon.
  if (draw_a) draw_triangle(op, p, 0, 1, 2);
  if (draw_b) draw_triangle(op, p, 2, 1, 3);
}

// A textured quad that is a screen- and texture-aligned rectangle mapping
// its texels one to one, drawn as a textured rectangle: its two triangles
// give the very same pixels (their texel coordinates step by exactly one
// per pixel and per row from the exact value at the rectangle's corner, so
// every pixel takes the rectangle's texel). False when it has to be drawn
// as triangles, as the console draws every quad that spreads or mirrors its
// texels.
bool textured_quad_as_rect(const poly& p) {
  if (!axis_aligned(p) || p.u[0] != p.u[2] || p.u[1] != p.u[3] || p.v[0] != p.v[1] ||
      p.v[2] != p.v[3])
    return false;
  // A quad without width or height is left to the triangle path.
  if (p.x[0] == p.x[1] || p.y[0] == p.y[2]) return false;
  const i32 w = std::abs(p.x[1] - p.x[0]), h = std::abs(p.y[2] - p.y[0]);
  const i32 x = std::min(p.x[0], p.x[1]), y = std::min(p.y[0], p.y[2]);
  // Texel edges are sorted by screen position, not by vertex order, so a quad listed right to left
  // still qualifies if its texels run forwards on screen. From x 10 to 26 with u 0 to 16 the span
  // of 16 equals the width; u 0 to 15 over the same pixels fails, and so does u 16 to 0.
  const i32 ul = p.x[0] < p.x[1] ? p.u[0] : p.u[1], ur = p.x[0] < p.x[1] ? p.u[1] : p.u[0];
  const i32 vt = p.y[0] < p.y[2] ? p.v[0] : p.v[2], vb = p.y[0] < p.y[2] ? p.v[2] : p.v[0];
  if (ur - ul != w || vb - vt != h) return false;
  renderer_draw_textured_rect(x, y, w, h, ul, vt, p.clut_x, p.clut_y, p.texpage);
  return true;
}

}  // namespace

// Returns 1 if the four points occupy the four corners of their bounding box once each, in any
// order, otherwise 0. Each point sets a bit: 1 top left, 2 top right, 4 bottom left, 8 bottom
// right. The points (0,0), (8,0), (8,4), (0,4) collect 1 + 2 + 8 + 4 = 15. In a box without width
// two points claim the same corner or fewer corners exist, so the result is 0.
int gpu_quad_corner_mask(const i32 xs[4], const i32 ys[4]) {
  const i32 x0 = std::min({xs[0], xs[1], xs[2], xs[3]}), x1 = std::max({xs[0], xs[1], xs[2], xs[3]});
  const i32 y0 = std::min({ys[0], ys[1], ys[2], ys[3]}), y1 = std::max({ys[0], ys[1], ys[2], ys[3]});
  int seen = 0;
  for (int i = 0; i < 4; i++) {
    int corner;
    if (xs[i] == x0 && ys[i] == y0) corner = 1;
    else if (xs[i] == x1 && ys[i] == y0) corner = 2;
    else if (xs[i] == x0 && ys[i] == y1) corner = 4;
    else if (xs[i] == x1 && ys[i] == y1) corner = 8;
    else return 0;
    if (seen & corner) return 0;
    seen |= corner;
  }
  return seen == 15;
}

void gpu_prim_x_extent(u8 op, i32* min_x, i32* max_x) {
  i32 x, y;
  if ((op & 0xE0) == 0x20) {
    // Words from one position to the next. A shaded textured quad has a stride of 3, which puts
    // its positions in words 1, 4, 7 and 10, as decode_poly finds them.
    const int stride = ((op & 0x10) ? 2 : 1) + ((op & 0x04) ? 1 : 0);
    const int n = (op & 0x08) ? 4 : 3;
    gpu_vertex_unpack(gpu.gp0_cmd_buf[1], &x, &y);
    *min_x = *max_x = x;
    for (int k = 1; k < n; k++) {
      gpu_vertex_unpack(gpu.gp0_cmd_buf[1 + k * stride], &x, &y);
      *min_x = std::min(*min_x, x);
      *max_x = std::max(*max_x, x);
    }
    return;
  }
  // Lines and rectangles report their first position as both ends; a line's second vertex and a
  // rectangle's width do not count.
  gpu_vertex_unpack(gpu.gp0_cmd_buf[1], &x, &y);
  *min_x = *max_x = x;
}

// Decodes the packet, drops oversized halves, adjusts x for widescreen, adds the drawing offset,
// culls against the drawing area and draws. The order matters: the size test sees the packet's own
// coordinates, the widescreen steps work without the offset, and culling needs the final
// positions.
void gpu_exec_polygon(u8 op) {
  const bool textured = op & 0x04, quad = op & 0x08, shaded = op & 0x10;
  const u32 cmd = gpu.gp0_cmd_buf[0];
  if (textured && gpu_poly_projected_oversize(op)) return;
  poly p;
  decode_poly(op, &p);
  // Stored before the size and area tests, so a polygon dropped by those still changes the page
  // that later rectangles read through rect_texpage.
  if (textured) apply_texpage(p);
  bool draw_a = !gpu_prim_too_large(p.x, p.y, 0, 2);
  bool draw_b = quad && !gpu_prim_too_large(p.x, p.y, 2, 3);
  if (!draw_a && !draw_b) return;
  if (quad && !textured && !shaded) return flat_quad(op, p, draw_a, draw_b);
  if (!quad) {
    gpu_prim_ws_rescale(p.x, p.y, 3);
    gpu_prim_native_wide_shift(p.x, 3);
  } else if (textured && !shaded) {
    i32 a;
    if (gpu_ws_group_anchor(&a)) {
      i32 n, d;
      gpu_ws_ratio(&n, &d);
      for (int k = 0; k < 4; k++) {
        const i32 dx = p.x[k] - a, sg = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
        // Scales the distance from the anchor by n/d and rounds halves away from zero; the sign
        // term keeps both sides symmetric, since integer division truncates. With a = 160 and 3/4,
        // x = 10 gives 160 - 452 / 4 = 47 and x = 310 gives 160 + 113 = 273.
        p.x[k] = a + (n * dx + sg * (d / 2)) / d;
      }
    }
    gpu_ws_quad_squash(p.x, p.y);
    gpu_ws_quad_edge_extend(p.x, p.y);
    gpu_prim_native_wide_shift(p.x, 4);
  } else if (!textured && shaded) {
    // A nonzero result means that none of the other placement steps may touch the quad.
    if (!gpu_ws_backdrop_stretch(p.x, p.y)) {
      gpu_ws_sprite_tag_remap(p.x);
      gpu_ws_quad_squash(p.x, p.y);
      gpu_ws_quad_edge_extend(p.x, p.y);
      gpu_prim_native_wide_shift(p.x, 4);
    }
  } else {
    gpu_ws_sprite_tag_remap(p.x);
    gpu_ws_quad_squash(p.x, p.y);
    gpu_prim_native_wide_shift(p.x, 4);
  }
  add_offset(p.x, p.y, p.count);
  if (gpu_prim_outside_draw_area(p.x, p.y, p.count)) return;
  if (quad && shaded && !textured && gpu_capture_quads_armed())
    gpu_capture_quads_note(p.x, p.y, p.color);
  // Shaded textured triangles pass their colours and the raw-texture bit in the draw call, so only
  // the unshaded kind needs this renderer state.
  if (textured && !shaded) set_modulation(cmd);
  set_blend(cmd);
  // Comes after the modulation and blend calls because the rectangle draw has no arguments for
  // either.
  if (quad && textured && !shaded && textured_quad_as_rect(p)) return;
  if (texture_bank_blocks(op)) return;
  if (draw_a) draw_triangle(op, p, 0, 1, 2);
  if (draw_b) draw_triangle(op, p, 2, 1, 3);
}

void gpu_exec_line(u8 op) {
  const u32* b = gpu.gp0_cmd_buf;
  const bool shaded = op & 0x10;
  i32 xs[2], ys[2];
  gpu_vertex_unpack(b[1], &xs[0], &ys[0]);
  // A shaded line has its second colour in word 2, which moves the second position to word 3.
  gpu_vertex_unpack(b[shaded ? 3 : 2], &xs[1], &ys[1]);
  // A line spanning 1023 columns and 511 rows is still drawn; one step more on either axis drops
  // it whole, before any widescreen shift.
  if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
  gpu_prim_native_wide_shift(xs, 2);
  add_offset(xs, ys, 2);
  if (gpu_prim_outside_draw_area(xs, ys, 2)) return;
  set_blend(b[0]);
  if (shaded)
    renderer_draw_shaded_line(xs[0], ys[0], b[0] & 0xFFFFFF, xs[1], ys[1], b[2] & 0xFFFFFF);
  else
    renderer_draw_flat_line(xs[0], ys[0], xs[1], ys[1], gpu_color15(b[0]));
}

// Textured rectangles and sprites under the draw mode's flips (GP0(E1h) bits
// 12 and 13): a flipped axis reads its texels backwards from U0 or V0. A
// flipped rectangle reaches the backend as a mapped one whose far texel
// edge lies w (or h) before the start.
static void draw_textured_rect_flipped(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1,
                                       i32 v1, i32 clut_x, i32 clut_y, i32 page) {
  const bool fx = gpu.rect_flip_x & 1, fy = gpu.rect_flip_y & 1;
  // Mirrors the far texel edge about the start: u0 = 32 and u1 = 48 give 2 * 32 - 48 = 16.
  if (fx) u1 = 2 * u0 - u1;
  if (fy) v1 = 2 * v0 - v1;
  // The plain call implies one texel per pixel, so a flipped or squashed rectangle, such as 16
  // texels on 12 pixels, takes the scaled call.
  if (!fx && !fy && u1 - u0 == w && v1 - v0 == h)
    renderer_draw_textured_rect(x, y, w, h, u0, v0, clut_x, clut_y, page);
  else
    renderer_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, page);
}

// Rectangle packets carry no page, so this rebuilds the nine-bit value a textured polygon would
// carry from the draw mode last set by GP0(E1h) or by such a polygon.
static i32 rect_texpage() {
  return (i32)(gpu.texpage_x | (gpu.texpage_y << 4) | (gpu.semi_transparency << 5) |
               (gpu.texpage_colors << 7));
}

// Scales position and width about a, rounding each by itself and keeping at least one pixel. With
// a = 160 and 3/4, x = 200 and w = 16 become 190 and 12.
static void squash_about(i32 a, i32* x, i32* w) {
  i32 n, d;
  gpu_ws_ratio(&n, &d);
  const i32 dx = *x - a, sg = dx > 0 ? 1 : (dx < 0 ? -1 : 0);
  *x = a + (n * dx + sg * (d / 2)) / d;
  *w = std::max(1, (d / 2 + *w * n) / d);
}

static bool squash_in_force() {
  i32 n, d;
  gpu_ws_ratio(&n, &d);
  return n != d && !gpu_geometry.ws_suppressed();
}

void gpu_exec_rect(u8 op) {
  const u32* b = gpu.gp0_cmd_buf;
  const u32 cmd = b[0];
  const bool textured = op & 0x04;
  i32 x, y;
  gpu_vertex_unpack(b[1], &x, &y);
  const u32 tex = textured ? b[2] : 0;
  const i32 u = (i32)(tex & 0xFF), v = (i32)((tex >> 8) & 0xFF);
  const i32 clut_x = (i32)((tex >> 12) & 0x3F0), clut_y = (i32)((tex >> 22) & 0x1FF);
  const i32 page = rect_texpage();
  const u32 kind = (op >> 3) & 3;  // 0 variable, 1 1x1, 2 8x8, 3 16x16

  if (kind == 0 && !textured) {
    i32 w = std::min<i32>(b[2] & 0xFFFF, 1023), h = std::min<i32>(b[2] >> 16, 511);
    gpu_ws_widen_backdrop(&x, &y, &w, &h);
    if (squash_in_force() && w > 0) {
      if (const ws_sprite_tag_entry* e = gpu_sprite_tag_find())
        squash_about(e->anchor_x, &x, &w);
      else
        gpu_ws_sprite_anchor_squash(&x, &y, &w, &h);
    }
    x += gpu_ws_prim_x_shift(x, w);
    if (w < 1 || h < 1) return;
    x += gpu.draw_offset_x;
    y += gpu.draw_offset_y;
    if (gpu_rect_outside_draw_area(x, y, w, h)) return;
    set_blend(cmd);
    renderer_draw_flat_rect(x, y, w, h, gpu_color15(cmd));
    return;
  }
  if (kind == 0) {
    const i32 w0 = (i32)(b[3] & 0x3FF), h0 = (i32)((b[3] >> 16) & 0x1FF);
    i32 w = w0, h = h0;
    // The shift below is worked out from the packet's x and width, so squashing does not influence
    // it.
    const i32 x_unsquashed = x;
    if (squash_in_force() && w >= 1) {
      i32 a;
      if (gpu_ws_group_anchor(&a))
        squash_about(a, &x, &w);
      else
        gpu_ws_sprite_anchor_squash(&x, &y, &w, &h);
    }
    x += gpu_ws_prim_x_shift(x_unsquashed, w0);
    if (h < 1 || w < 1) return;
    x += gpu.draw_offset_x;
    y += gpu.draw_offset_y;
    if (gpu_rect_outside_draw_area(x, y, w, h)) return;
    set_modulation(cmd);
    set_blend(cmd);
    // The texel span uses the packet's size, not the squashed one, so a narrowed sprite still
    // shows its full width of texels.
    draw_textured_rect_flipped(x, y, w, h, u, v, u + w0, v + h0, clut_x, clut_y, page);
    return;
  }

  // Fixed sizes.
  const i32 size = kind == 1 ? 1 : (kind == 2 ? 8 : 16);
  // Only textured 16x16 sprites can count as tagged; they keep their size and skip both the squash
  // and the shift.
  const bool tagged = kind == 3 && textured && gpu_sprite_tag_addr() != 0;
  i32 w = size, h = size;
  if (!tagged) {
    // A negative result drops the sprite, 0 keeps its width and a positive one is the new width.
    const i32 r = gpu_ws_sprite_squash(&x, &y, size, &h);
    if (r < 0) return;
    if (r != 0) w = r;
    x += gpu_ws_prim_x_shift(x, size);
  }
  x += gpu.draw_offset_x;
  y += gpu.draw_offset_y;
  // Opcodes 6Ch to 6Fh (textured 1x1) and 78h to 7Bh (flat 16x16) go to the renderer without this
  // early test.
  const bool area_test = !(op >= 0x6C && op <= 0x6F) && !(op >= 0x78 && op <= 0x7B);
  if (area_test && gpu_rect_outside_draw_area(x, y, w, h)) return;
  if (!textured) {
    set_blend(cmd);
    renderer_draw_flat_rect(x, y, w, h, gpu_color15(cmd));
    return;
  }
  // The tag word's top bit is a separate flag, read further down, so it is masked off for the
  // comparison. Memory is read only after the tag has matched.
  if (tagged && (gpu_sprite_tag_word() & 0x7FFFFFFFu) == SPRITE_TAG_SECOND &&
      (bus_read32(gpu_sprite_tag_addr() + 16) >> 16) != 0 && renderer_kind() != RENDERER_OPENGL)
    return;  // a texture-bank sprite: only an OpenGL backend draws it
  set_modulation(cmd);
  set_blend(cmd);
  if (tagged && (gpu_sprite_tag_word() & 0x80000000u)) {
    // Runs the texels backwards: the first pixel takes u + 15 and the sixteenth u, with u - 1 as
    // the exclusive end. The draw mode's flips play no part here.
    renderer_draw_textured_rect_scaled(x, y, 16, 16, u + 15, v, u - 1, v + 16, clut_x, clut_y,
                                       page);
  } else {
    draw_textured_rect_flipped(x, y, w, h, u, v, u + size, v + size, clut_x, clut_y, page);
  }
}
