// Textured triangles drawn at internal scale 1 with the software
// rasteriser's own walk: for each triangle of the textured batch the rows
// that the 1x rasteriser would draw (span ends, the 16.16 values of u and v
// at the left end and their step per pixel, and for shaded triangles each
// channel's 8.8 level at the left end and its step) go into a row table;
// the textured program then covers the triangle's box, keeps exactly the
// pixels of those spans and steps each pixel's texel coordinates and shade
// with the same integer arithmetic, so that the pixels equal the software
// picture bit for bit. Triangles the walk cannot speak
// for (sub-pixel positions, perspective, depth, filtering, replacement
// images, banks, higher scales) keep the plain interpolated path.
// Context thread only.
#pragma once

#include "core/types.h"

// How a triangle's texel is coloured.
enum : i32 {
  GL_EXACT_FLAT = 0,    // texel x the 5-bit modulation colour (16 neutral)
  GL_EXACT_SHADED = 1,  // texel x the interpolated 8-bit shade (128 neutral)
  GL_EXACT_RAW = 2,     // the texel as it is
};

// One triangle as the draw slot received it, or one half of a rectangle.
struct gl_exact_triangle {
  i32 x[3], y[3], u[3], v[3];
  u32 colour[3];  // 24-bit shades (shaded only)
  i32 mode;       // GL_EXACT_*
  i32 mod_r, mod_g, mod_b;  // 8-bit modulation colour (flat only)
  // A rectangle's triangle instead (GL_EXACT_RECT_*): it draws the upper or
  // the lower half of the rectangle's rows with the software rectangle's
  // texels (soft_mapped_texel_offset), the rectangle at x[0], y[0] of
  // rect_w x rect_h pixels spreading u[0]..u[1] and v[0]..v[1].
  i32 rect, rect_w, rect_h;
};
enum : i32 { GL_EXACT_NOT_RECT = 0, GL_EXACT_RECT_UPPER = 1, GL_EXACT_RECT_LOWER = 2 };

// Texels in the integer row table: two of header, then per row the span
// ends with u (its 16.16 value at xl and step), v, and for shaded
// triangles the three channels' starts and then their steps. A rectangle's half
// has two texels after its header instead: the rectangle (x, y, w, h) and
// its texel extents (u0, v0, u1, v1); its mode carries GL_EXACT_RECT_BIT.
constexpr i32 GL_EXACT_RECT_BIT = 4;
constexpr i32 GL_EXACT_TABLE_TEXELS = 1024 * 192;
constexpr i32 GL_EXACT_ROW_TEXELS = 2;
constexpr i32 GL_EXACT_SHADED_ROW_TEXELS = 4;

// 1 when triangles drawn now may take the exact walk (scale 1, not
// windowed, no native-wide target, the resources exist).
bool gl_exact_raster_available();
// Adds triangle number `index` of the textured batch to the row table
// (rows clipped to the drawing area's rows). False when the table has no
// room left for it (the batch must be flushed first).
bool gl_exact_raster_add(i32 index, const gl_exact_triangle& t);
// Marks triangle `index` as one of the plain path.
void gl_exact_raster_skip(i32 index);
// Before the textured batch of `triangles` triangles draws into the VRAM
// surface: uploads the tables and switches the walk on in the textured
// program (nothing when no triangle of the batch takes it).
void gl_exact_raster_bind(i32 triangles);
// After that draw: switches the walk off and empties the tables.
void gl_exact_raster_done();

// Creates the table textures (false on failure: the walk stays off) and
// releases them at renderer shutdown.
bool gl_exact_raster_create();
void gl_exact_raster_release();
