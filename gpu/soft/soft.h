// The software rasteriser: the renderer backend that draws the console's
// primitives into a vram_image pixel for pixel as the console's GPU does,
// optionally repeating every drawing operation into a scaled shadow of VRAM
// (up to 4x) and into a native-wide display buffer.
//
// Pixels everywhere: bits 0-4 red, 5-9 green, 10-14 blue, bit 15 mask.
#pragma once

#include "core/types.h"

struct vram_image;

// One surface a drawing pass writes to.
struct soft_raster_target {
  u16* pixels;      // row-major
  i32 width;        // row stride in pixels
  i32 height;
  i32 scale;
  i32 clip_left;    // inclusive clip rectangle
  i32 clip_top;
  i32 clip_right;
  i32 clip_bottom;
  i32 is_bound;     // the bound 1x image (dirty-line marking applies)
};

constexpr int SOFT_WIDE_SLOTS = 4;

struct soft_raster_state {
  vram_image* image;           // bound image
  i32 area_left, area_top;     // draw area, inclusive
  i32 area_right, area_bottom;
  i32 semi;                    // semi-transparent flag
  i32 blend_mode;              // 0..3
  i32 set_mask;
  i32 check_mask;
  u8 win_mask_x, win_mask_y;   // texture window, 5 bits each
  u8 win_off_x, win_off_y;
  u8 mod_r, mod_g, mod_b;      // modulation, 5-bit scale, 16 neutral
  i32 raw;                     // raw-texture flag
  i32 filter_requested;
  i32 filter;                  // in effect: requested and not plain mode
  i32 plain;                   // plain mode (the OpenGL side's copy)
  i32 vector256;               // row loops use the host's 256-bit vectors
  i32 scale;                   // 1..4
  i32 scaled_width, scaled_height;
  u16* shadow;                 // scaled shadow or none
  i32 subpixel_once;
  i32 sub_x[3], sub_y[3];      // 16.16
  i32 w_once;
  float w[3];
  u32 w_activations;
  i32 uv_min_u, uv_max_u, uv_min_v, uv_max_v;  // filter clamp bounds
  // native-wide presentation
  i32 wide_width;              // W in 1x pixels, 0 off
  i32 wide_margin;             // m
  i32 wide_origin;             // display origin g
  i32 wide_rect_on, wide_shift, wide_left_clip, wide_right_clip;
  u16* wide_buf[SOFT_WIDE_SLOTS];
  i32 wide_buf_origin[SOFT_WIDE_SLOTS];  // -1 free
  u16* wide_bound;
};
extern soft_raster_state soft_state;

// ---- slots 0-10, 29-31 ----
void soft_init(vram_image* image);
void soft_set_scale(i32 n);
i32 soft_get_scale();
i32 soft_set_texture_filter(i32 mode);
i32 soft_get_texture_filter();
void soft_set_blend_mode(i32 semi, i32 mode);
void soft_set_mask_bits(i32 set, i32 check);
void soft_set_texture_window(u32 raw);
void soft_set_texture_modulation(i32 r, i32 g, i32 b, i32 raw);
void soft_set_vertex_subpixel(i32 enable, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2);
void soft_set_vertex_w(i32 enable, float w0, float w1, float w2);
u32 soft_vertex_w_activations();
void soft_set_draw_area(i32 left, i32 top, i32 right, i32 bottom);
void soft_get_draw_area(i32* left, i32* top, i32* right, i32* bottom);
void soft_set_draw_offset(i32 x, i32 y);
void soft_bind_vram(vram_image* image);
i32 soft_set_plain_mode(i32 flag);
// Turns the 256-bit vector forms of the row loops on (where the host has
// them) or off; gives whether they are in use. They draw exactly what the
// other forms draw; they are on from the start where the host has them.
i32 soft_set_vector256(i32 on);

// ---- pixel rules ----
u16 soft_blend(u16 back, u16 front, i32 mode);
u16 soft_fetch_texel(i32 u, i32 v, i32 texpage, i32 clut_x, i32 clut_y);
u16 soft_sample_filtered(float u, float v, i32 texpage, i32 clut_x, i32 clut_y);
// The sampling offset for a target of the given scale.
float soft_filter_offset(i32 scale);
void soft_plot_flat(const soft_raster_target* t, i32 x, i32 y, u16 c);
void soft_plot_texel(const soft_raster_target* t, i32 x, i32 y, u16 texel, i32 mr, i32 mg,
                     i32 mb, i32 raw);
void soft_tri_uv_bounds(const i32 x[3], const i32 y[3], const i32 u[3], const i32 v[3]);
void soft_rect_uv_bounds(i32 u0, i32 v0, i32 u1, i32 v1);

// ---- targets ----
soft_raster_target soft_target_1x();
// False when no shadow exists.
bool soft_target_scaled(soft_raster_target* t);
// False when no wide buffer is bound.
bool soft_target_wide(soft_raster_target* t);
// Backdrop stretching of an x for the wide pass, and whether it applies.
bool soft_backdrop_stretch_applies();
i32 soft_backdrop_stretch_x(i32 x);

// ---- transfers (slots 12, 13, 25-28) ----
void soft_fill_rect(i32 x, i32 y, i32 w, i32 h, u16 value);
void soft_copy_rect(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h);
void soft_poke(i32 x, i32 y, u16 value);
u16 soft_vram_read(i32 x, i32 y);
void soft_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels);
void soft_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out);

// ---- triangles (slots 14-17) ----
void soft_draw_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 c);
// Shaded forms take 24-bit colours 0x00BBGGRR.
void soft_draw_shaded_triangle(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1, i32 x2, i32 y2,
                               u32 c2);
void soft_draw_textured_triangle(i32 x0, i32 y0, i32 u0, i32 v0, i32 x1, i32 y1, i32 u1, i32 v1,
                                 i32 x2, i32 y2, i32 u2, i32 v2, i32 clut_x, i32 clut_y,
                                 i32 texpage);
void soft_draw_textured_shaded_triangle(i32 x0, i32 y0, i32 u0, i32 v0, u32 c0, i32 x1, i32 y1,
                                        i32 u1, i32 v1, u32 c1, i32 x2, i32 y2, i32 u2, i32 v2,
                                        u32 c2, i32 clut_x, i32 clut_y, i32 texpage, i32 raw);

// One row of a triangle as the 1x rasteriser walks it: the span [xl, xr)
// before clipping and, per attribute (an integer texel coordinate per
// vertex), its 16.16 value at xl and its step per pixel as the rasteriser
// steps them; pixel x = xl + i of the row takes the coordinate
// ((base + i * step) >> 16) & 255, which 32-bit arithmetic that wraps gives
// exactly.
constexpr i32 SOFT_SPAN_ATTRS = 5;
// One 8-bit shade channel of a row: pixel x = xl + i takes the level
// (start + step * i) >> 8 (8.8 fixed point; it stays within 0..255 and the
// products within 32 bits for every pixel of the row).
struct soft_span_shade {
  i32 start, step;
};
struct soft_span_row {
  i32 y, xl, xr;
  i32 base[SOFT_SPAN_ATTRS], step[SOFT_SPAN_ATTRS];
  soft_span_shade shade[3];  // red, green, blue (when shades were asked for)
};
// The rows y_lo..y_hi (within the triangle's own rows) of the triangle at
// x, y with per-vertex attributes attr[vertex][0..n_attr) and, when shades
// is not null, the 24-bit shades of its vertices; writes at most max_rows
// and returns how many rows the triangle has there (0 for a triangle
// without area, which the rasteriser skips), so a result above max_rows
// means the rows did not fit.
i32 soft_tri_span_rows(const i32 x[3], const i32 y[3], const float attr[3][SOFT_SPAN_ATTRS],
                       i32 n_attr, const u32* shades, i32 y_lo, i32 y_hi, soft_span_row* out,
                       i32 max_rows);

// ---- rectangles and lines (slots 18-22) ----
// The texel offset of pixel j of a rectangle that spreads a texel extent d
// over w pixels. A growing extent steps by d / w in 16.16 fixed point,
// truncated, and takes the integer part by a shift, so that an offset due
// exactly on a texel boundary lands just below it, as the console steps its
// coordinates; a shrinking one (mirrored) is j d / w truncated toward zero.
inline i32 soft_mapped_texel_offset(i32 j, i32 d, i32 w) {
  if (d > 0) return (i32)(((i64)j * (((i64)d << 16) / w)) >> 16);
  return (i32)((i64)j * d / w);
}
void soft_draw_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 c);
void soft_draw_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x, i32 clut_y,
                             i32 texpage);
void soft_draw_textured_rect_scaled(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1,
                                    i32 clut_x, i32 clut_y, i32 texpage);
void soft_draw_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 c);
// The points of a line as the rasteriser walks it, from its upper end (the
// left one on a horizontal line) and without the other end: writes point k
// to out[k] for k below max and returns how many points the line has (1
// for a line of no length). *from_second tells whether the walk starts at
// (x1, y1).
struct soft_line_point {
  i32 x, y;
};
i32 soft_line_points(i32 x0, i32 y0, i32 x1, i32 y1, soft_line_point* out, i32 max,
                     bool* from_second);
void soft_draw_shaded_line(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1);

// ---- display output and native-wide buffers (slots 23, 24, 32-39) ----
i32 soft_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
i32 soft_render_display_hires(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h);
void soft_set_native_wide(i32 width, i32 margin);
void soft_set_wide_rect(i32 on, i32 shift, i32 left, i32 right);
void* soft_note_display_origin(i32 origin);
void soft_end_wide_frame();
void soft_wide_fill(i32 origin, i32 y, i32 h, u16 value);
void soft_wide_fill_flags(i32 origin, i32 y, i32 h, u16 value, i32 flags);
i32 soft_render_wide_display(u32* out, i32 stride, i32 origin, i32 y, i32 h);
i32 soft_wide_dump_full(u32* out, i32 capacity, i32* out_w, i32* out_h, i32 origin);
u16* soft_wide_buffer_for(i32 origin);
// Frees the four wide buffers, marks them free and unbinds.
void soft_wide_free_all();
// 15-bit pixel -> 0xFFRRGGBB.
inline u32 soft_rgb32(u16 p) {
  u32 r = p & 31, g = (p >> 5) & 31, b = (p >> 10) & 31;
  r = (r << 3) | (r >> 2);
  g = (g << 3) | (g >> 2);
  b = (b << 3) | (b >> 2);
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}
