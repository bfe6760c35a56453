/*
 * Switches replacement textures on and off and swaps them in for single textured triangles. For a
 * triangle, the page, palette and texel limits are read from its first vertex and looked up in the
 * texture-pack session; the result goes through the GL cache, and the placement is written into
 * the three vertices. While the mode is off, triangles pass untouched.
 */
#include "gl/draw/gl_hd_textures.h"

#include <cmath>

#include "gl/draw/gl_batch.h"
#include "gl/gl_renderer.h"
#include "gl/gl_resources.h"
#include "gl/thread/gl_front_sync.h"
#include "gl/draw/textured_path.h"
#include "gpu/gpu.h"
#include "hdtex/hd_lookup.h"
#include "hdtex/hd_notify.h"
#include "hdtex/hd_session.h"

namespace {

int mode_on = 0;

// The renderer's CPU-side image is what the notifications and lookups read.
void point_at_renderer_vram() {
  const u16* image = gl_vram != nullptr ? &gl_vram->px[0][0] : nullptr;
  if (image != nullptr && image != hd_vram) hd_set_vram(image);
}

}  // namespace

void set_hd_texture_mode(int mode) {
  const int want = mode != 0 ? 1 : 0;
  // The sync comes before mode_on is read or changed.
  if (gl_render_thread_on != 0) gl_sync_named("set_hd_texture_mode");
  if (want == mode_on) return;
  // Triangles already queued are drawn under the old mode before it changes.
  if (gl_rs.gl_active) gl_flush_batches(0, 0);
  mode_on = want;
  if (want == 0 && gl_rs.gl_active) hd_reseed_after_load();
}

int gl_hd_texture_mode() { return mode_on; }

int gl_hd_texture_cache_find(u64 key, u64 generation, i32* width, i32* height) {
  // Key and generation must both match; entries without a texture are passed over.
  for (const hd_gl_cache_entry& e : gl_hd_cache.entries)
    if (e.texture != 0 && e.source == generation && e.key == key) {
      if (width != nullptr) *width = static_cast<i32>(e.width);
      if (height != nullptr) *height = static_cast<i32>(e.height);
      return 1;
    }
  return 0;
}

u32 gl_hd_replace_triangle(gl_textured_vertex* tri, i32 cls) {
  if (mode_on == 0 || !gl_rs.gl_active) return 0;
  point_at_renderer_vram();
  const gl_textured_vertex& t = tri[0];
  const u32 depth = static_cast<u32>(t.depth);
  // For tpage_x 640, tpage_y 256 and depth 1 this gives 10 | 16 | 128 = 154.
  const u32 texpage = (static_cast<u32>(t.tpage_x) / 64) | (t.tpage_y >= 256.0f ? 0x10u : 0u) |
                      (depth << 7);
  const i32 box[4] = {static_cast<i32>(t.limits[0]), static_cast<i32>(t.limits[1]),
                      static_cast<i32>(t.limits[2]), static_cast<i32>(t.limits[3])};
  hd_lookup_result r;
  if (hd_lookup_replacement(texpage, static_cast<u32>(t.clut_x), static_cast<u32>(t.clut_y), box,
                            static_cast<u32>(t.twin), cls >= 0 ? 1 : 0, &r) != 1) {
    hd_lookup_result_release(&r);
    return 0;
  }
  const hd_gl_image image{r.pixels, static_cast<u32>(r.width), static_cast<u32>(r.height),
                          static_cast<u32>(r.width), static_cast<u32>(r.height),
                          static_cast<u32>(r.stride)};
  const u32 texture = hd_gl_cache_acquire(&gl_hd_cache, r.generation, r.key,
                                          r.pixels != nullptr ? &image : nullptr,
                                          static_cast<u32>(gl_rs.gl_max_dim > 0 ? gl_rs.gl_max_dim : 16384),
                                          gl_hd_cache_ops());
  // The vertices change only when a texture was obtained, so a return of 0 leaves the triangle as
  // it was.
  if (texture != 0) {
    for (int i = 0; i < 3; ++i) {
      tri[i].hd_source[0] = static_cast<float>(r.origin_u);
      tri[i].hd_source[1] = static_cast<float>(r.origin_v);
      tri[i].hd_source[2] = static_cast<float>(r.size_u);
      tri[i].hd_source[3] = static_cast<float>(r.size_v);
      tri[i].hd_mode = static_cast<float>(r.kind);
    }
    hd_count_applied_draw();
  }
  // Released only after the cache call, because image points at r.pixels.
  hd_lookup_result_release(&r);
  return texture;
}
