// Per-draw GL state of the OpenGL renderer and the rules that keep the 1x
// VRAM image and the scaled surface consistent: binding the VRAM target with
// its scissor, blending by semi-transparency class, the mask bit in stencil
// bit 0, the masked textured batch passes, the stencil rebuild from the mask
// bits, guarded texture growth, the texture-page hazard, the drawn-area
// bookkeeping with its write history, and fills into high-resolution windows.
// Context thread only.
#pragma once

#include "core/types.h"

// Batch blend classes: -1 opaque, 0..3 the console's modes, 4 the
// dual-source class that mixes modes 0, 1 and 3 in one textured batch.
enum : i32 { GL_CLASS_OPAQUE = -1, GL_CLASS_DUAL = 4 };

// The blend state of a class (pure; what gl_apply_blend_mode sets).
struct gl_blend_setting {
  bool enabled;
  u32 equation_rgb;   // GL_FUNC_ADD or GL_FUNC_REVERSE_SUBTRACT
  u32 src_rgb, dst_rgb;
  float constant;     // constant alpha (0 when unused)
};
gl_blend_setting gl_blend_for_class(i32 cls, bool accurate);
// The stencil state of the mask bits (pure).
struct gl_stencil_setting {
  u32 func;     // GL_ALWAYS or GL_EQUAL
  i32 ref;
  u32 pass_op;  // GL_REPLACE, GL_KEEP or GL_INVERT
};
gl_stencil_setting gl_stencil_for_mask(bool set_mask, bool check_mask);

// Binds vram_target with the viewport over the whole surface and the
// scissor test on; with_scissor sets it to the drawing area (intersected
// with the render pass's rectangle) at hr_scale, zero-sized when empty.
void gl_bind_vram_target(bool with_scissor);
// The scissor rectangle of the drawing area at scale s (x, y, w, h).
void gl_draw_area_scissor(i32 s, i32 out[4]);
// Sets blending and the mask stencil for a class; u_bcls and u_badd reset.
void gl_apply_blend_mode(i32 cls, bool set_mask, bool check_mask);
// Draws `count` vertices of the bound textured batch with semi-transparency
// per texel and the mask bit (opaque, two-pass and dual-source forms).
void gl_draw_batch_masked(i32 count, i32 cls, bool set_mask, bool check_mask, bool track_stencil,
                          bool is_3d);
// Rebuilds stencil bit 0 over a rectangle (target pixels) of a framebuffer
// of width x height from its colour alpha, in tiles of at most 2048 x 2048.
void gl_stencil_from_mask_bits(u32 fbo, i32 width, i32 height, i32 x, i32 y, i32 w, i32 h);
// Draws the mask-to-stencil program into fbo (viewport view_w x view_h,
// scissor or none): stencil bit 0 cleared, then set where the source
// texture, read at the fragment minus (off_x, off_y), has alpha >= 0.5.
void gl_mask_stencil_pass(u32 fbo, i32 view_w, i32 view_h, const i32* scissor, i32 off_x,
                          i32 off_y, u32 source);
// Grows an RGBA8 texture to at least want_w x want_h within gl_max_dim; 1
// when it is large enough. A refusal prints once per texture (refused_once)
// "tarnwick: GL %s %dx%d refused (GPU limit %d); kept at %dx%d".
int gl_resize_texture_checked(u32 texture, i32* width, i32* height, i32 want_w, i32 want_h,
                              const char* label, bool* refused_once);
// Before a textured primitive samples a page: when the page or its palette
// row overlaps what the GPU wrote, both batches are flushed and the raw
// image is brought up to date. A page x of -1 checks the palette alone (a
// texture bank that reads the live CLUT).
// Returns the flush reason taken (GL_FLUSH_TEXPAGE_WRITTEN or
// GL_FLUSH_CLUT_WRITTEN) or 0.
i32 gl_texpage_cache_invalidate(i32 page_x, i32 page_y, i32 depth, i32 clut_x, i32 clut_y);
// Records a queued primitive's vertex bounding box (inclusive; widened one
// pixel right and down with sub-pixel vertices) in the bookkeeping.
void gl_note_drawn_box(i32 x0, i32 y0, i32 x1, i32 y1, bool subpixel);
// Repeats a fill into every high-resolution window it overlaps.
void gl_hires_windows_fill_rect(i32 x, i32 y, i32 w, i32 h, u8 r, u8 g, u8 b);
// Refreshes vram_raw_1x over the GPU-written rectangle from vram_target (the
// 15-bit pack) and empties the rectangle.
void gl_pbo_upload_flush();

// ---- write history ----
enum : u8 {
  GL_WRITE_FILL = 2,
  GL_WRITE_COPY_SRC = 3,
  GL_WRITE_COPY_DST = 4,
  GL_WRITE_PRIMITIVE = 5,
  GL_WRITE_RAW_REFRESH = 6,
  GL_WRITE_UPLOAD = 9,
};
struct gl_write_record {
  u32 frame;
  u8 kind;
  u16 x0, y0, x1, y1;
};
struct gl_write_history {
  gl_write_record records[65536];
  u16 next;  // running counter; wraps
};
extern gl_write_history gl_vram_history;
void gl_history_append(u8 kind, i32 x0, i32 y0, i32 x1, i32 y1);
