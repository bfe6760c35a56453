// The OpenGL renderer's creation on the game window (or a windowless
// context) and its teardown: the context, the entry points, the built-in
// programs, the 1x images, the scaled surface and every object the modules
// make, released in one place.
#include "gl/gl_renderer.h"
#include "gl/gl_startup.h"
#include "gl/draw/gl_exact_raster.h"

#include "gl/present/gl_present_slots.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/gl_api.h"
#include "gl/draw/gl_direct_table.h"
#include "gl/draw/gl_batch.h"
#include "gl/present/gl_blend.h"
#include "gl/gl_faults.h"
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/framegen/gl_framegen_deadline.h"
#include "gl/framegen/gl_framegen_generate.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/draw/gl_pass_guard.h"
#include "gl/postfx/gl_postfx.h"
#include "gl/present/gl_present_slots.h"
#include "gl/present/gl_present_draw.h"
#include "gl/surfaces/gl_scale.h"
#include "gl/gl_shader_sources.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/thread/gl_threads.h"
#include "gl/draw/gl_vram_track.h"
#include "gl/surfaces/gl_wide.h"
#include "gpu/gpu.h"
#include "platform/host_gl.h"
#include "gl/surfaces/dynres_link.h"
#include "gl/present/present_gl_services.h"
#include "platform/env_switches.h"

// Adapts host_gl_proc to the callback that gl_api_load takes. The user pointer has to be the
// context passed beside this function in gl_renderer_create, or the cast is wrong.
static void* lookup(void* user, const char* name) {
  return host_gl_proc(static_cast<host_gl_context*>(user), name);
}

// ---- programs ----

static bool build(gl_program* p, const char* vs, const char* fs, bool dual, int index) {
  // When broken_program equals this index, a fragment source that uses an undeclared name replaces
  // the real one, so the compile fails and the caller's failure path runs as it would for a real
  // error. Both present programs share one index, and the first of them then already ends the
  // creation.
  if (gl_faults.broken_program == index)
    fs = "#version 330 core\nout vec4 frag;\nvoid main() { frag = undefined_name; }\n";
  *p = gl_program_build(vs, fs, dual);
  return !p->failed;
}

// Fills the struct by position, so the names below must stay in the order of its fields. A uniform
// that the linked program does not have comes back as -1.
static void primitive_uniforms(u32 p, gl_primitive_uniforms* u) {
  auto at = [p](const char* n) { return glGetUniformLocation(p, n); };
  *u = {at("u_shift"),   at("u_xoff"),     at("u_xhalf"),    at("u_xscale"),  at("u_xcenter"),
        at("u_zbias"),   at("u_dither"),   at("u_accurate"), at("u_bcls"),    at("u_badd"),
        at("u_vram"),    at("u_palette"),  at("u_hd_texture"), at("u_semipass"),
        at("u_semimode"), at("u_maskset"), at("u_aniso")};
}

// Uniform defaults of a primitive program: no native-wide translation or
// stretch, the VRAM surface's sub-pixel shift.
static void primitive_defaults(u32 p, const gl_primitive_uniforms& u) {
  // glUniform calls act on the current program, so it is bound first. The values then stay with
  // the program until they are changed.
  glUseProgram(p);
  glUniform1f(u.u_shift, gl_rs.shift_target);
  glUniform1f(u.u_xoff, 0.0f);
  glUniform1f(u.u_xhalf, 512.0f);
  glUniform1f(u.u_xscale, 1.0f);
  glUniform1f(u.u_xcenter, 0.0f);
  glUniform1f(u.u_zbias, 0.0f);
  // Dithering and accurate blending may have been set before the context existed. upload_int skips
  // the upload in that case, and these lines are where the stored values reach the program.
  glUniform1i(u.u_dither, gl_rs.dither_mode);
  glUniform1i(u.u_accurate, gl_rs.accurate_blending);
  glUniform1i(u.u_bcls, 0);
  // The textured and untextured programs both come through here. From this line on, a location of
  // -1 means that the program at hand lacks the uniform.
  if (u.u_badd >= 0) glUniform1i(u.u_badd, 0);
  if (u.u_vram >= 0) glUniform1i(u.u_vram, 0);
  if (u.u_palette >= 0) glUniform1i(u.u_palette, 0);
  if (u.u_hd_texture >= 0) glUniform1i(u.u_hd_texture, 1);
  if (u.u_semipass >= 0) glUniform1i(u.u_semipass, 0);
  if (u.u_semimode >= 0) glUniform1i(u.u_semimode, 0);
  if (u.u_maskset >= 0) glUniform1i(u.u_maskset, 0);
  // Clamped again although gl_texture_lod clamps too, because the stored value may not have come
  // from that command: 0 is uploaded as 1 and 64 as 16.
  if (u.u_aniso >= 0) glUniform1i(u.u_aniso, std::clamp(gl_rs.anisotropy, 1, 16));
  glUseProgram(0);
}

// The handle is reset even when there was nothing to delete, which also clears its failed flag and
// lets teardown run again without deleting an id twice.
static void delete_program(gl_program* p) {
  if (p->id != 0 && glDeleteProgram != nullptr) glDeleteProgram(p->id);
  *p = gl_program{};
}

// ---- vertex layouts ----

static void layout_attrib(u32 index, i32 count, i32 stride, i32 offset) {
  // The pointer call records the buffer bound to GL_ARRAY_BUFFER into the bound vertex array, so
  // both must be bound before this is called. The offset is in bytes and travels as a pointer only
  // because the GL signature demands it.
  glEnableVertexAttribArray(index);
  glVertexAttribPointer(index, count, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
}

static void make_layouts() {
  glGenVertexArrays(1, &gl_rs.vao_untextured);
  glGenBuffers(1, &gl_rs.vbo_untextured);
  glBindVertexArray(gl_rs.vao_untextured);
  glBindBuffer(GL_ARRAY_BUFFER, gl_rs.vbo_untextured);
  // Six floats make the 24-byte vertex: two at bytes 0 to 7, four at bytes 8 to 23. The code that
  // fills this buffer must write the same layout.
  layout_attrib(0, 2, 24, 0);
  layout_attrib(1, 4, 24, 8);

  glGenVertexArrays(1, &gl_rs.vao_textured);
  glGenBuffers(1, &gl_rs.vbo_textured);
  glBindVertexArray(gl_rs.vao_textured);
  glBindBuffer(GL_ARRAY_BUFFER, gl_rs.vbo_textured);
  // Each entry is {byte offset, float count} and its index is the attribute location. The counts
  // add up to 27 floats, so the stride is 27 * 4 = 108 bytes, and the last entry ends there: 104 +
  // 4. Adding or widening an attribute moves every later offset and the stride.
  static const i32 k_textured[14][2] = {{0, 2},  {8, 2},  {16, 4}, {32, 2}, {40, 2},
                                        {48, 1}, {52, 1}, {56, 4}, {72, 1}, {76, 1},
                                        {80, 1}, {84, 4}, {100, 1}, {104, 1}};
  for (u32 i = 0; i < 14; ++i) layout_attrib(i, k_textured[i][1], 108, k_textured[i][0]);

  glGenVertexArrays(1, &gl_rs.vao_position);
  glGenBuffers(1, &gl_rs.vbo_position);
  glBindVertexArray(gl_rs.vao_position);
  glBindBuffer(GL_ARRAY_BUFFER, gl_rs.vbo_position);
  layout_attrib(0, 2, 8, 0);

  // These two have no attributes enabled. A core profile refuses to draw without a bound vertex
  // array, even when the vertex shader takes no inputs.
  glGenVertexArrays(1, &gl_rs.vao_empty);
  glGenVertexArrays(1, &gl_rs.vao_empty2);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---- the scaled surface ----

// The VRAM target and copy_scratch at hr_scale, one scale lower after each
// failure, down to 1.
static bool allocate_scaled_surface() {
  // Ends because each failed pass lowers hr_scale by one and a failure at 1 returns false. Success
  // needs both surfaces at the same scale.
  for (;;) {
    const i32 s = gl_rs.hr_scale;
    // Simulated failure for scales at or above fail_surface_from; 0 turns it off. With a value of
    // 3 and a start at 4, scales 4 and 3 are refused, 2 is really tried, and gl_alloc_retries has
    // grown by 2.
    const bool fault = gl_faults.fail_surface_from > 0 && s >= gl_faults.fail_surface_from;
    bool ok = !fault && gl_create_vram_target(s, &gl_rs.vram_target);
    if (ok) {
      // The scratch follows the scale only up to 2048 on each side: 2048x1024 at scale 2, and
      // 2048x2048 at scale 4, where the target itself is 4096x2048.
      ok = gl_surface_create(&gl_rs.copy_scratch, std::min(1024 * s, 2048),
                             std::min(512 * s, 2048), false);
      // gl_surface_create cleans up after itself, but the target made just before has to be
      // released here, so that the next, smaller attempt does not compete with it for memory.
      if (!ok) gl_surface_release(&gl_rs.vram_target);
    }
    if (ok) return true;
    if (s <= 1) return false;
    std::printf("tarnwick: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n",
                1024 * s, 512 * s, s, s - 1);
    // Both scales drop together, so the distance between them stays as choose_scale set it. The
    // shifts derived from them are computed later, in set_uniform_defaults, and so see the final
    // values.
    --gl_rs.hr_scale;
    --gl_rs.effective_scale;
    ++gl_rs.gl_alloc_retries;
  }
}

// ---- teardown ----

static void delete_texture(u32* t) {
  if (*t != 0) glDeleteTextures(1, t);
  *t = 0;
}

// Needs the context current. Ids of 0 are skipped, so a creation that stopped halfway is released
// by the same path as a complete one.
static void release_objects() {
  if (glDeleteTextures == nullptr) return;  // no entry points: nothing was made
  // A real frame held back by frame generation is shown before it goes.
  gl_present_hold_release();
  gl_generation_release();
  gl_framegen_timer_release();
  gl_hires_windows_release();
  gl_exact_raster_release();
  gl_native_wide_release();  // also forgets the current wide target
  gl_pass_backups_release();
  gl_postfx_release();
  gl_blend_release();
  gl_present_draw_release();
  gl_surface_release(&gl_rs.vram_target);
  gl_surface_release(&gl_rs.copy_scratch);
  gl_surface_release(&gl_rs.hires_scratch);
  if (gl_rs.vram_raw_fbo != 0) glDeleteFramebuffers(1, &gl_rs.vram_raw_fbo);
  gl_rs.vram_raw_fbo = 0;
  delete_texture(&gl_rs.vram_color_1x);
  delete_texture(&gl_rs.vram_raw_1x);
  delete_texture(&gl_rs.present_texture);
  for (u32& t : gl_rs.blend_ring) delete_texture(&t);
  // The comma keeps both actions under the if: the id is deleted first and zeroed after, since the
  // delete call reads it through the same pointer.
  for (u32* vao : {&gl_rs.vao_untextured, &gl_rs.vao_textured, &gl_rs.vao_position,
                   &gl_rs.vao_empty, &gl_rs.vao_empty2})
    if (*vao != 0) glDeleteVertexArrays(1, vao), *vao = 0;
  for (u32* vbo : {&gl_rs.vbo_untextured, &gl_rs.vbo_textured, &gl_rs.vbo_position})
    if (*vbo != 0) glDeleteBuffers(1, vbo), *vbo = 0;
  // Every program made by build must be listed here; one left out would not be deleted and would
  // keep a stale id after the context is gone.
  for (gl_program* p : {&gl_rs.prog_untextured, &gl_rs.prog_textured, &gl_rs.prog_copy,
                        &gl_rs.prog_wide_copy, &gl_rs.prog_pack, &gl_rs.prog_mask_stencil,
                        &gl_rs.prog_present, &gl_rs.prog_present_plain, &gl_rs.prog_blend,
                        &gl_rs.prog_rescale})
    delete_program(p);
}

// The order matters: the context can be made current here only after the render thread has let go
// of it, the deletes need it current, and the entry points are cleared last because the deletes
// call through them. It also runs after a failed creation and before a repeated one.
void gl_renderer_teardown() {
  gl_threads_stop();  // the render thread gives the context back first
  if (gl_rs.context != nullptr) {
    host_gl_make_current(gl_rs.context);
    release_objects();
    host_gl_context_destroy(gl_rs.context);
  }
  gl_rs.context = nullptr;
  gl_rs.window = nullptr;
  gl_rs.gl_active = 0;
  // Vertices still queued for this context are dropped, so they cannot be drawn by the next one.
  gl_ub.count = gl_ub.line_count = 0;
  gl_tb.count = 0;
  gl_deferred_release();
  std::free(gl_rs.staging);
  gl_rs.staging = nullptr;
  // Creation points this hook at gl_upload_dirty_rects, which has no context to work with from
  // here on.
  gl_vram_dirty_flush = nullptr;
  gl_api_clear();
}

// Shared exit for each step that fails once a context exists. It returns 0 so that callers can
// pass the result straight on.
static int fail() {
  std::printf("tarnwick: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
  gl_renderer_teardown();
  return 0;
}

// ---- creation ----

static bool create_present_side() {
  gl_rs.present_texture = gl_create_texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!build(&gl_rs.prog_present, gl_src_present_vs, gl_src_present_fs, false, GL_PROGRAM_PRESENT))
    return false;
  if (!build(&gl_rs.prog_present_plain, gl_src_present_vs, gl_src_present_plain_fs, false, GL_PROGRAM_PRESENT))
    return false;
  if (!build(&gl_rs.prog_blend, gl_src_present_vs, gl_src_blend_fs, false, GL_PROGRAM_BLEND))
    return false;
  for (u32& t : gl_rs.blend_ring) t = gl_create_texture(GL_RGBA8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE);
  // gl_create_texture leaves its texture bound, so the last one of the ring is unbound here.
  glBindTexture(GL_TEXTURE_2D, 0);
  for (const u32 id : {gl_rs.prog_present.id, gl_rs.prog_present_plain.id}) {
    glUseProgram(id);
    glUniform1i(glGetUniformLocation(id, "u_tex"), 0);
    // Offset 0, 0 and size 1, 1 stand for the whole texture, the default until a present sets
    // another rectangle.
    glUniform4f(glGetUniformLocation(id, "u_uv_rect"), 0.0f, 0.0f, 1.0f, 1.0f);
  }
  glUseProgram(gl_rs.prog_blend.id);
  // The two frames are read from units 0 and 1, so a blend draw must have both textures bound at
  // the same time.
  glUniform1i(glGetUniformLocation(gl_rs.prog_blend.id, "u_prev"), 0);
  glUniform1i(glGetUniformLocation(gl_rs.prog_blend.id, "u_curr"), 1);
  glUniform4f(glGetUniformLocation(gl_rs.prog_blend.id, "u_uv_rect"), 0.0f, 0.0f, 1.0f, 1.0f);
  glUseProgram(0);
  return true;
}

// The variables start at 0, so a query that GL refuses leaves 0 for gl_scale_max_dim.
// GL_MAX_VIEWPORT_DIMS writes two integers, hence the array. Errors of a refused query are
// discarded here and do not count against a later check.
static void read_limits() {
  GLint tex = 0, rb = 0, vp[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
  gl_drain_errors();
  gl_rs.gl_max_dim = gl_scale_max_dim(tex, rb, vp[0], vp[1], env_switch_value("PSX_GL_MAX_DIM"));
  gl_rs.budget_bytes = gl_scale_budget(env_switch_value("PSX_GL_VRAM_BUDGET_MB"));
}

// Needs the results of read_limits. The requested scale is kept unchanged for reports. hr_scale
// sizes the VRAM target, while effective_scale is the one that the hires windows and the read-back
// use; the two may differ when windowed is set.
static void choose_scale() {
  gl_scale_choice c = gl_scale_choose(gl_rs.requested_scale, gl_rs.gl_max_dim, gl_rs.budget_bytes,
                                      gl_scale_hires_mode(env_switch_value("PSX_GL_HIRES_WINDOW")));
  gl_scale_report(c, gl_rs.requested_scale, gl_rs.gl_max_dim, gl_rs.budget_bytes, stdout);
  gl_rs.windowed = c.windowed ? 1 : 0;
  gl_rs.effective_scale = c.effective_scale;
  gl_rs.hr_scale = c.hr_scale;
  gl_rs.gl_clamp_reason = c.clamp_reason;
}

static bool build_primitive_programs() {
  // The chain stops at the first failure, and programs after it are not built. Only the textured
  // program passes true for dual source, so only its fragment shader has the second output,
  // blend_factor, bound.
  return build(&gl_rs.prog_untextured, gl_src_primitive_untextured_vs,
               gl_src_primitive_untextured_fs, false, GL_PROGRAM_UNTEXTURED) &&
         build(&gl_rs.prog_textured, gl_src_primitive_textured_vs, gl_src_primitive_textured_fs,
               true, GL_PROGRAM_TEXTURED) &&
         build(&gl_rs.prog_copy, gl_src_copy_vs, gl_src_copy_fs, false, GL_PROGRAM_COPY) &&
         build(&gl_rs.prog_wide_copy, gl_src_wide_copy_vs, gl_src_copy_fs, false,
               GL_PROGRAM_WIDE_COPY) &&
         build(&gl_rs.prog_pack, gl_src_fullscreen_vs, gl_src_pack_fs, false, GL_PROGRAM_PACK) &&
         build(&gl_rs.prog_mask_stencil, gl_src_fullscreen_vs, gl_src_mask_stencil_fs, false,
               GL_PROGRAM_MASK_STENCIL) &&
         build(&gl_rs.prog_rescale, gl_src_fullscreen_vs, gl_src_rescale_fs, false,
               GL_PROGRAM_RESCALE);
}

static bool create_1x_images() {
  // 1024 * 512 * 4 = 2,097,152 bytes, four for each VRAM pixel. Teardown frees it, also when a
  // later step fails.
  gl_rs.staging = static_cast<u8*>(std::malloc(1024 * 512 * 4));
  if (gl_rs.staging == nullptr) return false;
  gl_rs.vram_color_1x = gl_create_texture(GL_RGBA8, 1024, 512, GL_RGBA, GL_UNSIGNED_BYTE);
  const u8 black[4] = {0, 0, 0, 0};
  if (gl_rs.vram_color_1x != 0)
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, black);
  // An integer texture takes GL_RED_INTEGER data and is complete only with nearest filtering,
  // which gl_create_texture sets.
  gl_rs.vram_raw_1x = gl_create_texture(GL_R16UI, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT);
  const u16 zero = 0;
  if (gl_rs.vram_raw_1x != 0) {
    // The alignment of 1 is not put back, so later uploads start from tightly packed rows unless
    // they set their own.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  glFinish();
  // If just one of the two was made it is not deleted here; the caller's fail() does that.
  return gl_rs.vram_color_1x != 0 && gl_rs.vram_raw_1x != 0;
}

static void set_uniform_defaults() {
  // Half a scaled pixel, measured in 1x pixels, less 1/64: 0.484375 at scale 1, 0.109375 at scale
  // 4 and exactly 0 at scale 32. This has to run after allocate_scaled_surface, which may still
  // lower both scales.
  gl_rs.shift_target = 0.5f / static_cast<float>(gl_rs.hr_scale) - 1.0f / 64.0f;
  gl_rs.shift_effective = 0.5f / static_cast<float>(gl_rs.effective_scale) - 1.0f / 64.0f;
  primitive_uniforms(gl_rs.prog_untextured.id, &gl_rs.uni_untextured);
  primitive_uniforms(gl_rs.prog_textured.id, &gl_rs.uni_textured);
  primitive_defaults(gl_rs.prog_untextured.id, gl_rs.uni_untextured);
  primitive_defaults(gl_rs.prog_textured.id, gl_rs.uni_textured);
  for (u32 p : {gl_rs.prog_copy.id, gl_rs.prog_wide_copy.id}) {
    glUseProgram(p);
    glUniform1f(glGetUniformLocation(p, "u_shift"), gl_rs.shift_target);
    glUniform1f(glGetUniformLocation(p, "u_xoff"), 0.0f);
    glUniform1f(glGetUniformLocation(p, "u_xhalf"), 512.0f);
    glUniform1i(glGetUniformLocation(p, "u_src"), 0);
    glUniform2f(glGetUniformLocation(p, "u_src_div"), 1.0f, 1.0f);
    glUniform2f(glGetUniformLocation(p, "u_src_off"), 0.0f, 0.0f);
  }
  // The names are set on all three programs without asking which has them: glUniform ignores
  // location -1, so a missing one does nothing.
  for (u32 p : {gl_rs.prog_pack.id, gl_rs.prog_mask_stencil.id, gl_rs.prog_rescale.id}) {
    glUseProgram(p);
    glUniform1i(glGetUniformLocation(p, "u_src"), 0);
    glUniform1i(glGetUniformLocation(p, "u_hr"), 0);
  }
  glUseProgram(0);
}

// glClear obeys the scissor test and the colour and stencil masks, so all of them are opened
// first; otherwise part of the new surface would keep undefined contents. The masks stay open and
// the scissor stays off afterwards.
static void clear_target() {
  glBindFramebuffer(GL_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glDisable(GL_SCISSOR_TEST);
  glViewport(0, 0, gl_rs.vram_target.width, gl_rs.vram_target.height);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Returns 1 only when every required step succeeded, else 0 with nothing kept alive in GL. A
// second call tears the old renderer down first. Steps depend on earlier ones: limits before the
// scale, the scale before the surface, the surface before the shifts.
int gl_renderer_create(host_window* window) {
  if (gl_rs.context != nullptr) gl_renderer_teardown();
  // The context.
  gl_rs.window = window;
  char why[256] = {0};
  if (window != nullptr) {
    const char* stage = "create";
    gl_rs.context = host_gl_context_create(window, &stage, why, sizeof why);
    if (gl_rs.context == nullptr) {
      if (std::strcmp(stage, "make_current") == 0)
        std::printf("tarnwick: MakeCurrent failed (%s)\n", why);
      else
        std::printf("tarnwick: GL context creation failed (%s)\n", why);
      // No fail() here: there is no context and no loaded entry point, so there is nothing to
      // release.
      return 0;
    }
  } else {
    gl_rs.context = host_gl_context_create_headless(why, sizeof why);
    if (gl_rs.context == nullptr) {
      std::printf("tarnwick: GL context creation failed (%s)\n", why);
      return 0;
    }
  }
  // 4 (first, so that every later call has its entry point). The entry points.
  if (const char* missing = gl_api_load(lookup, gl_rs.context)) {
    std::printf("tarnwick: GL entry point %s missing\n", missing);
    return fail();
  }
  gl_present_slots_install();  // framebuffer 0 may mean the present thread's slot
  // The swap interval (adaptive refused: 1).
  if (!host_gl_set_swap_interval(gl_rs.context, gl_rs.gl_swap_interval) &&
      gl_rs.gl_swap_interval < 0) {
    // Only a negative, adaptive interval is retried. The stored value is changed as well, so it
    // matches what is in force.
    host_gl_set_swap_interval(gl_rs.context, 1);
    gl_rs.gl_swap_interval = 1;
  }
  // 3.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  std::printf("tarnwick: OpenGL context created (%s)\n", version != nullptr ? version : "?");
  // The present side.
  if (!create_present_side()) return fail();
  // Limits, budget, scale.
  read_limits();
  choose_scale();
  // The primitive and utility programs.
  if (!build_primitive_programs()) return fail();
  // The staging buffer and the 1x images.
  if (!create_1x_images()) return fail();
  // The scaled surface, retried one scale lower on failure.
  if (!allocate_scaled_surface()) return fail();
  // The raw image's framebuffer.
  if (!gl_create_fbo(&gl_rs.vram_raw_fbo, gl_rs.vram_raw_1x, 0)) return fail();
  // The window copies' scratch (absent when it cannot be made).
  if (gl_rs.windowed && !gl_surface_create(&gl_rs.hires_scratch, 64, 64, false))
    gl_rs.hires_scratch.failed = true;
  // The row tables of the 1x rasteriser walk (without them every textured
  // triangle takes the plain path).
  gl_exact_raster_create();
  // Uniform defaults and vertex layouts.
  set_uniform_defaults();
  make_layouts();
  // A cleared surface.
  clear_target();
  // Everything to upload, everything to present.
  gl_vram_dirty_clear();
  // The bounds are inclusive, so this covers all 1024x512 pixels. The list is cleared first, and
  // the next flush then uploads the whole of VRAM over the black surface.
  gl_mark_vram_rect_dirty(0, 0, 1023, 511);
  gl_vram_tile_mask_set_all();
  // Installed only now that the textures and the target it uploads into exist.
  gl_vram_dirty_flush = gl_upload_dirty_rects;
  gl_rs.stencil_mask_synced = 1;
  gl_rs.gpu_written = gl_rs.hires_written = gl_rs.readback = gl_rect{};
  gl_rs.displayed_area = gl_rect{};
  gl_rs.gl_active = 1;
  // The last steps, such as the uniforms, layouts and clear, do not check for errors themselves,
  // so one is caught here. gl_active is already 1 at this point, and fail() sets it back to 0.
  if (gl_drain_errors() != 0) return fail();
  // Ready.
  if (gl_rs.cpu_authoritative)
    std::printf("tarnwick: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x "
                "authority, no FBO readback)\n",
                gl_rs.effective_scale, gl_rs.windowed ? " windowed" : "");
  else
    std::printf("tarnwick: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, "
                "texture window, GPU copy/upload)\n",
                gl_rs.effective_scale, gl_rs.windowed ? " windowed" : "");
  std::printf("tarnwick: GL textured batching = %s\n", gl_textured_batching_label());
  dynres_renderer_started();
  postfx_renderer_started();
  return 1;
}
