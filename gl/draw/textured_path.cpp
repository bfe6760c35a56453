// The textured path's rules as functions over their inputs, so that the
// renderer's queue and the oversize clip share one statement of each.
#include "gl/draw/textured_path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "gl/draw/gl_pgxp_depth.h"
#include "gl/gl_setting_commands.h"
#include "gl/draw/gl_texture_banks.h"
#include "platform/env_switches.h"

u64 textured_flush_reasons[TEXTURED_REASONS];

// ---- texel limits ----

static void finish_axis(i32* lo, i32* hi) {
  // The XOR exceeds 255 when the ends lie in different 256-texel pages: 250 and 260 give 510, so
  // the whole page is allowed. 256 and 300 share a page and become 0..44.
  if ((*lo ^ *hi) > 255) {
    *lo = 0;
    *hi = 255;
  } else {
    *lo &= 255;
    *hi &= 255;
  }
}

uv_limits textured_uv_limits(const i32 x[3], const i32 y[3], i32 u[3], i32 v[3],
                             bool perspective) {
  i32* axes[2] = {u, v};
  i32 lo[2], hi[2];
  const i64 area = static_cast<i64>(x[1] - x[0]) * (y[2] - y[0]) -
                   static_cast<i64>(y[1] - y[0]) * (x[2] - x[0]);
  for (int a = 0; a < 2; ++a) {
    i32* c = axes[a];
    lo[a] = std::min({c[0], c[1], c[2]});
    hi[a] = std::max({c[0], c[1], c[2]});
    if (perspective || area == 0) continue;
    // gx and gy are the coordinate's x and y gradients multiplied by the triangle's area term,
    // which avoids a division. The products are 64-bit so that large coordinates do not overflow.
    const i64 gx = static_cast<i64>(c[0]) * (y[1] - y[2]) + static_cast<i64>(c[1]) * (y[2] - y[0]) +
                   static_cast<i64>(c[2]) * (y[0] - y[1]);
    const i64 gy = static_cast<i64>(c[0]) * (x[2] - x[1]) + static_cast<i64>(c[1]) * (x[0] - x[2]) +
                   static_cast<i64>(c[2]) * (x[1] - x[0]);
    // s is non-zero only when the coordinate changes along exactly one screen axis; a slanted or
    // constant mapping keeps the plain range. The gradients carry the sign of the area, so a
    // negative area flips s back to the true direction.
    i64 s = gx == 0 ? gy : (gy == 0 ? gx : 0);
    if (area < 0) s = -s;
    if (s > 0 && lo[a] < hi[a]) hi[a]--;
    if (s < 0 && lo[a] < hi[a]) lo[a]++;
    // With x 0,16,0, y 0,0,16 and u 16,0,16, gx is -256 and gy is 0, so s is negative: the box
    // 0..16 becomes 1..16 and u becomes 17,1,17. The mirrored u 0,16,0 gets the box 0..15 and
    // keeps its coordinates.
    if (s < 0)
      for (int i = 0; i < 3; ++i) c[i] += 1;
  }
  // Wrapping comes after the one-texel adjustment, because that can pull a range back into one
  // page: 128..256 lowered to 128..255 stays as it is instead of widening to 0..255.
  for (int a = 0; a < 2; ++a) finish_axis(&lo[a], &hi[a]);
  return uv_limits{lo[0], lo[1], hi[0], hi[1]};
}

// ---- batch state ----

bool textured_bank_active() { return gl_texture_banks.current != 0; }
bool textured_bank_live_clut() { return gl_texture_banks.live_clut != 0; }
u32 textured_bank_texture() { return gl_texture_banks.current; }
bool textured_lod_on() { return gl_texture_lod_get() != 0; }

i32 textured_filter_value(bool bank_active, i32 filter_mode, bool is_2d, bool texture_lod) {
  if (bank_active) return 0;
  i32 f = (filter_mode == 2 && is_2d) ? 0 : filter_mode;
  if (!is_2d && texture_lod) f += 16;
  return f;
}

gl_blend_key gl_blend_key_pack(i32 semi, bool check_mask, bool slot_lookup, bool bank_active) {
  if (semi < 0) return gl_blend_key{-1, 0};
  const i32 key = (check_mask || semi == 2) ? semi : 4;
  // Modes 0, 1 and 3 share one draw only through the guest slot lookup of
  // an active bank.
  const bool shared =
      bank_active && !check_mask && slot_lookup && (semi == 0 || semi == 1 || semi == 3);
  return gl_blend_key{key, static_cast<u8>(shared ? 0 : 1)};
}

i32 textured_key_reason(const textured_state_key& b, const textured_state_key& t, bool draw_alone,
                        bool check_mask, bool window_batching, bool post_chain) {
  // The order of the tests decides which reason is reported when several fields differ, so moving
  // one changes the flush counters, though not whether the batch is flushed.
  if (b.bank != t.bank || b.live_clut != t.live_clut || b.bank_texture != t.bank_texture ||
      b.replacement != t.replacement || draw_alone)
    return TEXTURED_REASON_SOURCE;
  if (b.blend_key != t.blend_key) return TEXTURED_REASON_BLEND;
  if (b.set_mask != t.set_mask) return TEXTURED_REASON_SET_MASK;
  if (check_mask && b.filter != t.filter) return TEXTURED_REASON_FILTER;
  if (b.wide_class != t.wide_class) return TEXTURED_REASON_WIDE;
  if (!(window_batching && !check_mask) && b.texture_window != t.texture_window)
    return TEXTURED_REASON_WINDOW;
  if (b.pgxp_depth != t.pgxp_depth || (post_chain && b.bloom_3d != t.bloom_3d))
    return TEXTURED_REASON_DEPTH;
  return -1;
}

// ---- PGXP depth and seams ----

static float env_float_once(const char* name, float fallback) {
  const char* v = env_switch_value(name);
  return (v == nullptr || v[0] == '\0') ? fallback : static_cast<float>(std::atof(v));
}

float pgxp_depth_near_threshold() {
  // The static is what makes the environment read happen once, at the first call; env_float_once
  // itself reads on each call. Text that is not a number gives 0 through atof, not the fallback.
  static const float value = env_float_once("PSX_PGXP_DEPTH_NEAR", 1024.0f);
  return value;
}

bool pgxp_depth_far_enough(const float z[3], float threshold) {
  bool any = false;
  float nearest = 0.0f;
  // Depths of NaN, 1500 and 1200 give a nearest of 1200, which passes a threshold of 1024. With
  // three NaNs there is no nearest depth and the result is false, whatever the threshold.
  for (int i = 0; i < 3; ++i) {
    if (std::isnan(z[i])) continue;
    nearest = any ? std::min(nearest, z[i]) : z[i];
    any = true;
  }
  return any && nearest >= threshold;
}

// The renderer reads PSX_PGXP_SEAM_PX once for both batches.
float pgxp_seam_width(i32 mode, i32 scale) { return gl_pgxp_seam_distance(mode, scale); }

float pgxp_vertex_alpha(float z, bool cp, float alpha) {
  const float add = cp ? 65536.0f : 0.0f;
  // The negative sign marks the value as a depth: z 2000 gives -2000, or -67536 with cp. A NaN,
  // zero or negative z fails the test and leaves alpha as given.
  return (z > 0.0f && z + add > 0.0f) ? -(z + add) : alpha;
}

// ---- replacement-image cache ----

static bool image_usable(const hd_gl_image* im, u32 max_dim) {
  if (im == nullptr || im->pixels == nullptr) return false;
  if (im->width == 0 || im->height == 0 || im->native_w == 0 || im->native_h == 0) return false;
  // The OpenGL upload sets the row length to 0 and so reads tightly packed rows; a padded image
  // would come out skewed. The 64-bit product keeps a huge width from wrapping into a match.
  if (static_cast<u64>(im->stride) != static_cast<u64>(im->width) * 4) return false;
  if (im->width > max_dim || im->height > max_dim) return false;
  return static_cast<u64>(im->stride) * im->height <= HD_GL_CACHE_LIMIT;
}

u32 hd_gl_cache_acquire(hd_gl_texture_cache* c, u64 source, u64 key, const hd_gl_image* image,
                        u32 max_dim, const hd_gl_cache_ops* ops) {
  // Hits are looked up before the image is examined, so a cached texture is returned even when
  // image is null or unusable.
  for (hd_gl_cache_entry& e : c->entries)
    if (e.texture != 0 && e.source == source && e.key == key) {
      e.last_use = ++c->use_counter;
      if (ops && ops->count_hit) ops->count_hit();
      return e.texture;
    }
  if (!image_usable(image, max_dim)) return 0;
  const u64 bytes = static_cast<u64>(image->stride) * image->height;
  hd_gl_cache_entry* slot = nullptr;
  for (hd_gl_cache_entry& e : c->entries)
    if (e.texture == 0) {
      slot = &e;
      break;
    }
  // Evicts until there is both a free entry and room for the bytes. This ends because image_usable
  // has already refused an image larger than the whole limit, so an empty cache can hold it.
  while (slot == nullptr || c->total_bytes + bytes > HD_GL_CACHE_LIMIT) {
    hd_gl_cache_entry* oldest = nullptr;
    for (hd_gl_cache_entry& e : c->entries)
      if (e.texture != 0 && (oldest == nullptr || e.last_use < oldest->last_use)) oldest = &e;
    if (oldest == nullptr) return 0;
    // Runs before the release because queued draws may still sample the texture. The entry's bytes
    // are likewise subtracted before it is reset, as the reset zeroes them.
    if (ops && ops->before_evict) ops->before_evict();
    if (ops && ops->release) ops->release(oldest->texture);
    if (ops && ops->count_fill) ops->count_fill(1);
    c->total_bytes -= oldest->bytes;
    *oldest = hd_gl_cache_entry{};
    slot = oldest;
  }
  const u32 texture = (ops && ops->upload) ? ops->upload(image) : 0;
  // A failed upload leaves the slot free and the total unchanged, but entries evicted to make room
  // stay evicted.
  if (texture == 0) return 0;
  *slot = hd_gl_cache_entry{source, key, ++c->use_counter, texture, bytes, image->width,
                            image->height};
  c->total_bytes += bytes;
  if (ops && ops->count_fill) ops->count_fill(0);
  if (ops && ops->count_hit) ops->count_hit();
  return texture;
}

void hd_gl_cache_clear(hd_gl_texture_cache* c, const hd_gl_cache_ops* ops) {
  for (hd_gl_cache_entry& e : c->entries) {
    if (e.texture != 0 && ops && ops->release) ops->release(e.texture);
    e = hd_gl_cache_entry{};
  }
  c->total_bytes = 0;
}

// ---- projected oversize ----

void projected_oversize_bounds(const oversize_area& a, double* left, double* right, double* top,
                               double* bottom) {
  // c shifts display x into the wide picture, which therefore spans -c to wide_width - c. With c
  // 53, a width of 426 and a drawing area of 0..319, left is -54 and right is 374, each one pixel
  // beyond the larger extent.
  const double c = static_cast<double>(a.wide_x) + a.wide_x_offset - a.display_x;
  *left = std::min(static_cast<double>(a.draw_left), -c) - 1.0;
  *right = std::max(static_cast<double>(a.draw_right) + 1.0, a.wide_width - c) + 1.0;
  *top = static_cast<double>(a.draw_top) - 1.0;
  *bottom = static_cast<double>(a.draw_bottom) + 1.0;
}

i32 projected_oversize_clip(const oversize_vertex* in, i32 n, double left, double right,
                            double top, double bottom, oversize_vertex out[8]) {
  // Three vertices and five planes leave at most eight.
  oversize_vertex a[8], b[8];
  n = std::min(n, 8);
  std::copy(in, in + n, a);
  // The planes are tested on undivided coordinates: x - left * w >= 0 means x / w >= left once w
  // is positive. Cutting at w >= 1 first ensures that, and keeps the later division away from
  // zero.
  for (int plane = 0; plane < 5 && n > 0; ++plane) {
    auto f = [&](const oversize_vertex& p) {
      switch (plane) {
        case 0: return p.w - 1.0;
        case 1: return p.x - left * p.w;
        case 2: return right * p.w - p.x;
        case 3: return p.y - top * p.w;
        default: return bottom * p.w - p.y;
      }
    };
    i32 m = 0;
    for (i32 i = 0; i < n && m < 8; ++i) {
      const oversize_vertex& p = a[i];
      const oversize_vertex& q = a[(i + 1) % n];
      const double fp = f(p), fq = f(q);
      // Both signs must be strict, so a vertex exactly on a plane is added once, as q, and not
      // again as a crossing. Distances of -1 and 3 give t 0.25, a quarter of the way from p to q.
      if ((fp < 0.0 && fq > 0.0) || (fp > 0.0 && fq < 0.0)) {
        const double t = fp / (fp - fq);
        b[m++] = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.w + (q.w - p.w) * t,
                  p.u + (q.u - p.u) * t, p.v + (q.v - p.v) * t, p.r + (q.r - p.r) * t,
                  p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t};
      }
      if (fq >= 0.0 && m < 8) b[m++] = q;
    }
    n = m;
    std::copy(b, b + n, a);
  }
  std::copy(a, a + n, out);
  return n;
}

i32 projected_oversize_fan(const projected_oversize_record& rec, const oversize_area& area,
                           void (*emit)(const textured_triangle& tri, void* user), void* user) {
  double left, right, top, bottom;
  projected_oversize_bounds(area, &left, &right, &top, &bottom);
  oversize_vertex poly[8];
  const i32 n = projected_oversize_clip(rec.v, 3, left, right, top, bottom, poly);
  if (n < 3) return 0;
  uv_limits lim{};
  // The box comes from the unclipped vertices, so all the fan's triangles share it and cuts do not
  // narrow it.
  for (int i = 0; i < 3; ++i) {
    const i32 u = static_cast<i32>(rec.v[i].u), v = static_cast<i32>(rec.v[i].v);
    lim.u_min = i ? std::min(lim.u_min, u) : u;
    lim.u_max = i ? std::max(lim.u_max, u) : u;
    lim.v_min = i ? std::min(lim.v_min, v) : v;
    lim.v_max = i ? std::max(lim.v_max, v) : v;
  }
  i32 drawn = 0;
  // Five vertices give the three triangles 0-1-2, 0-2-3 and 0-3-4, all with the polygon's winding.
  for (i32 k = 1; k + 1 < n; ++k) {
    const oversize_vertex* tv[3] = {&poly[0], &poly[k], &poly[k + 1]};
    textured_triangle t{};
    for (int i = 0; i < 3; ++i) {
      const oversize_vertex& p = *tv[i];
      const double sx = p.x / p.w, sy = p.y / p.w;
      // Floor rather than a plain cast, which rounds toward zero: -0.5 must become -1, not 0.
      t.x[i] = static_cast<i32>(std::floor(sx));
      t.y[i] = static_cast<i32>(std::floor(sy));
      t.u[i] = static_cast<i32>(p.u);
      t.v[i] = static_cast<i32>(p.v);
      t.colour[i][0] = static_cast<float>(p.r);
      t.colour[i][1] = static_cast<float>(p.g);
      t.colour[i][2] = static_cast<float>(p.b);
      t.sx[i] = static_cast<float>(sx);
      t.sy[i] = static_cast<float>(sy);
      t.q[i] = static_cast<float>(1.0 / p.w);
      t.pu[i] = static_cast<float>(p.u);
      t.pv[i] = static_cast<float>(p.v);
    }
    t.texpage = rec.texpage & 0xFFFF;
    t.clut_x = rec.clut_x & 0xFFFF;
    t.clut_y = rec.clut_y & 0xFFFF;
    t.raw = rec.raw;
    t.semi = rec.semi;
    t.subpixel = true;
    t.perspective = rec.perspective != 0;
    t.projected = true;
    t.has_limits = true;
    t.limits = lim;
    // The triangle is a local, so emit must copy what it keeps. Without a callback the triangles
    // are still counted.
    if (emit) emit(t, user);
    ++drawn;
  }
  return drawn;
}
