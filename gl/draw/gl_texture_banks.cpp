// Texture-bank selection and the bank textures.
#include "gl/draw/gl_texture_banks.h"

#include "gl/gl_api.h"
#include "gl/gl_renderer.h"
#include "gl/gl_resources.h"
#include "gl/gl_setting_commands.h"

texture_bank_pixels_fn texture_bank_source = nullptr;
gl_texture_bank_state gl_texture_banks;

int gl_texture_banks_allowed() {
  // No HD texture mode and no title profile pinning OpenGL exist in this
  // edition: the dual raster alone decides.
  return gl_rs.gl_active && !gl_rs.cpu_authoritative ? 1 : 0;
}

// An R16UI texture of the pixels on unit 0, nearest and clamped; 0 on a GL
// error (nothing left behind).
static u32 make_bank_texture(const u16* pixels, i32 w, i32 h) {
  GLint bound = 0, alignment = 4, row_length = 0;
  // The binding query below reads the active unit, so unit 0 is made active first. It stays active
  // on return, with its former texture bound again.
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length);
  u32 tex = gl_create_texture(GL_R16UI, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
  if (tex != 0) {
    // The rows are tightly packed 16-bit pixels: a width of 3 makes 6-byte rows, which an
    // alignment of 4 would step over as 8 bytes and so skew the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length);
    if (gl_drain_errors() != 0) {
      glDeleteTextures(1, &tex);
      tex = 0;
    }
  }
  glBindTexture(GL_TEXTURE_2D, static_cast<u32>(bound));
  return tex;
}

int select_texture_bank(u32 index) {
  if (gl_setting_sync_hook) gl_setting_sync_hook("select_texture_bank");
  gl_texture_bank_state& b = gl_texture_banks;
  b.live_clut = 0;
  const u32 slot = index & 0xFFFF;
  if (slot == 0) {
    b.current = 0;
    return 1;
  }
  if (!gl_texture_banks_allowed()) return 0;
  // Indices that share their low 16 bits share one texture, and once made it is reused without
  // asking the source again. A failure below leaves the slot at 0, so the next selection tries
  // again.
  if (b.textures[slot] == 0) {
    const u16* pixels = nullptr;
    i32 w = 0, h = 0;
    if (texture_bank_source == nullptr || !texture_bank_source(index, &pixels, &w, &h) ||
        pixels == nullptr || w <= 0 || h <= 0 || (gl_rs.gl_max_dim > 0 && (w > gl_rs.gl_max_dim ||
                                                                          h > gl_rs.gl_max_dim)))
      return 0;
    b.textures[slot] = make_bank_texture(pixels, w, h);
    if (b.textures[slot] == 0) return 0;
  }
  b.current = b.textures[slot];
  return 1;
}

int select_texture_bank_live_clut(u32 index) {
  const int ok = select_texture_bank(index);
  // Set after the call, because select_texture_bank clears the flag on entry. Slot 0 means no
  // bank, so it leaves the flag off.
  gl_texture_banks.live_clut = (index & 0xFFFF) != 0 ? 1 : 0;
  return ok;
}

void gl_texture_banks_release() {
  gl_texture_bank_state& b = gl_texture_banks;
  for (u32& t : b.textures)
    if (t != 0) {
      // The entry point can be null when OpenGL was not loaded. The slot is zeroed either way,
      // through the reference, so no stale name stays in the table.
      if (glDeleteTextures != nullptr) glDeleteTextures(1, &t);
      t = 0;
    }
  b.current = 0;
  b.live_clut = 0;
}
