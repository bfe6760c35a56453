// The record kinds of the render thread's ring and their payloads: one
// 32-bit little-endian word per field in the order given (16-bit values
// stored zero-extended), as the threaded front and the other producers
// write them and the executor reads them. Payloads sit 16-byte aligned in
// the ring, so the records are read in place.
#pragma once

#include "core/types.h"

enum gl_ring_kind : i32 {
  GL_REC_BLEND_MODE = 1,
  GL_REC_MASK_BITS = 2,
  GL_REC_TEXTURE_WINDOW = 3,
  GL_REC_TEXTURE_MODULATION = 4,
  GL_REC_VERTEX_SUBPIXEL = 5,
  GL_REC_VERTEX_W = 6,
  GL_REC_FILL = 7,
  GL_REC_COPY = 8,
  GL_REC_FLAT_TRIANGLE = 9,
  GL_REC_SHADED_TRIANGLE = 10,
  GL_REC_TEXTURED_TRIANGLE = 11,
  GL_REC_TEXTURED_SHADED_TRIANGLE = 12,
  GL_REC_FLAT_RECT = 13,
  GL_REC_TEXTURED_RECT = 14,
  GL_REC_TEXTURED_RECT_SCALED = 15,
  GL_REC_FLAT_LINE = 16,
  GL_REC_SHADED_LINE = 17,
  GL_REC_POKE = 18,
  GL_REC_UPLOAD = 19,
  GL_REC_DRAW_AREA = 20,
  GL_REC_DRAW_OFFSET = 21,
  GL_REC_NATIVE_WIDE = 22,
  GL_REC_WIDE_RECT = 23,
  GL_REC_DISPLAY_ORIGIN = 24,
  GL_REC_END_WIDE_FRAME = 25,
  GL_REC_WIDE_FILL = 26,
  GL_REC_WIDE_FILL_FLAGS = 27,
  GL_REC_PROJECTED_OVERSIZE = 28,
  GL_REC_WIDE_TRIANGLE_RECOVERY = 29,
  GL_REC_GUEST_FRAME_FLIP = 30,
  GL_REC_DISPLAY_FRAME_OVERSIZE = 31,
  GL_REC_DISPLAY_FRAME_WIDE = 32,
  GL_REC_PRESENT_STATE = 33,
  GL_REC_FBO_PEEK = 34,
  GL_REC_UNUSED = 35,  // no producer; ignored
  GL_REC_SCALE_REQUEST = 36,
  GL_REC_FRAME_MARK = 37,
  GL_REC_CAPTURE_CONTEXT = 38,
  GL_REC_VERTEX_DEPTH = 39,
  GL_REC_VRAM_CHANGE = 40,
  GL_REC_DITHER = 41,
  GL_REC_KIND_COUNT = 42,  // kinds run 1..41
};

// Kinds the executor captures for frame generation: 1-7, 9-17, 20, 21,
// 23-28, 33, 39 and 41, as bits over kinds 0..41.
constexpr u64 GL_REC_CAPTURE_SET = 0x2821fb3fefeull;

struct gl_rec_blend { i32 semi, mode; };
struct gl_rec_mask { i32 set, check; };
struct gl_rec_texture_window { u32 raw; };
struct gl_rec_modulation { i32 r, g, b, raw; };
struct gl_rec_subpixel { i32 enable, x0, y0, x1, y1, x2, y2; };
struct gl_rec_vertex_w { i32 enable; float w0, w1, w2; };
struct gl_rec_fill { i32 x, y, w, h; u32 colour; };
struct gl_rec_copy { i32 sx, sy, dx, dy, w, h; };
struct gl_rec_flat_triangle { i32 x0, y0, x1, y1, x2, y2; u32 colour; };
struct gl_rec_shaded_vertex { i32 x, y; u32 colour; };
struct gl_rec_shaded_triangle { gl_rec_shaded_vertex v[3]; };
struct gl_rec_textured_vertex { i32 x, y, u, v; };
struct gl_rec_textured_triangle { gl_rec_textured_vertex v[3]; u32 clut_x, clut_y, texpage; };
struct gl_rec_ts_vertex { i32 x, y, u, v; u32 colour; };
struct gl_rec_textured_shaded_triangle {
  gl_rec_ts_vertex v[3];
  u32 clut_x, clut_y, texpage;
  i32 raw;
};
struct gl_rec_flat_rect { i32 x, y, w, h; u32 colour; };
struct gl_rec_textured_rect { i32 x, y, w, h, u, v; u32 clut_x, clut_y, texpage; };
struct gl_rec_textured_rect_scaled { i32 x, y, w, h, u0, v0, u1, v1; u32 clut_x, clut_y, texpage; };
struct gl_rec_flat_line { i32 x0, y0, x1, y1; u32 colour; };
struct gl_rec_shaded_line { i32 x0, y0; u32 c0; i32 x1, y1; u32 c1; };
struct gl_rec_poke { i32 x, y; u32 value; };
struct gl_rec_upload_head { i32 x, y, w, h; };  // then w x h 16-bit pixels
struct gl_rec_draw_area { i32 left, top, right, bottom; };
struct gl_rec_draw_offset { i32 x, y; };
struct gl_rec_native_wide { i32 width, margin; };
struct gl_rec_wide_rect { i32 on, shift, left, right; };
struct gl_rec_word { u32 value; };  // kinds 24, 25, 29, 30, 37, 41
struct gl_rec_wide_fill { i32 origin, y, h; u32 colour; };
struct gl_rec_wide_fill_flags { i32 origin, y, h; u32 colour; i32 flags; };
struct gl_rec_present_state { u32 flat_backdrop; i32 viewport_width; u32 wide_active; };
struct gl_rec_fbo_peek { i32 x, y, w, h; u64 destination; };
struct gl_rec_scale_request { i32 scale; u32 disabled; i32 x, y, w, h; };
struct gl_rec_vertex_depth { i32 enable; float d0, d1, d2; };
struct gl_rec_vram_change { u32 type; i32 x, y, w, h, sx, sy; };

// Payload bytes of the kinds whose producers live outside the front.
constexpr u32 GL_REC_PROJECTED_OVERSIZE_BYTES = 216;  // 192-byte description + 6 words
constexpr u32 GL_REC_CAPTURE_CONTEXT_BYTES = 84;

static_assert(sizeof(gl_rec_blend) == 8 && sizeof(gl_rec_texture_window) == 4);
static_assert(sizeof(gl_rec_modulation) == 16 && sizeof(gl_rec_subpixel) == 28);
static_assert(sizeof(gl_rec_vertex_w) == 16 && sizeof(gl_rec_fill) == 20);
static_assert(sizeof(gl_rec_copy) == 24 && sizeof(gl_rec_flat_triangle) == 28);
static_assert(sizeof(gl_rec_shaded_triangle) == 36 && sizeof(gl_rec_textured_triangle) == 60);
static_assert(sizeof(gl_rec_textured_shaded_triangle) == 76 && sizeof(gl_rec_flat_rect) == 20);
static_assert(sizeof(gl_rec_textured_rect) == 36 && sizeof(gl_rec_textured_rect_scaled) == 44);
static_assert(sizeof(gl_rec_flat_line) == 20 && sizeof(gl_rec_shaded_line) == 24);
static_assert(sizeof(gl_rec_poke) == 12 && sizeof(gl_rec_upload_head) == 16);
static_assert(sizeof(gl_rec_draw_area) == 16 && sizeof(gl_rec_wide_rect) == 16);
static_assert(sizeof(gl_rec_wide_fill) == 16 && sizeof(gl_rec_wide_fill_flags) == 20);
static_assert(sizeof(gl_rec_present_state) == 12 && sizeof(gl_rec_fbo_peek) == 24);
static_assert(sizeof(gl_rec_scale_request) == 24 && sizeof(gl_rec_vertex_depth) == 16);
static_assert(sizeof(gl_rec_vram_change) == 28);

// Widescreen class of a primitive record's arg, split again by the
// executor: bit 0 widescreen, bit 1 sprite tag, bits 2-3 HUD class.
constexpr i32 gl_rec_class_widescreen(i32 arg) { return arg & 1; }
constexpr i32 gl_rec_class_sprite_tag(i32 arg) { return (arg >> 1) & 1; }
constexpr i32 gl_rec_class_hud(i32 arg) { return (arg >> 2) & 3; }
