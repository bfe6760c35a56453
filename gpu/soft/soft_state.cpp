// Software rasteriser state operations, raster targets and pixel rules.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "diag/gpu_diag_services.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft_pixel.h"
#include "gpu/gpu_geometry_port.h"
#include "gpu/gpu_internal.h"

// The setters below write this one shared state, and the samplers, target builders and draw
// routines read it. Until something sets it, drawing covers the full 1024 by 512 area at scale 1,
// and the filter's bounds of 0 to 255 let every texel coordinate through.
soft_raster_state soft_state = [] {
  soft_raster_state s{};
  s.area_right = 1023;
  s.area_bottom = 511;
  s.mod_r = s.mod_g = s.mod_b = 16;
  s.scale = 1;
  s.scaled_width = 1024;
  s.scaled_height = 512;
  s.uv_max_u = s.uv_max_v = 255;
  for (i32& o : s.wide_buf_origin) o = -1;
  s.vector256 = soft_host_has_vector256();
  return s;
}();

// Resets only the drawing rules. The scale, shadow, wide buffer, plain mode and vector choice keep
// their values.
void soft_init(vram_image* image) {
  soft_raster_state& s = soft_state;
  s.image = image;
  s.area_left = s.area_top = 0;
  s.area_right = 1023;
  s.area_bottom = 511;
  s.semi = s.blend_mode = 0;
  s.set_mask = s.check_mask = 0;
  s.win_mask_x = s.win_mask_y = s.win_off_x = s.win_off_y = 0;
  s.raw = 0;
  s.filter_requested = s.filter = 0;
  s.mod_r = s.mod_g = s.mod_b = 16;
}

// The shadow and wide buffers are sized by the scale, so both are freed before it changes. A new
// shadow starts zeroed and is not filled from the image. Scale 1 has no shadow, and
// soft_target_scaled takes the null pointer as its sign to skip that pass.
void soft_set_scale(i32 n) {
  soft_raster_state& s = soft_state;
  std::free(s.shadow);
  s.shadow = nullptr;
  soft_wide_free_all();
  s.scale = n < 2 ? 1 : (n > 4 ? 4 : n);
  s.scaled_width = 1024;
  s.scaled_height = 512;
  if (n >= 2) {
    size_t count = (size_t)1024 * s.scale * 512 * s.scale;
    s.shadow = (u16*)std::calloc(count, sizeof(u16));
    if (s.shadow) {
      s.scaled_width = 1024 * s.scale;
      s.scaled_height = 512 * s.scale;
    } else {
      // When the allocation fails, drawing falls back to 1x; the scaled sizes already hold their
      // 1x values.
      s.scale = 1;
    }
  }
}

i32 soft_get_scale() { return soft_state.scale; }

// Returns the request, not the effective setting: in plain mode the filter stays off, but the
// request is kept for soft_set_plain_mode to restore.
i32 soft_set_texture_filter(i32 mode) {
  soft_state.filter_requested = mode != 0;
  soft_state.filter = soft_state.filter_requested && !soft_state.plain;
  return soft_state.filter_requested;
}

i32 soft_get_texture_filter() { return soft_state.filter; }

void soft_set_blend_mode(i32 semi, i32 mode) {
  soft_state.semi = semi;
  soft_state.blend_mode = mode & 3;
}

void soft_set_mask_bits(i32 set, i32 check) {
  soft_state.set_mask = set;
  soft_state.check_mask = check;
}

// Unpacks four five-bit fields, lowest first; 0x8421 puts 1 in each.
void soft_set_texture_window(u32 raw) {
  soft_state.win_mask_x = raw & 31;
  soft_state.win_mask_y = (raw >> 5) & 31;
  soft_state.win_off_x = (raw >> 10) & 31;
  soft_state.win_off_y = (raw >> 15) & 31;
}

// Keeps the top five bits of each channel, so 128 becomes 16, the initial value, and 255 becomes
// 31.
void soft_set_texture_modulation(i32 r, i32 g, i32 b, i32 raw) {
  soft_state.mod_r = (u8)((r & 255) >> 3);
  soft_state.mod_g = (u8)((g & 255) >> 3);
  soft_state.mod_b = (u8)((b & 255) >> 3);
  soft_state.raw = raw;
}

void soft_set_vertex_subpixel(i32 enable, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
  soft_raster_state& s = soft_state;
  s.subpixel_once = enable != 0 && !s.plain;
  s.sub_x[0] = x0, s.sub_x[1] = x1, s.sub_x[2] = x2;
  s.sub_y[0] = y0, s.sub_y[1] = y1, s.sub_y[2] = y2;
}

// All three values must be above zero or the flag stays clear. The counter ignores plain mode, so
// it also counts calls whose flag was suppressed.
void soft_set_vertex_w(i32 enable, float w0, float w1, float w2) {
  soft_raster_state& s = soft_state;
  bool positive = w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
  s.w_once = enable != 0 && !s.plain && positive;
  s.w[0] = w0, s.w[1] = w1, s.w[2] = w2;
  if (enable != 0 && positive) s.w_activations++;
}

u32 soft_vertex_w_activations() { return soft_state.w_activations; }

static i32 clamp_i(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The edges are inclusive pixel positions, each clamped to the image on its own.
void soft_set_draw_area(i32 left, i32 top, i32 right, i32 bottom) {
  soft_state.area_left = clamp_i(left, 0, 1023);
  soft_state.area_top = clamp_i(top, 0, 511);
  soft_state.area_right = clamp_i(right, 0, 1023);
  soft_state.area_bottom = clamp_i(bottom, 0, 511);
}

void soft_get_draw_area(i32* left, i32* top, i32* right, i32* bottom) {
  if (left) *left = soft_state.area_left;
  if (top) *top = soft_state.area_top;
  if (right) *right = soft_state.area_right;
  if (bottom) *bottom = soft_state.area_bottom;
}

void soft_set_draw_offset(i32, i32) {}

void soft_bind_vram(vram_image* image) { soft_state.image = image; }

i32 soft_set_plain_mode(i32 flag) {
  soft_raster_state& s = soft_state;
  s.plain = flag != 0;
  s.filter = s.plain ? 0 : s.filter_requested;
  // These flags are dropped for good: leaving plain mode brings back the filter but not them.
  if (s.plain) s.subpixel_once = s.w_once = 0;
  return s.filter;
}

i32 soft_set_vector256(i32 on) {
  soft_state.vector256 = on && soft_host_has_vector256();
  return soft_state.vector256;
}

// ---- pixel rules ----

u16 soft_blend(u16 back, u16 front, i32 mode) { return soft_blend_inline(back, front, mode & 3); }

u16 soft_fetch_texel(i32 u, i32 v, i32 texpage, i32 clut_x, i32 clut_y) {
  return soft_fetch_inline(u & 255, v & 255, texpage, clut_x, clut_y);
}

// Half a target pixel in texel units, less 1/64. At scale 1 this is 0.484375, or 124 of 256, just
// left of the texel's centre at 128.
float soft_filter_offset(i32 scale) {
  if (scale <= 0) scale = 1;
  return 0.5f / (float)scale - 1.0f / 64.0f;
}

u16 soft_sample_filtered(float u, float v, i32 texpage, i32 clut_x, i32 clut_y) {
  const soft_raster_state& s = soft_state;
  float fu = std::floor(u), fv = std::floor(v);
  i32 iu = (i32)fu & 255, iv = (i32)fv & 255;
  i32 au = (i32)((u - fu) * 256.0f), av = (i32)((v - fv) * 256.0f);
  bool window = (s.win_mask_x | s.win_mask_y) != 0;
  // With a window mask set the bounds are ignored and neighbours simply wrap at 256.
  i32 bu = window ? iu : clamp_i(iu, s.uv_min_u, s.uv_max_u);
  i32 bv = window ? iv : clamp_i(iv, s.uv_min_v, s.uv_max_v);
  u16 base = soft_fetch_inline(bu, bv, texpage, clut_x, clut_y);
  // A zero texel is transparent. Leaving here also keeps the divisions below valid, since the base
  // texel's weight is at least 128 * 128.
  if (base == 0) return 0;
  // The neighbour is taken on the side of the texel centre where the sample lies.
  i32 nu = (au < 128 ? iu - 1 : iu + 1) & 255;
  i32 nv = (av < 128 ? iv - 1 : iv + 1) & 255;
  if (!window) {
    nu = clamp_i(nu, s.uv_min_u, s.uv_max_u);
    nv = clamp_i(nv, s.uv_min_v, s.uv_max_v);
  }
  u16 t[4] = {base, soft_fetch_inline(nu, bv, texpage, clut_x, clut_y),
              soft_fetch_inline(bu, nv, texpage, clut_x, clut_y),
              soft_fetch_inline(nu, nv, texpage, clut_x, clut_y)};
  i32 gu = std::abs(au - 128), gv = std::abs(av - 128);
  // The weights sum to 65536 before transparent texels are removed. With au = 192 and av = 128,
  // the base gets 192 * 256 = 49152 and the side neighbour 64 * 256 = 16384, a quarter.
  i64 wt[4] = {(i64)(256 - gu) * (256 - gv), (i64)(256 - gv) * gu, (i64)(256 - gu) * gv,
               (i64)gu * gv};
  i64 total = 0, r = 0, g = 0, b = 0, masked = 0;
  for (int i = 0; i < 4; i++) {
    if (t[i] == 0) wt[i] = 0;
    total += wt[i];
    r += wt[i] * (t[i] & 31);
    g += wt[i] * ((t[i] >> 5) & 31);
    b += wt[i] * ((t[i] >> 10) & 31);
    if (t[i] & 0x8000) masked += wt[i];
  }
  u16 out = (u16)((r / total) | ((g / total) << 5) | ((b / total) << 10));
  // Bit 15 is not averaged: it is set when texels carrying it hold at least half the weight.
  if (2 * masked >= total) out |= 0x8000;
  return out;
}

void soft_plot_flat(const soft_raster_target* t, i32 x, i32 y, u16 c) {
  if (soft_inside(t, x, y)) soft_put_flat(t, x, y, c);
}

void soft_plot_texel(const soft_raster_target* t, i32 x, i32 y, u16 texel, i32 mr, i32 mg,
                     i32 mb, i32 raw) {
  if (soft_inside(t, x, y)) soft_put_texel(t, x, y, texel, mr, mg, mb, raw);
}

// The bounds stay in the shared state until replaced, so they must be set before a primitive is
// sampled. w_once is read here and must already be settled.
void soft_tri_uv_bounds(const i32 x[3], const i32 y[3], const i32 u[3], const i32 v[3]) {
  i32 box[4];
  renderer_triangle_uv_box(x, y, u, v, soft_state.w_once, box);
  soft_state.uv_min_u = box[0];
  soft_state.uv_min_v = box[1];
  soft_state.uv_max_u = box[2];
  soft_state.uv_max_v = box[3];
}

void soft_rect_uv_bounds(i32 u0, i32 v0, i32 u1, i32 v1) {
  i32 box[4];
  renderer_rect_uv_box(u0, v0, u1, v1, box);
  soft_state.uv_min_u = box[0];
  soft_state.uv_min_v = box[1];
  soft_state.uv_max_u = box[2];
  soft_state.uv_max_v = box[3];
}

// ---- targets ----

soft_raster_target soft_target_1x() {
  // The target borrows the image's pixels, so an image must be bound first.
  const soft_raster_state& s = soft_state;
  return {&s.image->px[0][0], 1024, 512, 1, s.area_left, s.area_top, s.area_right,
          s.area_bottom, 1};
}

// Edges are inclusive, hence the added k - 1: a right edge of 319 at scale 2 becomes 639, covering
// both columns of the last pixel. On false, t is left unwritten.
bool soft_target_scaled(soft_raster_target* t) {
  const soft_raster_state& s = soft_state;
  if (!s.shadow) return false;
  i32 k = s.scale;
  *t = {s.shadow, 1024 * k, 512 * k, k, k * s.area_left, k * s.area_top,
        k * s.area_right + k - 1, k * s.area_bottom + k - 1, 0};
  return true;
}

// Rows follow the drawing area, but columns are limited by the wide buffer's own clips.
bool soft_target_wide(soft_raster_target* t) {
  const soft_raster_state& s = soft_state;
  if (!s.wide_bound || s.wide_width <= 0) return false;
  i32 k = s.scale;
  *t = {s.wide_bound, k * s.wide_width, 512 * k, k, k * s.wide_left_clip, k * s.area_top,
        k * (s.wide_width - s.wide_right_clip) - 1, k * s.area_bottom + k - 1, 0};
  return true;
}

bool soft_backdrop_stretch_applies() {
  const soft_raster_state& s = soft_state;
  // The last test keeps the inner width positive, which soft_backdrop_stretch_x relies on when it
  // divides by it.
  return ws_backdrop_stretch_on != 0 && s.wide_width > 0 && gpu_geometry.ws_primitive_is_hud() != 0 &&
         2 * s.wide_margin < s.wide_width;
}

// Scales x about the centre of the inner width. With width 400, margin 40, origin 0 and no
// percentage set, the factor is 1.25, so 0 maps to -40 and 320 to 360; adding the margin gives 0
// and 400, the full width.
i32 soft_backdrop_stretch_x(i32 x) {
  const soft_raster_state& s = soft_state;
  float inner = (float)(s.wide_width - 2 * s.wide_margin);
  float centre = (float)s.wide_origin + inner * 0.5f;
  float factor = ws_backdrop_stretch_pct >= 1 ? (float)ws_backdrop_stretch_pct / 100.0f
                                              : (float)s.wide_width / inner;
  float r = ((float)x - centre) * factor + centre;
  // The cast truncates toward zero, so the half is added away from zero to round negative
  // positions like positive ones.
  r += r >= 0.0f ? 0.5f : -0.5f;
  return (i32)r;
}
