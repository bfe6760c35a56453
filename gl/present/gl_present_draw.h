// The renderer's drawing for the present paths: the bezel behind a picture
// that does not fill the window, host overlay images over it, and the
// down-scaled copy of the displayed area through a scratch target. Each
// draws into the window's framebuffer and leaves it bound. Context thread
// only.
#pragma once

#include "core/types.h"

// The bezel texture (0: none); presentation's set_bezel uploads it with
// gl_bezel_upload.
extern u32 gl_bezel_texture;
// Replaces the bezel with rgba (width x height, rows top to bottom); null or
// an empty size removes it. False when GL refused the texture.
bool gl_bezel_upload(const u8* rgba, i32 width, i32 height);

// Draws the bezel over the whole window unless the window is empty, no
// bezel is loaded, or the picture (x, y, w, h) covers the window.
void gl_present_texture(i32 window_w, i32 window_h, i32 x, i32 y, i32 w, i32 h);
struct gl_box;
// Draws `texture` with the present program into the viewport set: uv =
// (u0, v0, du, dv) of the texture, v0 the row shown at the top.
// `lines` is the number of source lines the picture shows (0: no scanlines,
// as for a redraw of an already finished picture); the scanline setting
// then darkens the rows of a magnified picture.
void gl_present_blit(u32 texture, const float uv[4], bool linear, i32 lines = 0);
// The present's texture rectangle of the VRAM area (x, y, w, h) in a
// full-VRAM texture at scale s (VRAM row y at texture row y x s): half a
// source texel inset at 1x, half a target texel above.
void gl_present_area_uv(i32 x, i32 y, i32 w, i32 h, i32 s, float uv[4]);
// Whether that area is sampled linearly into a box_w x box_h image: when
// asked for, or when a higher-scale picture shrinks.
bool gl_present_area_linear(i32 w, i32 h, i32 s, i32 box_w, i32 box_h, bool linear);
// Binds the window's framebuffer with the viewport over the W x H window
// and returns the output rectangle (fit_43: the 4:3 base); around a
// rectangle that does not cover the window it clears to black and draws
// the bezel.
gl_box gl_present_window_prepare(i32 window_w, i32 window_h, bool fit_43);
// The same around a given rectangle r, the bezel only with bezel.
void gl_present_window_around(i32 window_w, i32 window_h, const gl_box& r, bool bezel);
// Draws a host overlay image (32-bit BGRA, rows top to bottom) of image_w x
// image_h at (x, y) from the window's top-left, draw_w x draw_h, clipped to
// the window (the whole image is squeezed into the visible part).
void gl_present_image(const u32* pixels, i32 image_w, i32 image_h, i32 draw_w, i32 draw_h, i32 x, i32 y,
                      i32 window_w, i32 window_h);
// The visible size of an overlay drawn at (x, y): draw_w x draw_h cut at
// the window's right and bottom edges (a side <= 0: nothing is drawn).
void gl_present_image_clip(i32 draw_w, i32 draw_h, i32 x, i32 y, i32 window_w, i32 window_h, i32* out_w,
                           i32* out_h);

// The scratch target of the scaled present and the source the next present
// draws from.
struct gl_scaled_source {
  u32 texture = 0, fbo = 0;
  i32 w = 0, h = 0;
  i32 source = 0;  // 2: the scratch target
  bool fit_43 = false;
  bool linear = false;
};
extern gl_scaled_source gl_scaled;
// Creates the scratch texture and framebuffer on first use and reallocates
// the texture when the size (each side at least 1) differs; false when GL
// refused it. The framebuffer is left unbound.
bool gl_scratch_target_ensure(i32 w, i32 h);
// Copies the displayed area (x, y, w, h in guest pixels of fbo, at the
// internal scale) into the scratch target at the size gl_present_fit_rect
// proposes and selects it as the present source.
void gl_present_scaled(u32 fbo, i32 x, i32 y, i32 w, i32 h, bool fit_43, bool linear);
// Deletes the objects of this module (renderer teardown).
void gl_present_draw_release();
