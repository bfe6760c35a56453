/*
 * Moves a finished picture to another camera pose on the GPU, using a depth and class map drawn at
 * two texels per guest pixel. gl_reproject_run builds the programs on first use and then makes
 * three ordered passes: triangles go into the class target, a grid of cells is warped into the
 * caller's target, and a fill repairs the pixels whose class is not moved. The later passes read
 * the class target, so the order is fixed. Programs, buffers and counters live in gl_rp, and the
 * GL context must be current throughout. The clear and blit helpers work on any framebuffer.
 */
#include "gl/framegen/gl_reproject.h"
#include "gl/framegen/gl_framegen_services.h"

#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "gl/gl_api.h"
#include "gl/gl_resources.h"
#include "gl/framegen/framegen_control.h"
#include "platform/env_switches.h"

// A zero name here means the object does not exist; the release and the class target's size check
// both rely on that.
gl_reproject_state gl_rp;

// Maps class texels straight to clip space with w at 1, so v_invz is interpolated linearly on
// screen. That is right for 1/z on a flat surface, and would not be for z itself. Class and view
// are flat because a blend of two numbers would name a third.
static const char* const k_class_vs = R"(#version 330 core
layout(location = 0) in vec4 a_pos;   // x, y (class texels), 1/z, class
layout(location = 1) in float a_view;
uniform vec2 u_size;
out float v_invz;
flat out float v_class;
flat out float v_view;
void main() {
  v_invz = a_pos.z;
  v_class = a_pos.w;
  v_view = a_view;
  gl_Position = vec4(a_pos.x / u_size.x * 2.0 - 1.0, a_pos.y / u_size.y * 2.0 - 1.0, 0.0, 1.0);
}
)";
// Texel layout that the warp and fill shaders read back: x is 1/z, y the class, z the view index.
static const char* const k_class_fs = R"(#version 330 core
in float v_invz;
flat in float v_class;
flat in float v_view;
out vec4 o;
void main() { o = vec4(v_invz, v_class, v_view, 1.0); }
)";

// One cell per guest pixel, six vertices each; a cell whose corners are
// not all reprojectable, of one view and of similar depth is discarded.
static const char* const k_warp_vs = R"(#version 330 core
uniform sampler2D u_class;
uniform vec2 u_zsize;
uniform float u_zs;
uniform vec2 u_grid;
uniform vec2 u_size;
uniform vec2 u_ox;
uniform vec4 u_view[4];
uniform vec4 u_M[12];
out vec2 v_grid;
flat out float v_bad;
const ivec2 k_corner[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1), ivec2(0, 1));
vec4 texel(ivec2 g) {
  ivec2 t = clamp(ivec2(vec2(g) * u_zs), ivec2(0), ivec2(u_zsize) - 1);
  return texelFetch(u_class, t, 0);
}
void main() {
  int cols = int(u_grid.x) - 1;
  int cell = gl_VertexID / 6;
  ivec2 c = ivec2(cell % cols, cell / cols);
  ivec2 g = c + k_corner[gl_VertexID % 6];
  vec4 t[4] = vec4[4](texel(c), texel(c + ivec2(1, 0)), texel(c + ivec2(0, 1)), texel(c + ivec2(1, 1)));
  bool bad = false;
  float lo = 1e30, hi = 0.0;
  for (int i = 0; i < 4; ++i) {
    if (abs(t[i].y - 1.0) > 0.5 || t[i].x <= 0.0 || t[i].z != t[0].z) bad = true;
    float z = 1.0 / max(t[i].x, 1e-30);
    lo = min(lo, z);
    hi = max(hi, z);
  }
  if (hi > lo * 1.06 + 4.0) bad = true;
  vec4 own = texel(g);
  vec2 p = vec2(g);
  float depth = 1.0;
  if (!bad) {
    int v = int(t[0].z + 0.5);
    vec4 V = u_view[v];
    float Z = 1.0 / own.x;
    // Grid positions are those of the target area; the view's centre is
    // that of the guest's picture, u_ox further right in a native-wide one.
    vec3 q = vec3((p.x - u_ox.x - V.x) * Z / V.z, (p.y - V.y) * Z / V.z, Z);
    vec3 m = vec3(dot(u_M[3 * v].xyz, q) + u_M[3 * v].w, dot(u_M[3 * v + 1].xyz, q) + u_M[3 * v + 1].w,
                  dot(u_M[3 * v + 2].xyz, q) + u_M[3 * v + 2].w);
    m.z = max(m.z, max(16.0, 0.25 * Z));
    p = vec2(V.z * m.x / m.z + V.x + u_ox.x, V.z * m.y / m.z + V.y);
    depth = clamp(m.z / 262144.0, 0.0, 1.0);
  }
  v_grid = vec2(g);
  v_bad = bad ? 1.0 : 0.0;
  gl_Position = vec4(p.x / u_size.x * 2.0 - 1.0, p.y / u_size.y * 2.0 - 1.0, depth * 2.0 - 1.0, 1.0);
}
)";
// v_grid is the unmoved grid position, so a cell drawn at its new place still fetches the colour
// from its old one: 10.25 at u_S 4 reads source column 41. The source's texel 0,0 is therefore the
// area's corner. v_bad comes from the cell's four corners, so both its triangles are dropped
// together.
static const char* const k_warp_fs = R"(#version 330 core
uniform sampler2D u_src;
uniform float u_S;
uniform int u_debug;
in vec2 v_grid;
flat in float v_bad;
out vec4 o;
void main() {
  if (v_bad > 0.5) discard;
  if (u_debug == 1) {
    o = vec4(fract(v_grid / 32.0), 0.0, 1.0);
    return;
  }
  ivec2 s = clamp(ivec2(floor(v_grid * u_S)), ivec2(0), textureSize(u_src, 0) - 1);
  o = texelFetch(u_src, s, 0);
}
)";

// One triangle larger than the viewport covers all of it without a diagonal seam.
static const char* const k_fill_vs = R"(#version 330 core
void main() {
  vec2 c[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
  gl_Position = vec4(c[gl_VertexID], 0.0, 1.0);
}
)";
// Chooses by class: 0 copies the source, 3 copies the previous frame (or the source when there is
// none), 1 and 2 leave the target as the warp left it. Debug value 2 returns before any discard
// and so paints the class map over the whole area.
static const char* const k_fill_fs = R"(#version 330 core
uniform sampler2D u_src;
uniform sampler2D u_class;
uniform sampler2D u_prev;
uniform vec2 u_org;
uniform vec2 u_srcorg;
uniform float u_S;
uniform int u_has_prev;
uniform int u_debug;
out vec4 o;
void main() {
  vec2 p = (gl_FragCoord.xy - u_org) / u_S;
  ivec2 t = clamp(ivec2(floor(p * 2.0)), ivec2(0), textureSize(u_class, 0) - 1);
  vec4 k = texelFetch(u_class, t, 0);
  if (u_debug == 2) {
    o = vec4(k.y / 3.0, k.z / 3.0, k.x * 64.0, 1.0);
    return;
  }
  ivec2 s = ivec2(floor(gl_FragCoord.xy - u_org + u_srcorg * u_S));
  s = clamp(s, ivec2(0), textureSize(u_src, 0) - 1);
  if (k.y > 2.5) {
    o = u_has_prev == 1 ? texelFetch(u_prev, s, 0) : texelFetch(u_src, s, 0);
    return;
  }
  if (k.y > 0.5) discard;
  o = texelFetch(u_src, s, 0);
}
)";

// An unset switch and one that is not a number both give 0.
static i32 env_int(const char* name) {
  const char* v = env_switch_value(name);
  return v != nullptr ? std::atoi(v) : 0;
}

// Returns 1 once everything exists. Success and failure are both remembered, so calling it for
// each frame costs only a test.
int gl_build_reproject_programs() {
  if (gl_rp.built) return 1;
  if (gl_rp.failed) return 0;
  gl_rp.cls = gl_build_program(k_class_vs, k_class_fs, false);
  gl_rp.warp = gl_build_program(k_warp_vs, k_warp_fs, false);
  gl_rp.fill = gl_build_program(k_fill_vs, k_fill_fs, false);
  if (gl_rp.cls == 0 || gl_rp.warp == 0 || gl_rp.fill == 0 || glUniform4fv == nullptr) {
    gl_reproject_release();
    // Set after the release, because the release resets the whole state including this flag; in
    // the other order every later call would compile again.
    gl_rp.failed = 1;
    framegen.reproject.store(0, std::memory_order_relaxed);  // reprojection is off for good
    return 0;
  }
  gl_rp.debug = env_int("PSX_RP_DEBUG");
  const char* np = env_switch_value("PSX_RP_NOPREV");
  // Only the first character counts: "1" or "yes" turns the previous frame off, while unset, empty
  // or "0" keeps it in use.
  gl_rp.no_previous = np != nullptr && np[0] != '\0' && np[0] != '0' ? 1 : 0;
  // Mesa's software rasteriser runs the vertex stage at draw time without
  // waiting for rendering still queued into a texture that stage fetches
  // from, so there the warp would read a half-drawn class target (cells
  // dropped at random, the more rasteriser threads the more). Drivers that
  // order it themselves are left to.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  gl_rp.finish_classes =
      renderer != nullptr && (std::strstr(renderer, "llvmpipe") != nullptr || std::strstr(renderer, "softpipe") != nullptr)
          ? 1
          : 0;
  glGenVertexArrays(1, &gl_rp.class_vao);
  glGenBuffers(1, &gl_rp.class_vbo);
  glBindVertexArray(gl_rp.class_vao);
  glBindBuffer(GL_ARRAY_BUFFER, gl_rp.class_vbo);
  // Five floats per vertex, 20 bytes: four for a_pos, then the view at byte 16. The layout must
  // match the data of the job's class list, and the buffer must be bound here because the vertex
  // array records it.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 20, nullptr);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 1, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(16));
  glEnableVertexAttribArray(1);
  // Holds no attributes; the warp and fill build their vertices from gl_VertexID, but a core
  // profile still needs a vertex array bound to draw.
  glGenVertexArrays(1, &gl_rp.empty_vao);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl_rp.built = 1;
  return 1;
}

// Also runs after a half-failed build, so each name is tested first. The state reset makes a
// second call harmless and lets a later run build again; only the two counters are carried over.
void gl_reproject_release() {
  for (u32* p : {&gl_rp.cls, &gl_rp.warp, &gl_rp.fill})
    if (*p != 0) glDeleteProgram(*p), *p = 0;
  if (gl_rp.class_vao) glDeleteVertexArrays(1, &gl_rp.class_vao);
  if (gl_rp.empty_vao) glDeleteVertexArrays(1, &gl_rp.empty_vao);
  if (gl_rp.class_vbo) glDeleteBuffers(1, &gl_rp.class_vbo);
  if (gl_rp.class_fbo) glDeleteFramebuffers(1, &gl_rp.class_fbo);
  if (gl_rp.class_texture) glDeleteTextures(1, &gl_rp.class_texture);
  const u64 ok = gl_rp.successes, bad = gl_rp.failures;
  gl_rp = gl_reproject_state{};
  gl_rp.successes = ok;
  gl_rp.failures = bad;
}

// Leaves framebuffer 0 bound and the scissor test off. The scissor and the stencil mask would both
// limit glClear, so they are set first. It also updates the render cost estimator, which the name
// does not tell.
void gl_clear_fbo(u32 fbo) {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearStencil(0);
  glStencilMask(0xFF);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glFlush();
  framegen_cost_estimator* e = framegen_render_estimator();
  e->clamp_outliers = framegen_method_is_reprojection();
  framegen_track_note_max(e, 2);
}

// Copies colour only, one to one, in framebuffer pixels; the caller applies any scale. The scissor
// test would clip the blit, and framebuffer 0 is bound afterwards.
void gl_blit_rect_nearest(u32 src_fbo, u32 dst_fbo, i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, src_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dst_fbo);
  glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The class target of 2w x 2h texels; false when it cannot be made.
static bool ensure_class_target(i32 w, i32 h) {
  if (gl_rp.class_fbo != 0 && gl_rp.class_w == w && gl_rp.class_h == h) return true;
  if (gl_rp.class_fbo) glDeleteFramebuffers(1, &gl_rp.class_fbo);
  if (gl_rp.class_texture) glDeleteTextures(1, &gl_rp.class_texture);
  gl_rp.class_fbo = gl_rp.class_texture = 0;
  // The size stays zero until both texture and framebuffer exist, so a half-made target never
  // matches and the next call deletes and remakes it.
  gl_rp.class_w = gl_rp.class_h = 0;
  // Float texels keep small 1/z values and let the warp compare view numbers exactly.
  gl_rp.class_texture = gl_create_texture(GL_RGBA32F, w, h, GL_RGBA, GL_FLOAT);
  if (gl_rp.class_texture == 0) return false;
  if (!gl_create_fbo(&gl_rp.class_fbo, gl_rp.class_texture, 0)) return false;
  gl_rp.class_w = w;
  gl_rp.class_h = h;
  return true;
}

namespace {
// The bindings and enables a pass changes, put back afterwards.
struct saved_gl {
  GLint viewport[4], program, vao, fbo, active, tex[3];
  GLboolean scissor, blend, stencil, depth;
  saved_gl() {
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    // Read before the loop below, which changes the active unit.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int i = 0; i < 3; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex[i]);
    }
    scissor = glIsEnabled(GL_SCISSOR_TEST);
    blend = glIsEnabled(GL_BLEND);
    stencil = glIsEnabled(GL_STENCIL_TEST);
    depth = glIsEnabled(GL_DEPTH_TEST);
  }
  ~saved_gl() {
    for (int i = 0; i < 3; ++i) {
      glActiveTexture(GL_TEXTURE0 + i);
      glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(tex[i]));
    }
    glActiveTexture(static_cast<GLenum>(active));
    glUseProgram(static_cast<GLuint>(program));
    glBindVertexArray(static_cast<GLuint>(vao));
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(fbo));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    const auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
    set(GL_SCISSOR_TEST, scissor);
    set(GL_BLEND, blend);
    set(GL_STENCIL_TEST, stencil);
    set(GL_DEPTH_TEST, depth);
    // The depth function is not queried: less-or-equal is what drawing outside these passes gets
    // back.
    glDepthFunc(GL_LEQUAL);
  }
};
}  // namespace

static int fail() {
  ++gl_rp.failures;
  return 0;
}

int gl_reproject_run(const gl_reproject_job* job) {
  if (job->w < 1 || job->h < 1 || job->scale < 1 || !gl_build_reproject_programs()) return fail();
  i32 cw = 0, ch = 0;
  u64 warp_vertices = 0;
  gl_reproject_sizes(job->w, job->h, &cw, &ch, &warp_vertices);
  // glDrawArrays takes a signed 32-bit count.
  if (warp_vertices > 0x7FFFFFFFull) return fail();
  // Must stay a named object: its destructor restores the bindings on every return below, failures
  // included.
  const saved_gl saved;
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  if (!ensure_class_target(cw, ch)) return fail();
  // The class pass.
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rp.class_fbo);
  glViewport(0, 0, cw, ch);
  // Without a depth test, later triangles in the list overwrite earlier ones, so list order
  // decides the class.
  glDisable(GL_DEPTH_TEST);
  // Zero is class 0, so texels no triangle covers are not warped and the fill copies the source
  // there.
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // count is in floats, and 15 is one triangle. With less, the class map stays zero, the warp
  // drops every cell and the result is a plain copy of the source.
  if (job->classes != nullptr && job->classes->count >= 15) {
    glUseProgram(gl_rp.cls);
    glUniform2f(glGetUniformLocation(gl_rp.cls, "u_size"), static_cast<float>(cw), static_cast<float>(ch));
    glBindVertexArray(gl_rp.class_vao);
    glBindBuffer(GL_ARRAY_BUFFER, gl_rp.class_vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(job->classes->count * sizeof(float)),
                 job->classes->data, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(job->classes->count / 5));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  if (gl_rp.finish_classes) glFinish();
  // The warp: depth cleared and tested less-than inside the area.
  const i32 S = job->scale;
  glBindFramebuffer(GL_FRAMEBUFFER, job->target_fbo);
  glViewport(job->x * S, job->y * S, job->w * S, job->h * S);
  // glClear ignores the viewport, so the scissor is what keeps the depth clears inside the area.
  glScissor(job->x * S, job->y * S, job->w * S, job->h * S);
  glEnable(GL_SCISSOR_TEST);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  // Where moved cells overlap, the nearest wins. The shader writes depth as z / 262144, so 65536
  // becomes 0.25.
  glDepthFunc(GL_LESS);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, job->source_texture);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, gl_rp.class_texture);
  glUseProgram(gl_rp.warp);
  const auto loc = [](u32 p, const char* n) { return glGetUniformLocation(p, n); };
  glUniform1i(loc(gl_rp.warp, "u_src"), 0);
  glUniform1i(loc(gl_rp.warp, "u_class"), 1);
  glUniform2f(loc(gl_rp.warp, "u_zsize"), static_cast<float>(cw), static_cast<float>(ch));
  glUniform1f(loc(gl_rp.warp, "u_zs"), 2.0f);
  glUniform2f(loc(gl_rp.warp, "u_grid"), static_cast<float>(job->w + 1), static_cast<float>(job->h + 1));
  glUniform2f(loc(gl_rp.warp, "u_size"), static_cast<float>(job->w), static_cast<float>(job->h));
  glUniform2f(loc(gl_rp.warp, "u_ox"), job->x_offset, 0.0f);
  glUniform1f(loc(gl_rp.warp, "u_S"), static_cast<float>(S));
  glUniform1i(loc(gl_rp.warp, "u_debug"), gl_rp.debug);
  // Four views are read as consecutive groups of four floats starting at cx; the shader uses the
  // first two as the centre and the third as the projection distance.
  glUniform4fv(loc(gl_rp.warp, "u_view"), 4, &job->views[0].cx);
  // Three rows per view, each a rotation row and its translation; view 2 uses rows 6 to 8.
  glUniform4fv(loc(gl_rp.warp, "u_M"), 12, &job->motion[0][0]);
  glBindVertexArray(gl_rp.empty_vao);
  // Six vertices make a cell. With w 320, vertex 1927 is corner 1 of cell 321, column 1 of row 1.
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(warp_vertices));
  // The fill: the source, or the previous frame, where nothing is kept.
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  // Removes the warp's depths so that they cannot affect later drawing into this target.
  glClear(GL_DEPTH_BUFFER_BIT);
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, job->previous_texture != 0 ? job->previous_texture : job->source_texture);
  glUseProgram(gl_rp.fill);
  glUniform1i(loc(gl_rp.fill, "u_src"), 0);
  glUniform1i(loc(gl_rp.fill, "u_class"), 1);
  glUniform1i(loc(gl_rp.fill, "u_prev"), 2);
  // gl_FragCoord counts from the framebuffer's corner, not the viewport's. With x 10 and S 4 the
  // origin is 40, so a fragment at 53.5 reads source column 13 and class column 6.
  glUniform2f(loc(gl_rp.fill, "u_org"), static_cast<float>(job->x * S), static_cast<float>(job->y * S));
  glUniform2f(loc(gl_rp.fill, "u_srcorg"), 0.0f, 0.0f);
  glUniform1f(loc(gl_rp.fill, "u_S"), static_cast<float>(S));
  glUniform1i(loc(gl_rp.fill, "u_has_prev"), job->previous_texture != 0 && !gl_rp.no_previous ? 1 : 0);
  glUniform1i(loc(gl_rp.fill, "u_debug"), gl_rp.debug);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // By now the target has been drawn to, so a failure here does not mean it is unchanged.
  if (gl_drain_errors() != 0) return fail();
  ++gl_rp.successes;
  return 1;
}

// The next gl_reproject_run builds the programs and buffers anew.
void gl_framegen_release_reprojection() { gl_reproject_release(); }
