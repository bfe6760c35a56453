// The rules of the textured triangle path: the texel box a triangle may
// sample (with the vertex adjustment of a decreasing gradient), the filter
// value, the blend key with its draw-alone bit, the textured batch's state
// key with the eight flush reasons, the PGXP depth threshold, seam width
// and vertex depth code, the replacement-image cache of at most 128 MiB
// with least-recently-used eviction, and the projected-oversize clip that
// fans a homogeneous polygon into textured triangles. Context thread.
#pragma once

#include "core/types.h"
#include "gpu/gpu_oversize.h"

// ---- texel limits ----
// The inclusive texel box {u min, v min, u max, v max} within the page.
struct uv_limits {
  i32 u_min, v_min, u_max, v_max;
};
// The box of a triangle without limits of its own. Perspective: the plain
// range. Otherwise the gradient along an axis-aligned edge lowers the top
// (s > 0) or raises the bottom (s < 0) by one, and s < 0 adds 1 to the
// coordinates of u (or v) in place. A range crossing a 256 boundary
// becomes 0..255, else both ends are taken & 255.
uv_limits textured_uv_limits(const i32 x[3], const i32 y[3], i32 u[3], i32 v[3], bool perspective);

// ---- batch state ----
// What the textured path reads of the renderer's settings: a texture bank
// is selected (and whether it keeps reading the live CLUT), and texture LOD
// is on.
bool textured_bank_active();
bool textured_bank_live_clut();
// The selected bank's texture (0 none): the textured program samples it in
// place of VRAM, and its palette too unless the bank keeps the live CLUT.
u32 textured_bank_texture();
bool textured_lod_on();

// The filter value a vertex carries: 0 with a texture bank; else the
// filter mode (2 read as 0 for a 2D triangle), + 16 for a triangle that is
// not 2D while texture LOD is on.
i32 textured_filter_value(bool bank_active, i32 filter_mode, bool is_2d, bool texture_lod);

// Blend key (-1 opaque; the mode with check-mask or mode 2; else 4) and
// whether the triangle must be drawn alone: always, unless a bank is active,
// check-mask is off, the guest slot lookup holds and the mode is 0, 1 or 3.
struct gl_blend_key {
  i32 key;
  u8 draw_alone;
};
gl_blend_key gl_blend_key_pack(i32 semi, bool check_mask, bool slot_lookup, bool bank_active);

// The textured batch's state key, taken from its first triangle.
struct textured_state_key {
  u8 bank, live_clut;
  u32 replacement;  // replacement texture (0 none)
  i32 blend_key = -2;  // before any triangle
  u8 set_mask;
  i32 filter;
  i32 wide_class;
  u32 texture_window;
  u8 pgxp_depth;
  u8 bloom_3d;      // sub-pixel positions and depth, while the post chain is needed
  u32 bank_texture; // which bank (0 none): two banks never share a draw
};
// The flush reasons of the textured batch.
enum : i32 {
  TEXTURED_REASON_SOURCE = 0,
  TEXTURED_REASON_BLEND = 1,
  TEXTURED_REASON_SET_MASK = 2,
  TEXTURED_REASON_FILTER = 3,
  TEXTURED_REASON_WIDE = 4,
  TEXTURED_REASON_WINDOW = 5,
  TEXTURED_REASON_FULL = 6,
  TEXTURED_REASON_DEPTH = 7,
  TEXTURED_REASONS = 8,
};
// The first difference between the batch's key and a triangle's (the
// triangle's draw-alone bit and another bank count as a source
// difference), or -1 when the
// triangle joins the batch. The filter is compared only with check-mask on;
// the texture window not while window batching is on and check-mask off;
// the 3D-bloom flag only while the post chain is needed.
i32 textured_key_reason(const textured_state_key& batch, const textured_state_key& tri,
                        bool draw_alone, bool check_mask, bool window_batching, bool post_chain);
// A batch of this many vertices takes no more triangles (reason 6).
constexpr i32 TEXTURED_BATCH_FULL = 8188;
// Flush sites of the textured path.
enum : u32 {
  TEXTURED_SITE_EVICT = 3548,
  TEXTURED_SITE_BEFORE = 4835,
  TEXTURED_SITE_KEY = 4868,
  TEXTURED_SITE_FULL = 4870,
  TEXTURED_SITE_ALONE = 4929,
};
// The reason counters that the batch diagnostics read.
extern u64 textured_flush_reasons[TEXTURED_REASONS];

// ---- PGXP depth and seams ----
// PSX_PGXP_DEPTH_NEAR (atof, read once; 1024 when unset or empty).
float pgxp_depth_near_threshold();
// 1 when the smallest valid depth (NaN skipped) is at least the threshold.
bool pgxp_depth_far_enough(const float z[3], float threshold);
// The seam growth width for the mode at the internal scale (mode 1:
// PSX_PGXP_SEAM_PX, read once, 1 when unset or empty, negative 0, divided
// by the scale; mode 2: 0.5; both only from scale 2).
float pgxp_seam_width(i32 mode, i32 scale);
// The alpha a vertex carries: -(z + 65536 cp) for z > 0 and z + add > 0, else
// the given alpha.
float pgxp_vertex_alpha(float z, bool cp, float alpha);

// ---- replacement-image cache ----
constexpr u64 HD_GL_CACHE_LIMIT = 134217728;  // 128 MiB
constexpr i32 HD_GL_CACHE_ENTRIES = 256;
struct hd_gl_cache_entry {
  u64 source, key;
  u64 last_use;
  u32 texture;  // 0 = free entry
  u64 bytes;
  u32 width, height;
};
struct hd_gl_texture_cache {
  hd_gl_cache_entry entries[HD_GL_CACHE_ENTRIES];
  u64 use_counter;
  u64 total_bytes;  // never above HD_GL_CACHE_LIMIT
};
// A replacement image as the lookup gives it.
struct hd_gl_image {
  const u8* pixels;  // RGBA bytes
  u32 width, height;
  u32 native_w, native_h;
  u32 stride;        // bytes per row
};
// What the cache needs of the renderer (null members do nothing; a null
// upload gives no texture).
struct hd_gl_cache_ops {
  u32 (*upload)(const hd_gl_image* image);  // a texture, 0 on failure
  void (*release)(u32 texture);
  void (*before_evict)();        // flush what may still sample the texture
  void (*count_hit)();
  void (*count_fill)(i32 evicted);  // 0 a fill, 1 an eviction
};
// The texture of (source, key): a hit, or the image uploaded after
// evicting the least recently used entries until it fits; 0 when the image
// is unusable (no pixels, a zero size, stride not width x 4, wider or
// higher than max_dim, more than 128 MiB) or the upload failed.
u32 hd_gl_cache_acquire(hd_gl_texture_cache* cache, u64 source, u64 key, const hd_gl_image* image,
                        u32 max_dim, const hd_gl_cache_ops* ops);
// Releases every texture and empties the cache.
void hd_gl_cache_clear(hd_gl_texture_cache* cache, const hd_gl_cache_ops* ops);

// ---- projected oversize ----
// The polygon's record is the GPU's (gpu/gpu_oversize.h).

// Where the polygon may reach: the drawing area (inclusive) and the
// native-wide geometry (wide rectangle x, wide x offset, display origin x,
// wide width).
struct oversize_area {
  i32 draw_left, draw_top, draw_right, draw_bottom;
  i32 wide_x, wide_x_offset, display_x, wide_width;
};
// The clip bounds L, R, T, B.
void projected_oversize_bounds(const oversize_area& a, double* left, double* right, double* top,
                               double* bottom);
// Clips the polygon against w >= 1 and the four bounds (in that order);
// returns the vertices left (at most 8) in out.
i32 projected_oversize_clip(const oversize_vertex* in, i32 n, double left, double right,
                            double top, double bottom, oversize_vertex out[8]);

// One triangle for the textured path, with its per-vertex extras.
struct textured_triangle {
  i32 x[3], y[3], u[3], v[3];
  float colour[3][3];
  u32 texpage, clut_x, clut_y;
  i32 raw, semi;
  bool subpixel;
  float sx[3], sy[3];
  bool perspective;
  float q[3];
  bool projected;
  float pu[3], pv[3];
  bool has_limits;
  uv_limits limits;
};
// Clips the record's polygon and fans it from its first vertex into
// triangles handed to emit; returns how many were drawn.
i32 projected_oversize_fan(const projected_oversize_record& rec, const oversize_area& area,
                           void (*emit)(const textured_triangle& tri, void* user), void* user);

// ---- the renderer's replacement cache ----
// The cache the textured path uses, its OpenGL operations (upload as RGBA8
// on texture unit 2, nearest and clamped; eviction first flushes both
// batches under site 3548 and the window updates) and its clearing
// (closing the HD texture set, renderer shutdown).
extern hd_gl_texture_cache gl_hd_cache;
const hd_gl_cache_ops* gl_hd_cache_ops();
void clear_hd_texture_cache();
