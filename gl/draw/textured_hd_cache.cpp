// The OpenGL side of the replacement-image cache: textures made from the
// HD texture set's RGBA images, deleted when evicted or cleared.
#include "gl/gl_api.h"
#include "gl/draw/gl_batch_flush.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/gl_renderer.h"
#include "gl/gl_resources.h"
#include "gl/draw/textured_path.h"
#include "hdtex/hd_notify.h"

hd_gl_texture_cache gl_hd_cache;

namespace {

u32 upload(const hd_gl_image* im) {
  if (!gl_rs.gl_active) return 0;
  GLint row_length = 0;
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
  glActiveTexture(GL_TEXTURE2);
  const i32 w = static_cast<i32>(im->width), h = static_cast<i32>(im->height);
  u32 tex = gl_create_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  if (tex != 0) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, im->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    if (gl_drain_errors() != 0) {
      glDeleteTextures(1, &tex);
      tex = 0;
    }
  }
  glActiveTexture(GL_TEXTURE0);
  return tex;
}

void release(u32 texture) {
  if (texture != 0 && glDeleteTextures != nullptr) glDeleteTextures(1, &texture);
}

// What is queued may still sample the texture about to go.
void before_evict() {
  gl_flush_batches(TEXTURED_SITE_EVICT, TEXTURED_SITE_EVICT);
  gl_flush_hires_window_updates();
}

const hd_gl_cache_ops k_ops = {upload, release, before_evict, nullptr, hd_count_gl_cache_fill};

}  // namespace

const hd_gl_cache_ops* gl_hd_cache_ops() { return &k_ops; }

void clear_hd_texture_cache() { hd_gl_cache_clear(&gl_hd_cache, &k_ops); }
