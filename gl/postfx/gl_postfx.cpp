/*
 * Runs a chain of full-screen effects over the picture in the window framebuffer, and can draw one
 * texture with gamma and sRGB decoding. Callers first register the surfaces being shown;
 * gl_postfx_apply then clips the rectangle, builds a mask from the stencil of those surfaces if a
 * slot reads it, and runs the wanted slots in index order, each on what the previous one left in
 * the window. Programs and targets are made on first use and kept in the slots and in s_fx until
 * gl_postfx_release. The apply ends by dropping the registration, so it has to be repeated before
 * a later mask rebuild.
 */
#include "gl/postfx/gl_postfx.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "gl/gl_api.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/present/gl_output.h"
#include "gl/gl_renderer.h"
#include "gl/gl_resources.h"
#include "gl/surfaces/gl_targets.h"

// The index decides when a slot runs (see slot_wanted): 0 is bloom, 1 the user preset, 2 and 3 the
// two anti-aliasing modes.
post_effect_slot gl_postfx_slots[POSTFX_SLOTS];
// Called on each gl_postfx_slot_loaded query with a valid index, before the slot is read, so it
// can install a preset on demand.
void (*gl_postfx_load_hook)(i32 slot) = nullptr;
// Called at the start of gl_postfx_active to bring gl_postfx_config up to date; gl_postfx_apply
// does not call it and uses the settings as they stand.
void (*gl_postfx_settings_hook)() = nullptr;
// Receives the number of bloom passes drawn and the number reused, after each bloom run.
void (*gl_postfx_bloom_hook)(u64, u64) = nullptr;
gl_postfx_settings gl_postfx_config;
gl_postfx_counters gl_postfx_stats;

namespace {

// The full-screen triangle; u_uv_rect = (u0, v_top, u1, v_bottom), so
// (0, 1, 1, 0) samples a GL texture upright and (0, 0, 1, 1) flips it.
const char* const k_fullscreen_vs =
    "#version 330 core\n"
    "uniform vec4 u_uv_rect;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));\n"
    "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "  v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.w, u_uv_rect.y, p.y));\n"
    "}\n";

// Writes one constant to the red channel. gl_postfx_pass_targets draws it twice, with 0 and then
// with 1 under the stencil test.
const char* const k_fill_fs =
    "#version 330 core\n"
    "uniform float u_v;\n"
    "out vec4 o;\n"
    "void main() { o = vec4(u_v, 0.0, 0.0, 1.0); }\n";

// Point-samples the staging texture: source column x0 + floor((fx - dx) *
// (x1 - x0) / dw), row y0 + floor((dh - fy) * (y1 - y0) / dh), rows top-down.
const char* const k_remap_fs =
    "#version 330 core\n"
    "uniform sampler2D u_s;\n"
    "uniform vec4 u_src;\n"  // x0, y0, x1, y1 in texels
    "uniform vec4 u_dst;\n"  // x, width, height, unused
    "out vec4 o;\n"
    "void main() {\n"
    "  float col = u_src.x + floor((gl_FragCoord.x - u_dst.x) * (u_src.z - u_src.x) / u_dst.y);\n"
    "  float row = u_src.y + floor((u_dst.z - gl_FragCoord.y) * (u_src.w - u_src.y) / u_dst.z);\n"
    "  o = vec4(texelFetch(u_s, ivec2(int(col), int(row)), 0).r, 0.0, 0.0, 1.0);\n"
    "}\n";

// Gamma comes first, then the sRGB decode; with u_gamma 1 and u_linear 0 the texel passes
// unchanged. A channel of 0.25 at gamma 2 becomes 0.25^(1/2) = 0.5. The max with 0 is needed
// because pow of a negative base is undefined in GLSL.
const char* const k_draw_fs =
    "#version 330 core\n"
    "in vec2 v_uv;\n"
    "uniform sampler2D u_tex;\n"
    "uniform float u_gamma;\n"
    "uniform int u_linear;\n"
    "out vec4 frag;\n"
    "float to_linear(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }\n"
    "void main() {\n"
    "  vec4 c = texture(u_tex, v_uv);\n"
    "  if (u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));\n"
    "  if (u_linear != 0) c.rgb = vec3(to_linear(c.r), to_linear(c.g), to_linear(c.b));\n"
    "  frag = c;\n"
    "}\n";

// One shown surface for the mask: the renderbuffer holding its stencil, its texture size, and the
// shown rectangle in texels, with x1 and y1 exclusive. Without set the other fields mean nothing.
struct mask_source {
  u32 renderbuffer;
  i32 tex_w, tex_h;
  i32 x0, y0, x1, y1;
  float frac0, frac1;  // second source: output columns as fractions
  bool set;
};

// A one-channel copy of a surface's mask bit. The framebuffer pairs the own texture with the
// surface's renderbuffer, which is borrowed and so is not deleted here.
struct staging_target {
  u32 texture, fbo, renderbuffer;
  i32 w, h;
};

// Objects shared by the slots. Each stored size is zeroed before a reallocation and written back
// after it succeeds, so a failure half way leads to another attempt. mask_valid says that
// mask_texture holds a drawn mask of the current size; it outlives the frame, so frames without a
// rebuild can use the old mask.
struct postfx_shared {
  u32 source_texture = 0;
  i32 source_w = 0, source_h = 0;
  u32 mask_texture = 0, mask_fbo = 0;
  i32 mask_w = 0, mask_h = 0;
  bool mask_valid = false;
  staging_target staging[2] = {};
  gl_program fill, remap, draw;
  i32 fill_v = -1, fill_uv = -1;
  i32 remap_s = -1, remap_src = -1, remap_dst = -1, remap_uv = -1;
  mask_source primary{}, second{};
};
postfx_shared s_fx;

// Frees what one pass owns. The reset also clears the sizes and uniform locations, so the next
// run_slot builds the pass again from its preset.
void release_pass(postfx_pass_gl* p) {
  if (p->program != 0 && glDeleteProgram != nullptr) glDeleteProgram(p->program);
  if (p->fbo != 0) glDeleteFramebuffers(1, &p->fbo);
  if (p->texture != 0) glDeleteTextures(1, &p->texture);
  if (p->down_fbo != 0) glDeleteFramebuffers(1, &p->down_fbo);
  if (p->down_texture != 0) glDeleteTextures(1, &p->down_texture);
  *p = postfx_pass_gl{};
}

// The reset drops the failed flag along with the id, so a program that failed to build gets a new
// try after a release.
void release_program(gl_program* p) {
  if (p->id != 0 && glDeleteProgram != nullptr) glDeleteProgram(p->id);
  *p = gl_program{};
}

// The renderbuffer of the surface whose framebuffer fbo is, or 0.
u32 renderbuffer_of(u32 fbo) {
  // The framebuffer name is the key: the VRAM target is tried first, then the windows in use, then
  // the wide targets.
  if (fbo == gl_rs.vram_target.fbo) return gl_rs.vram_target.renderbuffer;
  for (int i = 0; i < gl_hires.count; ++i)
    if (gl_hires.windows[i].surface.fbo == fbo) return gl_hires.windows[i].surface.renderbuffer;
  for (const gl_wide_target& t : gl_wide.targets)
    if (t.surface.fbo == fbo) return t.surface.renderbuffer;
  // 0 makes register_source refuse, as there is no stencil to read the mask from.
  return 0;
}

// The source rectangle in texels of (x, y, w, h) of an extent shown from
// texture; false when nothing can be registered.
bool register_source(mask_source* m, u32 fbo, u32 texture, i32 extent_w, i32 extent_h, i32 x, i32 y, i32 w,
                     i32 h) {
  // With no effect needing the mask the registration stops here, before any GL call. The extent
  // test also keeps the divisions below from dividing by zero.
  if (extent_w <= 0 || extent_h <= 0 || texture == 0 || fbo == 0 || !gl_postfx_config.mask_needed) return false;
  const u32 rb = renderbuffer_of(fbo);
  if (rb == 0) return false;
  GLint tw = 0, th = 0;
  // The real texture size is asked from GL because the extent is in unscaled units. The query
  // leaves texture binding 0 on the active unit.
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &tw);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &th);
  glBindTexture(GL_TEXTURE_2D, 0);
  const float W = static_cast<float>(tw), H = static_cast<float>(th);
  const float ew = static_cast<float>(extent_w), eh = static_cast<float>(extent_h);
  m->renderbuffer = rb;
  m->tex_w = tw;
  m->tex_h = th;
  // Scales each edge on its own instead of scaling the width, so neighbouring rectangles meet
  // without a gap. With an extent of 1024 shown from a 4096 texel texture, x 320 and w 320 give x0
  // = 1280 and x1 = 2560.
  m->x0 = static_cast<i32>(std::lround(static_cast<float>(x) * W / ew));
  m->y0 = static_cast<i32>(std::lround(static_cast<float>(y) * H / eh));
  m->x1 = static_cast<i32>(std::lround(static_cast<float>(x + w) * W / ew));
  m->y1 = static_cast<i32>(std::lround(static_cast<float>(y + h) * H / eh));
  m->set = true;
  return true;
}

// Builds the two mask programs once. A failed build is remembered and not retried on later frames,
// which keeps the effects that read the mask off until gl_postfx_release.
bool build_mask_programs() {
  if (s_fx.fill.failed || s_fx.remap.failed) return false;
  if (s_fx.fill.id == 0) {
    s_fx.fill = gl_program_build(k_fullscreen_vs, k_fill_fs, false);
    if (s_fx.fill.failed) return false;
    s_fx.fill_v = glGetUniformLocation(s_fx.fill.id, "u_v");
    s_fx.fill_uv = glGetUniformLocation(s_fx.fill.id, "u_uv_rect");
  }
  if (s_fx.remap.id == 0) {
    s_fx.remap = gl_program_build(k_fullscreen_vs, k_remap_fs, false);
    if (s_fx.remap.failed) return false;
    s_fx.remap_s = glGetUniformLocation(s_fx.remap.id, "u_s");
    s_fx.remap_src = glGetUniformLocation(s_fx.remap.id, "u_src");
    s_fx.remap_dst = glGetUniformLocation(s_fx.remap.id, "u_dst");
    s_fx.remap_uv = glGetUniformLocation(s_fx.remap.id, "u_uv_rect");
  }
  return true;
}

// A framebuffer over texture (created when 0); false when incomplete.
bool attach(u32* fbo, u32 texture) {
  // An existing framebuffer is used again with the new attachment. The binding is 0 on return, so
  // callers bind their own target afterwards.
  if (*fbo == 0) glGenFramebuffers(1, fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return ok;
}

// The mask at the output size, rebuilt from the registered sources when
// asked; whether slots that read it may run.
bool mask_prepare(bool rebuild, i32 w, i32 h) {
  if (!build_mask_programs()) return false;
  // A new output size makes the old mask useless, so it is invalidated before the texture is
  // touched; a failure then leaves it invalid.
  if (s_fx.mask_w != w || s_fx.mask_h != h || s_fx.mask_texture == 0) {
    s_fx.mask_valid = false;
    s_fx.mask_w = s_fx.mask_h = 0;
    if (!gl_postfx_target_ensure(&s_fx.mask_texture, w, h, -1, true) || !attach(&s_fx.mask_fbo, s_fx.mask_texture))
      return false;
    s_fx.mask_w = w;
    s_fx.mask_h = h;
  }
  // Without a rebuild, or with no primary source registered, the mask of an earlier frame is kept
  // and its validity returned.
  if (rebuild && s_fx.primary.set) {
    const mask_source& p = s_fx.primary;
    const i32 r0[4] = {p.x0, p.y0, p.x1, p.y1};
    // If the stencil cannot be read this time, the last good mask of this size still serves.
    if (!gl_postfx_pass_targets(0, p.renderbuffer, p.tex_w, p.tex_h, r0)) return s_fx.mask_valid;
    const mask_source& q = s_fx.second;
    bool second = false;
    if (q.set) {
      const i32 r1[4] = {q.x0, q.y0, q.x1, q.y1};
      // Both staging textures are filled before the mask framebuffer is bound, because
      // gl_postfx_pass_targets changes the framebuffer, viewport and program. A failure here drops
      // just the second source.
      second = gl_postfx_pass_targets(1, q.renderbuffer, q.tex_w, q.tex_h, r1);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, s_fx.mask_fbo);
    glViewport(0, 0, w, h);
    glUseProgram(s_fx.remap.id);
    glUniform1i(s_fx.remap_s, 0);
    glUniform4f(s_fx.remap_uv, 0.0f, 1.0f, 1.0f, 0.0f);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_fx.staging[0].texture);
    glUniform4f(s_fx.remap_src, static_cast<float>(p.x0), static_cast<float>(p.y0), static_cast<float>(p.x1),
                static_cast<float>(p.y1));
    // The primary source covers the whole output; the second is then drawn over its own columns.
    glUniform4f(s_fx.remap_dst, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f);
    glBindVertexArray(gl_rs.vao_empty);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (second) {
      // Fractions become output columns: 0.5 and 1.0 at a width of 1920 give columns 960 up to
      // 1920. A range that rounds to no columns is skipped.
      const i32 c0 = static_cast<i32>(std::lround(q.frac0 * static_cast<float>(w)));
      const i32 c1 = static_cast<i32>(std::lround(q.frac1 * static_cast<float>(w)));
      if (c0 < c1) {
        glViewport(c0, 0, c1 - c0, h);
        glBindTexture(GL_TEXTURE_2D, s_fx.staging[1].texture);
        glUniform4f(s_fx.remap_src, static_cast<float>(q.x0), static_cast<float>(q.y0), static_cast<float>(q.x1),
                    static_cast<float>(q.y1));
        // gl_FragCoord counts from the framebuffer corner and not from the viewport, so the shader
        // has to subtract c0 itself.
        glUniform4f(s_fx.remap_dst, static_cast<float>(c0), static_cast<float>(c1 - c0), static_cast<float>(h),
                    0.0f);
        glDrawArrays(GL_TRIANGLES, 0, 3);
      }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_fx.mask_valid = true;
  }
  return s_fx.mask_valid;
}

// Links the pass's program: the standard header, one sampler per input,
// then the body. False on an allocation or build failure.
bool build_pass(const postfx_pass& pass, postfx_pass_gl* g) {
  // A pass without shader text gets an empty body, leaving the outcome to the GLSL build.
  const char* body = pass.shader != nullptr ? pass.shader : "";
  std::string fs;
  try {
    // Reserves room for the header, the declarations and the body up front; a failed allocation
    // here or while appending is caught and reported as a failed build.
    fs.reserve(std::strlen(body) + 64 * static_cast<size_t>(pass.input_count) + 512);
    fs = postfx_shader_prelude;
    for (i32 j = 0; j < pass.input_count; ++j) {
      fs += "uniform sampler2D ";
      fs += pass.inputs[j].sampler;
      fs += ";\n";
    }
    fs += body;
  } catch (const std::bad_alloc&) {
    return false;
  }
  g->program = gl_build_program(k_fullscreen_vs, fs.c_str(), false);
  if (g->program == 0) return false;
  ++gl_postfx_stats.compiled;
  // A uniform the shader does not use gets location -1, which run_slot and set_uniform test before
  // setting it.
  g->u_rcp = glGetUniformLocation(g->program, "u_rcp");
  g->u_size = glGetUniformLocation(g->program, "u_size");
  g->u_org = glGetUniformLocation(g->program, "u_org");
  g->u_uv_rect = glGetUniformLocation(g->program, "u_uv_rect");
  for (i32 j = 0; j < pass.input_count; ++j) g->sampler[j] = glGetUniformLocation(g->program, pass.inputs[j].sampler);
  for (i32 u = 0; u < pass.uniform_count; ++u) g->uniform[u] = glGetUniformLocation(g->program, pass.uniforms[u].name);
  return true;
}

// The count picks the GLSL type from float to vec4; a count above 4 is treated as 4.
void set_uniform(i32 loc, const postfx_uniform& u) {
  if (loc < 0 || u.count <= 0) return;  // a count of 0 or less switches it off
  switch (u.count) {
    case 1: glUniform1f(loc, u.values[0]); break;
    case 2: glUniform2f(loc, u.values[0], u.values[1]); break;
    case 3: glUniform3f(loc, u.values[0], u.values[1], u.values[2]); break;
    default: glUniform4f(loc, u.values[0], u.values[1], u.values[2], u.values[3]); break;
  }
}

// Writes the value into the preset's uniforms of that name in all passes, for run_slot to upload.
// Setting the count to 1 also switches on a uniform whose count was 0.
void set_named(post_effect_preset* p, const char* name, float value) {
  for (i32 i = 0; i < p->pass_count; ++i)
    for (i32 u = 0; u < p->passes[i].uniform_count; ++u)
      if (std::strcmp(p->passes[i].uniforms[u].name, name) == 0) {
        p->passes[i].uniforms[u].count = 1;
        p->passes[i].uniforms[u].values[0] = value;
      }
}

// Bloom and the user preset also run when real_frame is false; the anti-aliasing slots need a real
// frame, and aa_mode picks one of them.
bool slot_wanted(i32 i, bool real_frame) {
  const gl_postfx_settings& c = gl_postfx_config;
  switch (i) {
    case 0: return c.bloom_strength > 0.0f;
    case 1: return c.user_preset;
    case 2: return real_frame && c.aa_mode == 1;
    default: return real_frame && c.aa_mode == 2;
  }
}

// Switches the slot off for good with the message.
void slot_fail(post_effect_slot* s, const postfx_pass& pass) {
  // gl_postfx_slot_loaded reports 0 once failed is set, so the message appears once per preset;
  // gl_postfx_slot_set clears the flag.
  std::printf("tarnwick: post effect '%s' pass '%s' did not compile; effect off\n", s->preset.name, pass.name);
  std::fflush(stdout);
  s->failed = true;
}

// Runs one slot's passes over (x, y, w, h) of the window framebuffer.
void run_slot(post_effect_slot* s, bool real_frame, i32 x, i32 y, i32 w, i32 h) {
  // The window is copied at most once per slot. That is enough because earlier passes draw into
  // their own textures, and the last one writes to the window after its inputs are ready.
  bool source_copied = false;
  const i32 n = s->preset.pass_count;
  for (i32 p = 0; p < n; ++p) {
    const postfx_pass& pass = s->preset.passes[p];
    postfx_pass_gl& g = s->pass[p];
    // Programs are built when a pass first runs, so a preset that is loaded but not wanted costs
    // no compile.
    if (g.program == 0 && !build_pass(pass, &g)) {
      slot_fail(s, pass);
      break;
    }
    const bool last = p == n - 1;
    i32 tw = w, th = h;
    if (!last) {
      // Inner passes run at a fraction of the output: scale 0.5 of 1920 by 1080 gives 960 by 540.
      // Anything below 2 becomes 1, since a texture of size 0 cannot be made. The last pass keeps
      // the full size.
      tw = static_cast<i32>(pass.scale * static_cast<float>(w));
      th = static_cast<i32>(pass.scale * static_cast<float>(h));
      if (tw < 2) tw = 1;
      if (th < 2) th = 1;
    }
    // When the frame is not a real one, a generated pass whose target still has the right size
    // keeps its earlier picture. The last pass is excluded because its output goes to the window,
    // not to a texture.
    if (!real_frame && !last && pass.generated == 1 && g.fbo != 0 && g.w == tw && g.h == th) {
      ++gl_postfx_stats.reused;
      continue;
    }
    // Zeroing the size first makes the next run allocate again if this attempt fails.
    if (!last && (g.w != tw || g.h != th || g.fbo == 0)) {
      g.w = g.h = 0;
      if (!gl_postfx_target_ensure(&g.texture, tw, th, pass.format == 1 ? 1 : 0, pass.filter == 1) ||
          !attach(&g.fbo, g.texture)) {
        slot_fail(s, pass);
        break;
      }
      g.w = tw;
      g.h = th;
    }
    bool inputs_ok = true;
    for (i32 j = 0; j < pass.input_count && inputs_ok; ++j) {
      const i32 src = pass.inputs[j].source;
      // The source copy has the size of the whole rectangle, whatever the scale of the pass, and
      // is shared by the slots through s_fx.
      if (src == POSTFX_INPUT_SOURCE && !source_copied) {
        if (s_fx.source_w != w || s_fx.source_h != h || s_fx.source_texture == 0) {
          s_fx.source_w = s_fx.source_h = 0;
          if (!gl_postfx_target_ensure(&s_fx.source_texture, w, h, 0, false)) {
            inputs_ok = false;
            break;
          }
          s_fx.source_w = w;
          s_fx.source_h = h;
        }
        // glCopyTexSubImage2D reads from the read framebuffer, so the window has to be bound there
        // first.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_window_fbo);
        glBindTexture(GL_TEXTURE_2D, s_fx.source_texture);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, w, h);
        glBindTexture(GL_TEXTURE_2D, 0);
        source_copied = true;
      } else if (src == POSTFX_INPUT_SOURCE_DOWN) {
        // This input is the window shrunk to the size of this pass. The linear blit does the
        // filtering, and each pass has its own copy because the sizes can differ.
        if (g.down_w != tw || g.down_h != th || g.down_fbo == 0) {
          g.down_w = g.down_h = 0;
          if (!gl_postfx_target_ensure(&g.down_texture, tw, th, 0, false) || !attach(&g.down_fbo, g.down_texture)) {
            inputs_ok = false;
            break;
          }
          g.down_w = tw;
          g.down_h = th;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_window_fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.down_fbo);
        glBlitFramebuffer(x, y, x + w, y + h, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_LINEAR);
      } else if (src >= 0 && (src >= n || s->pass[src].texture == 0)) {
        inputs_ok = false;  // a pass that has not run yet: nothing to read
      }
    }
    if (!inputs_ok) {
      slot_fail(s, pass);
      break;
    }
    // The last pass draws into the window rectangle; the others fill their own texture from its
    // corner.
    if (last) {
      glBindFramebuffer(GL_FRAMEBUFFER, gl_window_fbo);
      glViewport(x, y, w, h);
    } else {
      glBindFramebuffer(GL_FRAMEBUFFER, g.fbo);
      glViewport(0, 0, tw, th);
    }
    glUseProgram(g.program);
    for (i32 j = 0; j < pass.input_count; ++j) {
      const i32 src = pass.inputs[j].source;
      const u32 t = src == POSTFX_INPUT_SOURCE        ? s_fx.source_texture
                    : src == POSTFX_INPUT_MASK        ? s_fx.mask_texture
                    : src == POSTFX_INPUT_SOURCE_DOWN ? g.down_texture
                                                : s->pass[src].texture;
      // Input j sits on texture unit j, and the sampler uniform is pointed at the same unit.
      glActiveTexture(GL_TEXTURE0 + static_cast<u32>(j));
      glBindTexture(GL_TEXTURE_2D, t);
      if (g.sampler[j] >= 0) glUniform1i(g.sampler[j], j);
    }
    // Size and reciprocal describe the output of this pass, not its inputs.
    if (g.u_rcp >= 0) glUniform2f(g.u_rcp, 1.0f / static_cast<float>(tw), 1.0f / static_cast<float>(th));
    if (g.u_size >= 0) glUniform2f(g.u_size, static_cast<float>(tw), static_cast<float>(th));
    // In the last pass gl_FragCoord includes the window offset. u_org carries that offset so a
    // shader can subtract it; inner passes start at 0.
    if (g.u_org >= 0) glUniform2i(g.u_org, last ? x : 0, last ? y : 0);
    for (i32 u = 0; u < pass.uniform_count; ++u) set_uniform(g.uniform[u], pass.uniforms[u]);
    // Screen blending: the result is src + dst * (1 - src), so 0.5 over 0.5 gives 0.75 and values
    // within 0 to 1 cannot exceed 1. The alpha factors keep the window's alpha.
    if (pass.blend == 1) {
      glEnable(GL_BLEND);
      glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
      glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
    }
    if (g.u_uv_rect >= 0) glUniform4f(g.u_uv_rect, 0.0f, 1.0f, 1.0f, 0.0f);
    glBindVertexArray(gl_rs.vao_empty);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    if (pass.blend != 0) glDisable(GL_BLEND);
  }
  // Counting down leaves unit 0 active, which the later code expects.
  for (int u = 3; u >= 0; --u) {
    glActiveTexture(GL_TEXTURE0 + static_cast<u32>(u));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  glBindVertexArray(0);
  glUseProgram(0);
}

}  // namespace

// Installs a copy of the preset, or empties the slot on null. The old pass objects are deleted
// first, and that needs a live context, hence the gl_active test. The shader text is held by
// pointer, so it has to stay alive until the pass is built.
void gl_postfx_slot_set(i32 slot, const post_effect_preset* preset) {
  if (slot < 0 || slot >= POSTFX_SLOTS) return;
  post_effect_slot& s = gl_postfx_slots[slot];
  if (gl_rs.gl_active)
    for (postfx_pass_gl& g : s.pass) release_pass(&g);
  s = post_effect_slot{};
  if (preset == nullptr) return;
  s.preset = *preset;
  // run_slot indexes s.pass by this count, so it is held to the array size.
  if (s.preset.pass_count < 0) s.preset.pass_count = 0;
  if (s.preset.pass_count > POSTFX_MAX_PASSES) s.preset.pass_count = POSTFX_MAX_PASSES;
  s.loaded = true;
}

// The hook runs before the slot is read, so a preset it installs counts in the same call. A slot
// that failed is reported as not loaded.
i32 gl_postfx_slot_loaded(i32 slot) {
  if (slot < 0 || slot >= POSTFX_SLOTS) return 0;
  if (gl_postfx_load_hook != nullptr) gl_postfx_load_hook(slot);
  const post_effect_slot& s = gl_postfx_slots[slot];
  return s.loaded && !s.failed ? 1 : 0;
}

// Allocates or resizes a texture without contents: format -1 is one 8-bit channel, 1 is 16-bit
// float RGBA, any other value 8-bit RGBA. An existing texture keeps its name. On a GL error it is
// deleted and set to 0; a size of 0 or less returns false and leaves it alone.
bool gl_postfx_target_ensure(u32* texture, i32 w, i32 h, i32 format, bool nearest) {
  if (w <= 0 || h <= 0) return false;
  // Errors left by earlier calls are cleared first, or the check below would blame this allocation
  // for them.
  gl_drain_errors();
  if (*texture == 0) glGenTextures(1, texture);
  glBindTexture(GL_TEXTURE_2D, *texture);
  if (format == -1)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
  else if (format == 1)
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
  else
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  if (gl_drain_errors() != 0) {
    glDeleteTextures(1, texture);
    *texture = 0;
    return false;
  }
  return true;
}

// Turns stencil bit 2 of the surface into a 0 or 1 texture inside rect, given as x0, y0, x1, y1.
// The depth and scissor tests have to be off, as gl_postfx_apply arranges, or the draws could lose
// pixels.
bool gl_postfx_pass_targets(i32 index, u32 renderbuffer, i32 w, i32 h, const i32 rect[4]) {
  if (index < 0 || index > 1 || !build_mask_programs()) return false;
  staging_target& t = s_fx.staging[index];
  // The staging target is bound to one renderbuffer and size. The key is cleared first and stored
  // once the framebuffer is complete, so a failed setup is not mistaken for a usable one.
  if (t.renderbuffer != renderbuffer || t.w != w || t.h != h || t.fbo == 0) {
    t.renderbuffer = 0;
    t.w = t.h = 0;
    if (!gl_postfx_target_ensure(&t.texture, w, h, -1, true)) return false;
    if (t.fbo == 0) glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.texture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    const bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (!ok) return false;
    t.renderbuffer = renderbuffer;
    t.w = w;
    t.h = h;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  glViewport(rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]);
  glUseProgram(s_fx.fill.id);
  glUniform4f(s_fx.fill_uv, 0.0f, 1.0f, 1.0f, 0.0f);
  // The first draw writes 0 over the rectangle without a stencil test, clearing the marks of an
  // earlier frame.
  glUniform1f(s_fx.fill_v, 0.0f);
  glBindVertexArray(gl_rs.vao_empty);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glEnable(GL_STENCIL_TEST);
  // Passes where (stencil & 2) == 2: a value of 3 passes, 1 does not. The keep operations leave
  // the surface's stencil as the renderer wrote it.
  glStencilFunc(GL_EQUAL, 2, 2);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glUniform1f(s_fx.fill_v, 1.0f);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDisable(GL_STENCIL_TEST);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

// Starts a new registration by clearing both sources, so it has to come before
// gl_present_hires_window_cropped, whose source it would otherwise erase.
void gl_present_hires_window(u32 fbo, u32 texture, i32 extent_w, i32 extent_h, i32 x, i32 y, i32 w, i32 h) {
  s_fx.primary = mask_source{};
  s_fx.second = mask_source{};
  if (!register_source(&s_fx.primary, fbo, texture, extent_w, extent_h, x, y, w, h)) s_fx.primary = mask_source{};
}

// Registers the second source, shown in part of the output columns. Offset 320 and w 320 of a
// total of 640 give fractions 0.5 to 1.0. A total of 0 leaves it cleared and avoids a division by
// zero. mask_prepare uses it only together with a primary source.
void gl_present_hires_window_cropped(u32 fbo, u32 texture, i32 extent_w, i32 extent_h, i32 x, i32 y, i32 w,
                                     i32 h, i32 offset, i32 total) {
  s_fx.second = mask_source{};
  if (total == 0) return;
  mask_source m{};
  if (!register_source(&m, fbo, texture, extent_w, extent_h, x, y, w, h)) return;
  m.frac0 = static_cast<float>(offset) / static_cast<float>(total);
  m.frac1 = static_cast<float>(offset + w) / static_cast<float>(total);
  s_fx.second = m;
}

// The texture may exist while its contents are not valid, so the caller should look at valid,
// which may be null if not wanted. The texture stays owned by s_fx.
u32 gl_postfx_mask_texture(bool* valid) {
  if (valid != nullptr) *valid = s_fx.mask_valid;
  return s_fx.mask_texture;
}

// Answers from the settings alone, as for a real frame; whether a wanted slot has a preset or has
// failed is not checked here.
bool gl_postfx_active() {
  if (gl_postfx_settings_hook != nullptr) gl_postfx_settings_hook();
  for (i32 i = 0; i < POSTFX_SLOTS; ++i)
    if (slot_wanted(i, true)) return true;
  return false;
}

// Runs the wanted effects on a window rectangle and puts back the tests and the viewport.
// rebuild_mask asks for a fresh mask from the registered sources; real_frame allows anti-aliasing
// and forbids reuse of generated passes.
void gl_postfx_apply(bool rebuild_mask, bool real_frame, i32 x, i32 y, i32 w, i32 h) {
  if (!gl_rs.gl_active) return;
  i32 W = 0, H = 0;
  if (!gl_window_pixels(&W, &H)) return;
  // Clips to the window, moving the edge and shrinking the size together: x -10 with w 100 becomes
  // x 0 with w 90.
  if (x < 0) w += x, x = 0;
  if (w > W - x) w = W - x;
  if (y < 0) h += y, y = 0;
  if (h > H - y) h = H - y;
  // Also catches a rectangle that lies outside the window, whose size is now zero or negative.
  if (w < 8 || h < 8) {
    s_fx.primary = mask_source{};
    return;
  }
  const bool blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST);
  const bool scissor = glIsEnabled(GL_SCISSOR_TEST), stencil = glIsEnabled(GL_STENCIL_TEST);
  GLint vp[4] = {};
  glGetIntegerv(GL_VIEWPORT, vp);
  // The passes draw full-screen triangles that must reach each pixel, and the scissor test would
  // clip the blit in run_slot as well.
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);

  bool mask_tried = false, mask_ok = false;
  for (i32 i = 0; i < POSTFX_SLOTS; ++i) {
    // The settings are tested first, so the load hook runs just for slots that are wanted.
    if (!slot_wanted(i, real_frame) || gl_postfx_slot_loaded(i) == 0) continue;
    post_effect_slot& s = gl_postfx_slots[i];
    if (s.preset.uses_mask) {
      // The mask is prepared at most once per call and shared by the slots; if it is not usable,
      // those that read it are skipped and the others still run.
      if (!mask_tried) {
        mask_tried = true;
        mask_ok = mask_prepare(rebuild_mask, w, h);
      }
      if (!mask_ok) continue;
    }
    if (i == 0) {
      // Written before each run, so a changed setting takes effect without loading the preset
      // again.
      set_named(&s.preset, "u_strength", gl_postfx_config.bloom_strength);
      set_named(&s.preset, "u_thr", gl_postfx_config.bloom_threshold);
    }
    const u64 reused_before = gl_postfx_stats.reused;
    run_slot(&s, real_frame, x, y, w, h);
    if (i == 0) {
      ++gl_postfx_stats.bloom_runs;
      // The counter's growth during the run is the reused count: 5 passes with 2 reused are
      // reported as 3 and 2. The comparison keeps the unsigned subtraction from wrapping.
      const u64 reused = gl_postfx_stats.reused - reused_before;
      const u64 passes = static_cast<u64>(s.preset.pass_count);
      if (gl_postfx_bloom_hook != nullptr) gl_postfx_bloom_hook(passes > reused ? passes - reused : 0, reused);
    }
    if (i >= 2) ++gl_postfx_stats.aa_runs;
  }

  // Sources hold for one frame; keeping them could lead a later rebuild to a surface that is no
  // longer shown.
  s_fx.primary = mask_source{};
  s_fx.second = mask_source{};
  if (blend) glEnable(GL_BLEND);
  if (depth) glEnable(GL_DEPTH_TEST);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  if (stencil) glEnable(GL_STENCIL_TEST);
  glViewport(vp[0], vp[1], vp[2], vp[3]);
  glBindFramebuffer(GL_FRAMEBUFFER, gl_window_fbo);
  glActiveTexture(GL_TEXTURE0);
}

// Draws the texture over (0, 0, w, h) of whichever framebuffer the caller has bound, and returns
// 1, or 0 if it could not draw. The GL state it changes is saved and restored, so it can be called
// in the middle of other drawing. gamma must not be 0, as the shader divides by it.
int gl_postfx_draw(u32 texture, i32 w, i32 h, bool flip, float gamma, bool linear) {
  if (s_fx.draw.failed) return 0;
  if (s_fx.draw.id == 0) {
    s_fx.draw = gl_program_build(k_fullscreen_vs, k_draw_fs, false);
    if (s_fx.draw.failed) return 0;
  }
  // A core profile context does not draw without a vertex array bound, even though the triangle
  // has no attributes.
  if (gl_rs.vao_empty == 0) return 0;
  GLint prog = 0, vao = 0, vp[4] = {}, unit = 0, bound = 0, minf = 0, magf = 0;
  GLboolean mask[4] = {};
  glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  glGetIntegerv(GL_VIEWPORT, vp);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  // The 2D binding belongs to the active unit, so unit 0 is selected before its binding is read,
  // and after the old unit was saved.
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glBindTexture(GL_TEXTURE_2D, texture);
  // Filters are stored in the texture object itself, so the caller's values are read before linear
  // filtering is set for this draw.
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minf);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magf);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  const bool blend = glIsEnabled(GL_BLEND), depth = glIsEnabled(GL_DEPTH_TEST);
  const bool stencil = glIsEnabled(GL_STENCIL_TEST), cull = glIsEnabled(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glViewport(0, 0, w, h);
  const u32 p = s_fx.draw.id;
  glUseProgram(p);
  glUniform1i(glGetUniformLocation(p, "u_tex"), 0);
  glUniform1i(glGetUniformLocation(p, "u_linear"), linear ? 1 : 0);
  glUniform1f(glGetUniformLocation(p, "u_gamma"), gamma);
  if (flip)
    glUniform4f(glGetUniformLocation(p, "u_uv_rect"), 0.0f, 0.0f, 1.0f, 1.0f);
  else
    glUniform4f(glGetUniformLocation(p, "u_uv_rect"), 0.0f, 1.0f, 1.0f, 0.0f);
  glBindVertexArray(gl_rs.vao_empty);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  if (cull) glEnable(GL_CULL_FACE);
  if (stencil) glEnable(GL_STENCIL_TEST);
  if (depth) glEnable(GL_DEPTH_TEST);
  if (blend) glEnable(GL_BLEND);
  // The filters go back while the texture is still bound; the old binding then returns to unit 0
  // before the caller's unit is made active again.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minf);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magf);
  glBindTexture(GL_TEXTURE_2D, static_cast<u32>(bound));
  glActiveTexture(static_cast<u32>(unit));
  glColorMask(mask[0], mask[1], mask[2], mask[3]);
  glViewport(vp[0], vp[1], vp[2], vp[3]);
  glBindVertexArray(static_cast<u32>(vao));
  glUseProgram(static_cast<u32>(prog));
  return 1;
}

// Frees the GL objects and needs their context to be current. The presets stay loaded, so run_slot
// can build everything again in a new context.
void gl_postfx_release() {
  for (post_effect_slot& s : gl_postfx_slots)
    for (postfx_pass_gl& g : s.pass) release_pass(&g);
  if (s_fx.source_texture != 0) glDeleteTextures(1, &s_fx.source_texture);
  if (s_fx.mask_fbo != 0) glDeleteFramebuffers(1, &s_fx.mask_fbo);
  if (s_fx.mask_texture != 0) glDeleteTextures(1, &s_fx.mask_texture);
  // The attached renderbuffer is left alone because it belongs to the surface.
  for (staging_target& t : s_fx.staging) {
    if (t.fbo != 0) glDeleteFramebuffers(1, &t.fbo);
    if (t.texture != 0) glDeleteTextures(1, &t.texture);
  }
  release_program(&s_fx.fill);
  release_program(&s_fx.remap);
  release_program(&s_fx.draw);
  // Clears the names, sizes and mask_valid together, so nothing refers to a deleted object and the
  // next use starts from zero.
  s_fx = postfx_shared{};
}
