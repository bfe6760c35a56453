/*
 * Makes and deletes the renderer's basic GL objects and turns GL's sticky error flags into plain
 * results. Creation drains old errors, makes the calls and drains again, so that an error found
 * belongs to the object at hand. A surface is built from the texture and framebuffer helpers, and
 * on failure goes back through its own release. The functions act on whichever context is current,
 * and the only state they share is the last framebuffer status.
 */
#include "gl/gl_resources.h"

#include <cstdio>

#include "gl/gl_api.h"

u32 gl_last_fbo_status = 0;

u32 gl_drain_errors() {
  u32 first = 0;
  // GL may hold several error flags, hence the loop. The bound keeps it finite when glGetError
  // never returns GL_NO_ERROR, as can happen without a usable context.
  for (int i = 0; i < 64; ++i) {
    GLenum e = glGetError();
    if (e == GL_NO_ERROR) break;
    if (first == 0) first = e;
  }
  return first;
}

u32 gl_create_texture(i32 internal_format, i32 w, i32 h, u32 format, u32 type) {
  // An error left by earlier calls would otherwise be taken for a failure of this texture.
  gl_drain_errors();
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, internal_format, w, h, 0, format, type, nullptr);
  if (gl_drain_errors() != 0) {
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &t);
    return 0;
  }
  return t;
}

// Returns 0 on failure with the shader object already deleted. A log longer than 1023 characters
// is cut off.
static GLuint compile(GLenum kind, const char* source) {
  GLuint s = glCreateShader(kind);
  if (s == 0) return 0;
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (ok) return s;
  char log[1024] = {0};
  glGetShaderInfoLog(s, sizeof log, nullptr, log);
  std::printf("tarnwick: GL shader compile failed: %s\n", log);
  glDeleteShader(s);
  return 0;
}

u32 gl_build_program(const char* vertex_source, const char* fragment_source, bool dual_source) {
  GLuint vs = compile(GL_VERTEX_SHADER, vertex_source);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_source);
  // Both stages are compiled before this test, so one run prints the errors of both. The stage
  // that did compile is deleted here.
  if (vs == 0 || fs == 0) {
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    return 0;
  }
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  if (dual_source) {
    // Output bindings take effect only at the next link, so they must come before glLinkProgram.
    glBindFragDataLocationIndexed(p, 0, 0, "frag");
    glBindFragDataLocationIndexed(p, 0, 1, "blend_factor");
  }
  glLinkProgram(p);
  // A shader that is still attached is only marked for deletion; it goes away with the program,
  // whether the link worked or not.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[1024] = {0};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    std::printf("tarnwick: GL program link failed: %s\n", log);
    if (glDeleteProgram != nullptr) glDeleteProgram(p);
    return 0;
  }
  return p;
}

gl_program gl_program_build(const char* vertex_source, const char* fragment_source,
                            bool dual_source) {
  gl_program p;
  p.id = gl_build_program(vertex_source, fragment_source, dual_source);
  p.failed = p.id == 0;
  return p;
}

int gl_create_fbo(u32* fbo, u32 texture, u32 renderbuffer) {
  GLuint f = 0;
  glGenFramebuffers(1, &f);
  *fbo = f;
  glBindFramebuffer(GL_FRAMEBUFFER, f);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (renderbuffer != 0)
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              renderbuffer);
  gl_last_fbo_status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (gl_last_fbo_status == GL_FRAMEBUFFER_COMPLETE) return 1;
  std::printf("tarnwick: GL FBO incomplete (0x%X)\n", gl_last_fbo_status);
  return 0;
}

// Reads the ids, so the surface must have been initialised. Calling it twice is harmless, as the
// ids are 0 the second time.
void gl_surface_release(gl_surface* s) {
  if (s->fbo != 0) glDeleteFramebuffers(1, &s->fbo);
  if (s->renderbuffer != 0) glDeleteRenderbuffers(1, &s->renderbuffer);
  if (s->texture != 0) glDeleteTextures(1, &s->texture);
  s->fbo = s->renderbuffer = s->texture = 0;
  s->width = s->height = 0;
}

bool gl_surface_create(gl_surface* s, i32 w, i32 h, bool with_depth) {
  gl_surface_release(s);
  // Set before any step can fail, so every early return leaves it true; only the last lines clear
  // it.
  s->failed = true;
  if (w <= 0 || h <= 0) return false;
  s->texture = gl_create_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (s->texture == 0) return false;
  if (with_depth) {
    gl_drain_errors();
    glGenRenderbuffers(1, &s->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (gl_drain_errors() != 0) {
      gl_surface_release(s);
      return false;
    }
  }
  if (!gl_create_fbo(&s->fbo, s->texture, s->renderbuffer) || gl_drain_errors() != 0) {
    gl_surface_release(s);
    return false;
  }
  // The size is stored only on success, so a failed surface reports 0 x 0.
  s->width = w;
  s->height = h;
  s->failed = false;
  return true;
}
