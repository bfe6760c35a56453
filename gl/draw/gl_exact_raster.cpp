/*
 * Collects triangles of the textured batch into two CPU-side tables and hands them to the textured
 * program. The integer table holds a header and span rows or rectangle data, and the float table
 * maps a triangle number to its header texel, or to -1 for the plain path. Between draws the add
 * and skip calls fill the tables; the bind call uploads the part in use and sets the uniforms, and
 * the done call must follow the draw to switch the walk off and empty the tables. They share one
 * static state, which has textures only after a successful create.
 */
#include "gl/draw/gl_exact_raster.h"

#include <algorithm>
#include <vector>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch.h"
#include "gl/gl_renderer.h"
#include "gl/gl_resources.h"
#include "gl/surfaces/gl_targets.h"
#include "gpu/soft/soft.h"

namespace {

constexpr i32 TABLE_WIDTH = 1024;
constexpr i32 TRIANGLES = GL_TEXTURED_VERTICES / 3;
// Rounded up, so a partly filled last row still counts: 1025 triangles would need two rows.
constexpr i32 INDEX_ROWS = (TRIANGLES + TABLE_WIDTH - 1) / TABLE_WIDTH;
// Texture units of the two tables in the textured program.
constexpr i32 UNIT_ROWS = 4, UNIT_INDEX = 5;

struct exact_state {
  u32 rows_texture, index_texture;
  std::vector<i32> rows;     // RGBA integer texels
  std::vector<float> index;  // header texel of each triangle, -1 for the plain path
  i32 used;                  // texels of the row table in use
  i32 row_count;
  i32 exact_triangles;
  i32 loc_exact, loc_rows, loc_index;
  u32 program;  // the program the locations belong to
};
exact_state s{};

void put(i32 texel, i32 a, i32 b, i32 c, i32 d) {
  i32* p = &s.rows[static_cast<size_t>(texel) * 4];
  p[0] = a, p[1] = b, p[2] = c, p[3] = d;
}

// Locations are looked up again only when the program id changes; the release sets the remembered
// id to 0 to force a new lookup.
void locate_uniforms() {
  const u32 p = gl_rs.prog_textured.id;
  if (s.program == p) return;
  s.program = p;
  s.loc_exact = glGetUniformLocation(p, "u_exact");
  s.loc_rows = glGetUniformLocation(p, "u_exact_rows");
  s.loc_index = glGetUniformLocation(p, "u_exact_index");
}

void upload(u32 texture, i32 unit, const void* texels, i32 count, u32 format, u32 type) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  if (count > 0) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Whole table rows are sent: 1025 texels upload as 2 x 1024. Reading past count stays inside
    // the vectors because both are sized in whole rows.
    const i32 rows = (count + TABLE_WIDTH - 1) / TABLE_WIDTH;
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, TABLE_WIDTH, rows, format, type, texels);
  }
}

}  // namespace

bool gl_exact_raster_available() {
  return s.rows_texture != 0 && gl_rs.gl_active && gl_rs.hr_scale == 1 &&
         gl_rs.effective_scale == 1 && !gl_rs.windowed && !gl_wide.active;
}

void gl_exact_raster_skip(i32 index) {
  if (index >= 0 && index < TRIANGLES && !s.index.empty()) s.index[index] = -1.0f;
}

namespace {

// A rectangle's half: its rows clipped to the drawing area, and the
// rectangle and its texel extents for the fragment stage.
bool add_rect_half(i32 index, const gl_exact_triangle& t) {
  constexpr i32 need = 4;
  if (s.used + need > GL_EXACT_TABLE_TEXELS) return false;
  const i32 x = t.x[0], y = t.y[0], w = t.rect_w, h = t.rect_h;
  // Both halves use the same split, so no row is drawn twice or left out: with h = 5 the upper
  // half gets 3 rows and the lower 2.
  const i32 split = y + (h + 1) / 2;
  i32 y0 = t.rect == GL_EXACT_RECT_UPPER ? y : split;
  i32 y1 = t.rect == GL_EXACT_RECT_UPPER ? split : y + h;
  y0 = std::max(y0, std::max(gl_rs.draw_area_top, 0));
  y1 = std::min(y1, std::min(gl_rs.draw_area_bottom + 1, 512));
  i32 x0 = std::max(x, std::max(gl_rs.draw_area_left, 0));
  i32 x1 = std::min(x + w, std::min(gl_rs.draw_area_right + 1, 1024));
  // A half clipped away entirely still gets a header with an empty box, so it does not fall back
  // to the plain path.
  if (y1 <= y0 || x1 <= x0) x0 = x1 = y0 = y1 = 0;
  const i32 h0 = s.used;
  // Each 8-bit channel drops to 5 bits: 128 becomes 16, so 128, 128, 128 packs to 16 + 512 + 16384
  // = 16912.
  const i32 mods = (t.mod_r >> 3) | ((t.mod_g >> 3) << 5) | ((t.mod_b >> 3) << 10);
  put(h0, x0, y0, x1, y1);
  put(h0 + 1, y0, y1 - y0, t.mode | GL_EXACT_RECT_BIT, mods);
  put(h0 + 2, x, y, w, h);
  put(h0 + 3, t.u[0], t.v[0], t.u[1], t.v[1]);
  s.used += need;
  s.row_count += y1 - y0;
  // The largest header index is below 196608, which a float holds exactly.
  s.index[index] = static_cast<float>(h0);
  ++s.exact_triangles;
  return true;
}

}  // namespace

// True also covers triangles that were not stored (no table, index out of range, too many rows),
// since flushing the batch would not help them. False leaves the tables unchanged.
bool gl_exact_raster_add(i32 index, const gl_exact_triangle& t) {
  if (s.rows_texture == 0 || index < 0 || index >= TRIANGLES) return true;
  if (t.rect != GL_EXACT_NOT_RECT) return add_rect_half(index, t);
  float attr[3][SOFT_SPAN_ATTRS] = {};
  for (int i = 0; i < 3; ++i) {
    attr[i][0] = static_cast<float>(t.u[i]);
    attr[i][1] = static_cast<float>(t.v[i]);
  }
  const bool shaded = t.mode == GL_EXACT_SHADED;
  const i32 y_lo = std::max(gl_rs.draw_area_top, 0), y_hi = std::min(gl_rs.draw_area_bottom, 511);
  static soft_span_row rows[512];
  const i32 n = soft_tri_span_rows(t.x, t.y, attr, 2, shaded ? t.colour : nullptr, y_lo, y_hi, rows, 512);
  if (n > 512) {  // rows beyond the VRAM height cannot be drawn; keep the plain path
    gl_exact_raster_skip(index);
    return true;
  }
  const i32 stride = shaded ? GL_EXACT_SHADED_ROW_TEXELS : GL_EXACT_ROW_TEXELS;
  // 100 shaded rows need 2 + 4 * 100 = 402 texels. The room is checked before the first write.
  const i32 need = 2 + stride * n;
  if (s.used + need > GL_EXACT_TABLE_TEXELS) return false;
  const i32 h = s.used;
  // Crossed start values: with no rows they stay crossed and end as an empty box.
  i32 x0 = 1 << 20, x1 = -(1 << 20);
  for (i32 k = 0; k < n; ++k) {
    x0 = std::min(x0, rows[k].xl);
    x1 = std::max(x1, rows[k].xr);
  }
  // Only the box is clipped sideways. The rows keep their own xl, because the base values of u, v
  // and shade belong to that pixel.
  x0 = std::max(x0, std::max(gl_rs.draw_area_left, 0));
  x1 = std::min(x1, std::min(gl_rs.draw_area_right + 1, 1024));
  const i32 y_first = n > 0 ? rows[0].y : 0;
  if (n == 0 || x1 <= x0) x0 = x1 = 0;
  const i32 mods = (t.mod_r >> 3) | ((t.mod_g >> 3) << 5) | ((t.mod_b >> 3) << 10);
  put(h, x0, y_first, x1, y_first + n);
  put(h + 1, y_first, n, t.mode, mods);
  for (i32 k = 0; k < n; ++k) {
    const soft_span_row& r = rows[k];
    const i32 b = h + 2 + stride * k;
    put(b, r.xl, r.xr, r.base[0], r.step[0]);
    put(b + 1, r.base[1], r.step[1], 0, 0);
    if (shaded) {
      put(b + 2, r.shade[0].start, r.shade[1].start, r.shade[2].start, 0);
      put(b + 3, r.shade[0].step, r.shade[1].step, r.shade[2].step, 0);
    }
  }
  s.used += need;
  s.row_count += n;
  s.index[index] = static_cast<float>(h);
  ++s.exact_triangles;
  return true;
}

void gl_exact_raster_bind(i32 triangles) {
  if (s.rows_texture == 0 || gl_rs.prog_textured.id == 0) return;
  locate_uniforms();
  if (s.loc_exact < 0) return;
  const bool on = s.exact_triangles > 0;
  glUseProgram(gl_rs.prog_textured.id);
  // The units are set even when the walk is off, since GL refuses a draw in which samplers of
  // different types share a unit.
  glUniform1i(s.loc_rows, UNIT_ROWS);
  glUniform1i(s.loc_index, UNIT_INDEX);
  glUniform1i(s.loc_exact, on ? 1 : 0);
  if (on) {
    upload(s.rows_texture, UNIT_ROWS, s.rows.data(), s.used, GL_RGBA_INTEGER, GL_INT);
    upload(s.index_texture, UNIT_INDEX, s.index.data(), std::min(triangles, TRIANGLES), GL_RED, GL_FLOAT);
  } else {
    glActiveTexture(GL_TEXTURE0 + UNIT_ROWS);
    glBindTexture(GL_TEXTURE_2D, s.rows_texture);
    glActiveTexture(GL_TEXTURE0 + UNIT_INDEX);
    glBindTexture(GL_TEXTURE_2D, s.index_texture);
  }
  glActiveTexture(GL_TEXTURE0);
}

void gl_exact_raster_done() {
  // The location is valid only for the program it was queried from, so a changed program is left
  // alone.
  if (s.rows_texture != 0 && s.loc_exact >= 0 && s.program == gl_rs.prog_textured.id) {
    glUseProgram(gl_rs.prog_textured.id);
    glUniform1i(s.loc_exact, 0);
  }
  std::fill(s.index.begin(), s.index.end(), -1.0f);
  s.used = s.row_count = s.exact_triangles = 0;
}

bool gl_exact_raster_create() {
  gl_exact_raster_release();
  s.rows.assign(static_cast<size_t>(GL_EXACT_TABLE_TEXELS) * 4, 0);
  s.index.assign(static_cast<size_t>(INDEX_ROWS) * TABLE_WIDTH, -1.0f);
  s.rows_texture = gl_create_texture(GL_RGBA32I, TABLE_WIDTH, GL_EXACT_TABLE_TEXELS / TABLE_WIDTH,
                                     GL_RGBA_INTEGER, GL_INT);
  s.index_texture = gl_create_texture(GL_R32F, TABLE_WIDTH, INDEX_ROWS, GL_RED, GL_FLOAT);
  glBindTexture(GL_TEXTURE_2D, 0);
  // Both textures or neither: the other functions test only rows_texture.
  if (s.rows_texture == 0 || s.index_texture == 0) {
    gl_exact_raster_release();
    return false;
  }
  return true;
}

void gl_exact_raster_release() {
  for (u32* t : {&s.rows_texture, &s.index_texture}) {
    if (*t != 0) glDeleteTextures(1, t);
    *t = 0;
  }
  s.rows.clear();
  s.index.clear();
  s.used = s.row_count = s.exact_triangles = 0;
  s.program = 0;
  s.loc_exact = s.loc_rows = s.loc_index = -1;
}
