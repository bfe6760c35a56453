#include "gl/present/present_gl.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "diag/recorders.h"
#include "widescreen/ws_margin.h"
#include "gl/gl_api.h"
#include "gl/draw/gl_batch_flush.h"
#include "gl/present/gl_blend.h"
#include "gl/gl_diag_rings.h"
#include "gl/draw/gl_direct.h"
#include "gl/thread/gl_display_frame.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/gl_host_port.h"
#include "gl/postfx/gl_postfx.h"
#include "gl/present/gl_present_counters.h"
#include "gl/present/gl_present_draw.h"
#include "gl/present/gl_present_slots.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/gl_resources.h"
#include "gl/gl_state_port.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/thread/gl_threads.h"
#include "gl/draw/gl_vram_track.h"
#include "gl/present/gl_vr.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer.h"
#include "platform/host_clock.h"
#include "platform/host_time.h"
#include "platform/host_gl.h"
#include "platform/host_sdl.h"
#include "gl/surfaces/dynres_link.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_commands.h"
#include "gl/present/present_dirty.h"
#include "gl/present/present_finish.h"
#include "gl/present/present_overlays.h"
#include "present/present_pacing.h"
#include "gl/present/present_state.h"
#include "present/interpolation.h"
#include "gl/present/present_path.h"
#include "platform/env_switches.h"

namespace {

// The CPU image texture's allocated size and the last-present capture.
struct gl_present_side {
  i32 cpu_w = 0, cpu_h = 0;
  gl_surface capture;
  std::vector<u32> cpu_pixels;  // the fallback's CPU image
};
gl_present_side s_side;

bool gl_drawable(i32* w, i32* h) {
  if (!gl_rs.gl_active || gl_rs.window == nullptr) return false;
  return host_window_size_in_pixels(gl_rs.window, w, h) && *w > 0 && *h > 0;
}

void bind_window(i32 x, i32 y, i32 w, i32 h) {
  i32 dw = 0, dh = 0;
  gl_drawable(&dw, &dh);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_DEPTH_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The image box counts rows from the top; GL from the bottom.
  glViewport(x, dh - y - h, w, h);
}

// Draws `texture` with the present program into the image box; a picture
// of `lines` source lines gets the scanlines (0: none).
void blit(u32 texture, const float uv[4], bool linear, const present_box& box, i32 lines) {
  bind_window(box.x, box.y, box.w, box.h);
  gl_present_blit(texture, uv, linear, lines);
}

// ---- passes ----

bool pass_ready() {
  gl_front_sync("present_pass");
  return gl_rs.gl_active != 0 && gl_rs.vram_target.fbo != 0;
}

// Batches and uploads reach the surface; what the renderer changed since the
// last present becomes present-dirty (its tile mask is handed over).
void pass_flush(i32 site_untextured, i32 site_textured) {
  gl_flush_batches(static_cast<u32>(site_untextured), static_cast<u32>(site_textured));
  gl_upload_dirty_rects();
  for (i32 r = 0; r < 32; ++r) {
    u64 bits = gl_vram_tiles.rows[r];
    gl_vram_tiles.rows[r] = 0;
    while (bits != 0) {
      const i32 c = __builtin_ctzll(bits);
      bits &= bits - 1;
      present_dirty_mark(c * 16, r * 16, 16, 16);
    }
  }
}

void pass_clear() {
  i32 dw = 0, dh = 0;
  if (!gl_drawable(&dw, &dh)) return;
  bind_window(0, 0, dw, dh);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// The displayed area of the internal-scale surface (VRAM row y at texture
// row y x scale), half a source texel inset at 1x.
void pass_draw_area(i32 x, i32 y, i32 w, i32 h, bool linear, present_box image) {
  if (w <= 0 || h <= 0) return;
  const i32 x0 = x & 1023, y0 = y & 511;
  float uv[4];
  gl_present_area_uv(x0, y0, w, h, gl_rs.hr_scale, uv);
  blit(gl_rs.vram_target.texture, uv, gl_present_area_linear(w, h, gl_rs.hr_scale, image.w, image.h, linear), image,
       h);
  // The post-effect mask reads the stencil of what was shown.
  gl_present_hires_window(gl_rs.vram_target.fbo, gl_rs.vram_target.texture, 1024, 512, x0, y0, w, h);
}

// The bezel behind a picture that does not cover the drawable, uploaded
// again whenever set_bezel changed it or the renderer was made anew.
void pass_draw_bezel() {
  static u32 generation = 0;
  const present_bezel_image& b = present_bezel;
  if (b.generation != generation || (gl_bezel_texture == 0 && !b.rgba.empty())) {
    generation = b.generation;
    gl_bezel_upload(b.rgba.empty() ? nullptr : b.rgba.data(), b.width, b.height);
  }
  i32 dw = 0, dh = 0;
  if (!gl_drawable(&dw, &dh)) return;
  gl_present_texture(dw, dh, 0, 0, 0, 0);  // called only when the picture does not cover
}

// The native-wide target showing display origin x (null: none).
const gl_wide_target* wide_target_of(i32 origin_x) {
  if (gl_wide.width <= 0) return nullptr;
  for (const gl_wide_target& t : gl_wide.targets)
    if (t.used && t.surface.fbo != 0 && t.origin == origin_x) return &t;
  return nullptr;
}

// ---- temporal blending: presentation's settings and cadence for the
// renderer's capture ring ----

void blend_settings_sync() {
  const interpolation_settings& s = interpolation_state;
  gl_blend_settings& c = gl_blend_config;
  c.on = s.active;
  c.held_off = s.flip_held;
  c.type = (s.mode & INTERP_HOLD) != 0 ? 2 : (s.mode & INTERP_CHANGE_ADAPTIVE) != 0 ? 1 : 0;
  c.flip_aware = s.flip_aware;
  c.guest_hz = s.guest_hz;
  c.present_hz = s.present_hz;
  c.diag = s.diag;
}

void blend_reset() { interpolation_blend_reset(); }
void blend_slot_next(bool cycle, double* a, double* b) {
  present_blend_slot_next(&interpolation_blend.slots, cycle ? 1 : 0, a, b);
}
int blend_cadence_update(u64 now, u64 frequency, double a, double b) {
  return present_cadence_update(&interpolation_blend.cadence, static_cast<double>(now), static_cast<double>(frequency),
                                gl_blend_config.guest_hz, gl_blend_config.present_hz, a, b);
}
int blend_cadence_phase(u64 now, u64* due, double* phase) {
  return present_cadence_phase(&interpolation_blend.cadence, static_cast<double>(now), due, phase);
}
u64 blend_next_due() { return present_cadence_next_due(&interpolation_blend.cadence); }
// One composed present: probe (path 4, which runs the post effects), finish.
void blend_finish(i32 cw, i32 ch, i32 x, i32 y, i32 w, i32 h) {
  present_probe_log(PRESENT_PATH_BLEND, 0, 0, cw, ch, x, y, w, h);
  present_finish();
  ++present_state.presents;
}
u64 blend_now() { return present_clock()->now(); }
u64 blend_frequency() { return present_clock()->frequency(); }
void blend_sleep_us(u64 us) { host_sleep_us(static_cast<u32>(us)); }

const gl_blend_services k_blend_services = {
    .vr_active = nullptr,
    .reset = blend_reset,
    .slot_next = blend_slot_next,
    .cadence_update = blend_cadence_update,
    .cadence_phase = blend_cadence_phase,
    .cadence_next_due = blend_next_due,
    .finish = blend_finish,
    .now = blend_now,
    .frequency = blend_frequency,
    .sleep_us = blend_sleep_us,
};

// Captures the shown area for blending and runs the presents that are due;
// false (the present draws the picture itself) when blending is off or the
// area cannot be captured. High-resolution windows are not captured.
bool pass_blend_take(i32 x, i32 y, i32 w, i32 h, bool linear, bool standard_aspect, bool wide, i32 origin_x) {
  blend_settings_sync();
  if (!gl_blend_config.on || gl_rs.windowed) return false;
  u32 fbo = gl_rs.vram_target.fbo;
  if (wide) {
    const gl_wide_target* t = wide_target_of(origin_x);
    if (t == nullptr) return false;
    gl_wide_copy_center(t->surface.fbo, origin_x);
    fbo = t->surface.fbo;
  }
  gl_blend_hooks = k_blend_services;
  if (gl_blend_capture_frame(fbo, x & 1023, y & 511, w, h, linear, standard_aspect, wide, origin_x, y, true) == 0)
    return false;
  interpolation_blend.captured = gl_blend.captures;
  interpolation_blend.capture_skipped = gl_blend.skipped;
  const u64 composed = gl_blend.composed;
  gl_blend_capture_dump();
  // Nothing was due (the cadence declined): show the newest capture once.
  if (gl_blend.composed == composed)
    return gl_present_compose(gl_rs.blend_ring[gl_blend.previous], gl_rs.blend_ring[gl_blend.newest], 1.0f, 0) != 0;
  return true;
}

i32 pass_wide_width(i32 origin_x) { return wide_target_of(origin_x) != nullptr ? gl_wide.width : 0; }

// Rows y .. y + h of the wide target (its whole width), after its 4:3 centre
// was copied in.
void pass_draw_wide(i32 origin_x, i32 y, i32 h, bool linear, present_box image) {
  const gl_wide_target* t = wide_target_of(origin_x);
  if (t == nullptr || h <= 0 || t->surface.width <= 0 || t->surface.height <= 0) return;
  gl_wide_copy_center(t->surface.fbo, origin_x);
  const float s = static_cast<float>(t->surface.height) / 512.0f;
  const float tw = static_cast<float>(t->surface.width), th = static_cast<float>(t->surface.height);
  const float k = s < 2.0f ? 0.5f : 0.5f / s;
  const float v0 = ((y & 511) * s + k) / th, v1 = (((y & 511) + h) * s - k) / th;
  const float uv[4] = {k / tw, v0, 1.0f - 2.0f * k / tw, v1 - v0};
  const bool shrink = s >= 2.0f && (tw > image.w * 1.25f || h * s > image.h * 1.25f);
  blit(t->surface.texture, uv, linear || shrink, image, h);
}

void pass_draw_cpu(const u32* bgra, i32 w, i32 h, bool linear, const present_cpu_layout& l) {
  if (w <= 0 || h <= 0 || gl_rs.present_texture == 0) return;
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, gl_rs.present_texture);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  if (w == s_side.cpu_w && h == s_side.cpu_h) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    s_side.cpu_w = w;
    s_side.cpu_h = h;
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  const float uv[4] = {l.uv[0], l.uv[1], l.uv[2] - l.uv[0], l.uv[3] - l.uv[1]};
  blit(gl_rs.present_texture, uv, linear, l.rect, h);
}

// The window image into the capture texture (bottom row first, as GL reads).
void pass_capture() {
  i32 dw = 0, dh = 0;
  if (!gl_drawable(&dw, &dh)) return;
  gl_surface& c = s_side.capture;
  if (c.fbo == 0 || c.width != dw || c.height != dh) {
    gl_surface_release(&c);
    if (!gl_surface_create(&c, dw, dh, false)) return;
  }
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.fbo);
  glBlitFramebuffer(0, 0, dw, dh, 0, 0, dw, dh, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void pass_draw_capture(present_box image, bool linear, bool top_down) {
  if (s_side.capture.fbo == 0) return;
  // The capture is bottom-up: its top row is the texture's last.
  const float uv[4] = {0.0f, top_down ? 0.0f : 1.0f, 1.0f, top_down ? 1.0f : -1.0f};
  // The capture is a finished window picture: its scanlines are in it.
  blit(s_side.capture.texture, uv, linear, image, 0);
}

const present_gl_passes k_passes = {
    .ready = pass_ready,
    .flush = pass_flush,
    .clear = pass_clear,
    .draw_bezel = pass_draw_bezel,
    .blend_take = pass_blend_take,
    .draw_area = pass_draw_area,
    .wide_width = pass_wide_width,
    .draw_wide = pass_draw_wide,
    .draw_cpu = pass_draw_cpu,
    .capture = pass_capture,
    .draw_capture = pass_draw_capture,
    .switch_scale = nullptr,
};

// ---- backend ----

bool be_read_rgb(u8* out, i32 w, i32 h) {
  gl_front_sync("present_read");
  if (!gl_rs.gl_active) return false;
  std::vector<u8> rows(static_cast<size_t>(w) * h * 3);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  const size_t line = static_cast<size_t>(w) * 3;
  for (i32 y = 0; y < h; ++y)
    std::copy_n(rows.data() + static_cast<size_t>(h - 1 - y) * line, line,
                out + static_cast<size_t>(y) * line);
  return true;
}

bool be_read_pixel(i32 x, i32 y, u8 rgb[3]) {
  gl_front_sync("present_read");
  i32 dw = 0, dh = 0;
  if (!gl_drawable(&dw, &dh) || x < 0 || y < 0 || x >= dw || y >= dh) return false;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, dh - 1 - y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return true;
}

// The image rectangle in GL's bottom-up window coordinates: the VR capture's
// source, and the post effects' output rectangle.
void be_post_effects(bool from_blend, present_box image) {
  i32 dw = 0, dh = 0;
  if (!gl_drawable(&dw, &dh)) return;
  const i32 y = dh - image.y - image.h;
  gl_last_present_rect = gl_present_rect{image.x, y, image.w, image.h};
  if (gl_postfx_active()) gl_postfx_apply(!from_blend, true, image.x, y, image.w, image.h);
}

u32 be_error_code() {
  gl_front_sync("present_error");
  return gl_rs.gl_active ? static_cast<u32>(glGetError()) : 0u;
}

// The swap's wait (vsync) is no render work: dynamic resolution takes it
// out of the frame's busy time.
void be_swap() {
  gl_front_sync("present_swap");
  if (gl_rs.context == nullptr) return;
  // The HUD match counts are the emulation thread's: a record's present
  // took them when it was queued.
  gl_present_counters_roll(render_thread_is_current() != 0);
  const u64 t0 = plat_monotonic_ns();
  gl_swap_buffers();  // hands the frame to the present thread when it runs
  const u64 waited = plat_monotonic_ns() - t0;
  gl_host().note_present_ms(waited / 1000000);
  dynres_wait_add(DYNRES_WAIT_SWAP, waited);
}

u64 be_frame_number() { return present_host_frame(); }

// CPU-side changes marked for upload: the list belongs to the context's thread.
void mark_upload(i32 x0, i32 y0, i32 x1, i32 y1) {
  gl_front_sync("upload_mark");
  gl_mark_vram_rect_dirty(x0, y0, x1, y1);
}

const present_backend k_backend = {
    .drawable_size = gl_drawable,
    .read_rgb = be_read_rgb,
    .read_pixel = be_read_pixel,
    .error_code = be_error_code,
    .post_effects = be_post_effects,
    .xr_wants_frames = nullptr,
    .swap = be_swap,
    .frame_number = be_frame_number,
};

// ---- the host overlays a display-frame record carries ----

// Read through the save-state layer's port at each frame, so a port
// installed after the presenter came up is seen.
bool overlay_modal() { return gl_state().modal_overlay_open(); }
template <int I>
int overlay_image(const u32** pixels, i32* width, i32* height) {
  return gl_state().overlay_image[I](pixels, width, height);
}
double overlay_slide() { return gl_state().bottom_panel_slide(); }
void overlay_before_present() { gl_state().before_present(); }

// One host overlay image over the finished picture, nearest.
void overlay_draw(const u32* pixels, i32 width, i32 height, present_box box) {
  i32 dw = 0, dh = 0;
  if (!gl_drawable(&dw, &dh)) return;
  gl_present_image(pixels, width, height, box.w, box.h, box.x, box.y, dw, dh);
}

const gl_overlay_providers k_overlay_providers = {
    .modal_open = overlay_modal,
    .image = {overlay_image<0>, overlay_image<1>, overlay_image<2>, overlay_image<3>},
    .slide = overlay_slide,
    .before_present = overlay_before_present,
};

// ---- the route's presenter ----

// The displayed area drawn at internal scale; when that declines, the CPU
// image brought up to date (sync_cpu) and presented as an image.
void note_present(u8 path, i32 src_w, i32 src_h, i32 value0, i32 value1) {
  present_gl_note(static_cast<u32>(host_frame_count), path, src_w, src_h, value0, value1);
}

bool route_present(const gpu_display_state* d, bool plain, bool linear) {
  // PSX_GL_FORCE_CPU_PRESENT=1: always the read-back CPU image (read once).
  static const bool force_cpu = [] {
    const char* v = env_switch_value("PSX_GL_FORCE_CPU_PRESENT");
    return v != nullptr && v[0] == '1';
  }();
  const bool wide = !plain && ws_native_wide_in_effect() != 0 && renderer_has_wide_display() != 0;
  // While the render thread runs, the present goes to it as a display-frame
  // record (frame generation plans from these); a refused record presents
  // here after the synchronisation.
  if (!force_cpu) {
    const i32 oversize[6] = {d->display_x, d->display_y, d->width, d->height, linear ? 1 : 0, plain ? 1 : 0};
    const i32 wide_args[4] = {d->display_x, d->display_y, d->height, linear ? 1 : 0};
    if (wide ? gl_queue_display_frame(32, 4, wide_args) : gl_queue_display_frame(31, 6, oversize)) return true;
  }
  gl_front_sync("present");
  if (force_cpu) {
    // straight to the CPU image below
  } else if (wide) {
    if (gl_present_oversize_wide(d->display_x, d->display_y, d->height, linear) != 0) {
      note_present(GL_PRES_WIDE, d->width, d->height, d->display_x, d->display_y);
      return true;
    }
  } else if (gl_present_oversize(d->display_x, d->display_y, d->width, d->height, linear, plain) != 0) {
    note_present(GL_PRES_VRAM, d->width, d->height, d->display_x, d->display_y);
    return true;
  }
  gl_vram_readback();
  const size_t n = static_cast<size_t>(d->width) * d->height;
  if (s_side.cpu_pixels.size() < n) s_side.cpu_pixels.resize(n);
  renderer_render_display(s_side.cpu_pixels.data(), d->width * 4, d->display_x, d->display_y,
                          d->width, d->height);
  gl_present(s_side.cpu_pixels.data(), d->width, d->height, linear, plain, 0);
  note_present(GL_PRES_CPU, d->width, d->height, d->display_x, d->display_y);
  return true;
}

bool route_present_image(const u32* bgra, i32 w, i32 h, bool plain) {
  gl_front_sync("present");
  if (bgra == nullptr) {
    present_blank_frame();
    note_present(GL_PRES_BLANK, 0, 0, 0, 0);
    return true;
  }
  gl_present(bgra, w, h, false, plain, 0);
  note_present(GL_PRES_CPU, w, h, 0, 0);
  return true;
}

bool s_registered = false;

}  // namespace

bool present_gl_hold_frame() {
  if (!s_registered) return false;
  gl_front_sync("present_hold");
  if (present_hold_last() != 0) return true;
  present_blank_frame();  // nothing was shown yet: black under the overlays
  note_present(GL_PRES_BLANK, 0, 0, 0, 0);
  return true;
}

bool gl_renderer_created = false;

// The centre pixel is not read back: a present stays free of a GPU wait.
bool present_gl_registered() { return s_registered; }

bool present_gl_frame(const gpu_display_state* d, bool plain, bool linear) {
  return s_registered && route_present(d, plain, linear);
}
bool present_gl_image(const u32* pixels, i32 w, i32 h, bool plain) {
  return s_registered && route_present_image(pixels, w, h, plain);
}

void present_gl_register() {
  present_set_gl_passes(&k_passes);
  present_set_backend(&k_backend);
  present_set_upload_marker(mark_upload);
  gl_upload_observer = present_note_upload;
  s_registered = true;
  gl_overlays = k_overlay_providers;
  present_set_overlay_draw(overlay_draw);
  gl_renderer_created = true;
}

void present_gl_unregister() {
  // The render thread presents through these passes: it runs what is
  // queued and gives the context back before they go.
  gl_threads_stop();
  present_set_gl_passes(nullptr);
  present_set_backend(nullptr);
  present_set_upload_marker(nullptr);
  gl_upload_observer = nullptr;
  s_registered = false;
  gl_overlays = gl_overlay_providers{};
  present_set_overlay_draw(nullptr);
  gl_renderer_created = false;
  if (glDeleteTextures != nullptr) gl_surface_release(&s_side.capture);
  s_side = gl_present_side{};
}
