// The OpenGL backend's direct operations table ("opengl"), used while no
// render thread runs: state operations record the draw state for the
// batches (and mirror it into the software rasteriser), drawing operations
// feed the batches or draw at once, and transfers keep vram_image
// authoritative for the CPU side by reading the GPU's picture back first.
#include <algorithm>
#include <cstring>

#include "gl/gl_api.h"
#include "gl/draw/gl_batch.h"
#include "gl/gl_diag_rings.h"
#include "gl/thread/gl_frame_perf.h"
#include "gl/draw/gl_direct.h"
#include "gl/draw/gl_exact_raster.h"
#include "gl/draw/gl_direct_table.h"
#include "gl/draw/gl_draw_inputs.h"
#include "gl/draw/gl_draw_state.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/surfaces/gl_hires.h"
#include "gl/draw/gl_pass_guard.h"
#include "gl/draw/gl_pgxp_depth.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_ring_records.h"
#include "gl/thread/gl_ring_front.h"
#include "gl/gl_services.h"
#include "gl/thread/gl_front_sync.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/surfaces/gl_wide.h"
#include "gl/draw/gl_vram_track.h"
#include "diag/recorders.h"
#include "gpu/gpu.h"
#include "gpu/gpu_vblank.h"
#include "gl/draw/gl_display_settle.h"
#include "gl/draw/textured_path.h"
#include "gpu/renderer.h"
#include "gpu/soft/soft.h"
#include "gpu/vram_dirty.h"

// 128 is the neutral modulation: flat_modulation(128) is 16/32 less a hair, which the programs
// double to about 1. With zeros here, flat textured primitives drawn before the first
// op_set_texture_modulation would come out black.
gl_draw_inputs gl_draw_in = [] {
  gl_draw_inputs d{};
  d.mod_r = d.mod_g = d.mod_b = 128;
  return d;
}();

// ---- authority ----

static bool gpu_is_authority() {
  // Decides whether a drawn box must be read back later. While it is false, fills and copies leave
  // gl_rs.readback alone, so a later gl_vram_readback does not replace CPU-side words on their
  // account.
  return !gl_rs.cpu_authoritative && !gpu_display_is_24bit();
}

// Whether the software rasteriser must draw each operation too. Where it returns false, vram_image
// falls behind the surface until gl_vram_readback fetches the changed box, so any CPU-side use of
// the pixels has to go through that call first.
bool gl_software_mirrors() {
  if (!gl_rs.gl_active || gpu_display_is_24bit()) return true;
  return gl_rs.cpu_authoritative && !gl_rs.pass_active;
}

static void upload_pending() {
  if (gl_vram_dirty.count == 0) return;
  gl_upload_dirty_rects();
}

// Brings gl_vram up to date with the surface. The batches are flushed before the box is even
// looked at, because primitives still queued are not in the surface yet. Without the needed flag
// or a valid box the call ends after that flush, so repeated calls with nothing drawn between them
// read no pixels.
void gl_vram_readback(u32 untextured_reason, u32 textured_reason) {
  if (!gl_rs.gl_active || gl_vram == nullptr) return;
  gl_flush_batches(untextured_reason, textured_reason);
  if (!gl_rs.readback_needed || !gl_rs.readback.valid) {
    gl_rs.readback_needed = 0;
    return;
  }
  // CPU-side changes not yet in the surface would be overwritten by what is
  // read: they go up first.
  upload_pending();
  gl_pbo_upload_flush();
  const gl_rect r = gl_rs.readback;
  gl_coh_push(gl_diag_frame(), GL_COH_ENSURE, r.x0, r.y0, r.x1, r.y1);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  // A row length of 1024 makes each row read land one whole VRAM line below the last, so the box
  // goes straight to its own place. For a box from (64, 10) to (95, 20), 32 x 11 words start at
  // px[10][64] and the next row starts 2,048 bytes on. Pack state belongs to the context, so both
  // values return to GL's defaults afterwards.
  glPixelStorei(GL_PACK_ROW_LENGTH, 1024);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_raw_fbo);
  glReadPixels(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
               &gl_vram->px[r.y0][r.x0]);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // The rows changed on the CPU side for those who follow VRAM by its lines
  // (the save-state mirror).
  if (vram_dirty_enabled()) vram_dirty_mark_rect(r.x0, r.y0, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1);
  // The box is consumed: the CPU side now equals the surface there. If it stayed, the next
  // readback would fetch the same pixels again, over whatever the CPU had changed meanwhile.
  gl_rs.readback = gl_rect{};
  gl_rs.readback_needed = 0;
}

void gl_read_vram_words(u16* out) { gl_read_vram_words_noted(out, GL_COH_PEEK, 0, 0, 1023, 511); }

// Copies the whole 1024 x 512 image into `out`, which must hold 524,288 words; kind and the box
// only label the diagnostic ring entry. Unlike gl_vram_readback it leaves gl_vram and the pending
// readback box as they are. With GL inactive `out` is not written at all.
void gl_read_vram_words_noted(u16* out, u8 kind, i32 x0, i32 y0, i32 x1, i32 y1) {
  if (!gl_rs.gl_active) return;
  gl_flush_batches(GL_FLUSH_UNCOUNTED, GL_FLUSH_UNCOUNTED);
  upload_pending();
  gl_rect_unite(&gl_rs.gpu_written, 0, 0, 1023, 511);
  gl_pbo_upload_flush();
  gl_coh_push(gl_diag_frame(), kind, x0, y0, x1, y1);
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_raw_fbo);
  glReadPixels(0, 0, 1024, 512, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

// Queues the inclusive box of a CPU-side change for upload.
static void changed_wrapped(i32 x, i32 y, i32 w, i32 h) {
  // The rectangle may run over the right and bottom edges, where VRAM wraps, so it is cut into up
  // to four parts. With x = 1020 and w = 8, wa is 4 and the parts cover columns 1020..1023 and
  // 0..3. Parts without width or height are skipped, since their inclusive end would lie before
  // their start.
  if (w <= 0 || h <= 0) return;
  x &= 1023;
  y &= 511;
  w = std::min(w, 1024);
  h = std::min(h, 512);
  const i32 wa = std::min(w, 1024 - x), ha = std::min(h, 512 - y);
  auto part = [](i32 px, i32 py, i32 pw, i32 ph) {
    if (pw <= 0 || ph <= 0) return;
    gl_mark_vram_rect_dirty(px, py, px + pw - 1, py + ph - 1);
    gl_vram_tile_mask_set(px, py, px + pw - 1, py + ph - 1, 1);
  };
  part(x, y, wa, ha);
  part(0, y, w - wa, ha);
  part(x, 0, wa, h - ha);
  part(0, 0, w - wa, h - ha);
}

// The blend class handed to the queue with each primitive: -1 for opaque, else the mode 0..3.
// textured_base adds one to it, so that 0 can mean opaque in the vertex.
static i32 current_class() { return gl_rs.semi_transparent ? (gl_rs.semi_mode & 3) : -1; }

// Sub-pixel, w and depth inputs hold for one triangle only. The triangle operations call this
// last, also when GL is inactive, so that the values cannot reach the next triangle if that one
// sets none of its own.
static void clear_pgxp_inputs() {
  gl_pgxp.sub_valid = gl_pgxp.w_valid = gl_pgxp.z_valid = 0;
}

// ---- state ----

// A GPU reset starts the draw state over, as the software rasteriser's.
static void op_init(vram_image* vram) {
  // What is queued was issued under the old state and the old image, so it is drawn before either
  // changes. The draw area is taken from the software rasteriser after soft_init, which keeps the
  // two sides equal.
  gl_flush_batches(GL_FLUSH_UNCOUNTED, GL_FLUSH_UNCOUNTED);
  gl_vram = vram;
  soft_init(vram);
  gl_rs.semi_transparent = gl_rs.semi_mode = 0;
  gl_rs.set_mask_bit = gl_rs.check_mask_bit = 0;
  soft_get_draw_area(&gl_rs.draw_area_left, &gl_rs.draw_area_top, &gl_rs.draw_area_right,
                     &gl_rs.draw_area_bottom);
  gl_draw_in = gl_draw_inputs{};
  // The value-initialised record has a modulation of zero, so the neutral 128 is put back as in
  // the initial gl_draw_in.
  gl_draw_in.mod_r = gl_draw_in.mod_g = gl_draw_in.mod_b = 128;
  gl_pgxp = gl_pgxp_inputs{};
  if (gl_rs.gl_active) {
    // Everything the CPU side holds is the picture now.
    gl_rs.readback = gl_rect{};
    gl_rs.readback_needed = 0;
    gl_mark_vram_rect_dirty(0, 0, 1023, 511);
  }
}
static void op_set_scale(i32 n) { gl_renderer_request_scale(n); }
static i32 op_get_scale() {
  return gl_rs.gl_active ? gl_rs.effective_scale : gl_rs.requested_scale;
}

// No flush is needed here: the class travels with each primitive as an argument of the queue
// calls, which read it through current_class at that moment.
static void op_set_blend_mode(i32 semi, i32 mode) {
  soft_set_blend_mode(semi, mode);
  gl_rs.semi_transparent = semi ? 1 : 0;
  gl_rs.semi_mode = mode & 3;
}

static void op_set_mask_bits(i32 set, i32 check) {
  soft_set_mask_bits(set, check);
  const i32 c = check ? 1 : 0;
  // A change of the check bit flushes while gl_rs still holds the old value, so queued primitives
  // are drawn under the rule they were issued with. A change of the set bit alone does not flush
  // here.
  if (c != gl_rs.check_mask_bit) {
    gl_flush_batches(GL_FLUSH_MASK_BITS_UNTEXTURED, GL_FLUSH_MASK_BITS_TEXTURED);
    if (c && gl_rs.gl_active) {
      // The check tests mask bits already in the surface, so CPU-side changes still waiting must
      // go up before anything is drawn under it.
      upload_pending();
      gl_wide_targets_reseed();
    }
  }
  gl_rs.set_mask_bit = set ? 1 : 0;
  gl_rs.check_mask_bit = c;
}

static void op_set_texture_window(u32 raw) {
  soft_set_texture_window(raw);
  // The word is four 5-bit fields: 0xC21 gives mask x 1, mask y 1, offset x 3 and offset y 0. It
  // is also kept whole, because textured vertices carry it as a float; 20 bits fit a float's
  // 24-bit significand, so no value is rounded.
  gl_draw_in.texture_window = raw & 0xFFFFF;
  gl_draw_in.win_mask_x = raw & 31;
  gl_draw_in.win_mask_y = (raw >> 5) & 31;
  gl_draw_in.win_off_x = (raw >> 10) & 31;
  gl_draw_in.win_off_y = (raw >> 15) & 31;
}

static void op_set_texture_modulation(i32 r, i32 g, i32 b, i32 raw) {
  soft_set_texture_modulation(r, g, b, raw);
  gl_draw_in.mod_r = r & 255;
  gl_draw_in.mod_g = g & 255;
  gl_draw_in.mod_b = b & 255;
  gl_draw_in.mod_raw = raw;
}

static void op_set_vertex_subpixel(i32 enable, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
  soft_set_vertex_subpixel(enable, x0, y0, x1, y1, x2, y2);
  gl_pgxp.sub_valid = enable ? 1 : 0;
  const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
  for (int i = 0; i < 3; ++i) {
    // The inputs are 16.16 fixed point, so 98304 becomes 1.5 pixels. They are stored even when
    // disabled; sub_valid alone decides whether they are used.
    gl_pgxp.sx[i] = static_cast<float>(xs[i]) / 65536.0f;
    gl_pgxp.sy[i] = static_cast<float>(ys[i]) / 65536.0f;
  }
}

static void op_set_vertex_w(i32 enable, float w0, float w1, float w2) {
  soft_set_vertex_w(enable, w0, w1, w2);
  // One w that is zero, negative or NaN invalidates all three, since a triangle cannot be part
  // perspective and part affine. queue_textured tests this flag for its filter choice and for the
  // 1x walk.
  gl_pgxp.w_valid = (enable && w0 > 0 && w1 > 0 && w2 > 0) ? 1 : 0;
  gl_pgxp.w[0] = w0, gl_pgxp.w[1] = w1, gl_pgxp.w[2] = w2;
}

static void op_set_vertex_depth(i32 enable, float z0, float z1, float z2) {
  // The same all-or-nothing rule as for w. The software rasteriser is not told, so depth has an
  // effect on the GL side only.
  gl_pgxp.z_valid = (enable && z0 > 0 && z1 > 0 && z2 > 0) ? 1 : 0;
  gl_pgxp.z[0] = z0, gl_pgxp.z[1] = z1, gl_pgxp.z[2] = z2;
}

static void op_set_dither(i32 flag) { gl_draw_in.dither = flag ? 1 : 0; }

static void op_set_draw_area(i32 left, i32 top, i32 right, i32 bottom) {
  soft_set_draw_area(left, top, right, bottom);
  i32 l, t, r, b;
  // The area is read back from the software rasteriser and compared in that form, so both sides
  // clip to the same values. The flush comes before gl_rs takes the new area, because the queued
  // primitives belong to the old one. Setting an unchanged area costs no flush.
  soft_get_draw_area(&l, &t, &r, &b);
  if (l != gl_rs.draw_area_left || t != gl_rs.draw_area_top || r != gl_rs.draw_area_right ||
      b != gl_rs.draw_area_bottom) {
    gl_pgxp_depth_invalidate(1);
    gl_flush_batches(GL_FLUSH_DRAW_AREA, GL_FLUSH_DRAW_AREA);
  }
  gl_rs.draw_area_left = l, gl_rs.draw_area_top = t;
  gl_rs.draw_area_right = r, gl_rs.draw_area_bottom = b;
}

static void op_set_draw_offset(i32 x, i32 y) {
  // Flushes on each call, even when the offset stays the same, and before either copy of the
  // offset changes.
  gl_flush_batches(GL_FLUSH_DRAW_OFFSET, GL_FLUSH_DRAW_OFFSET);
  soft_set_draw_offset(x, y);
  gl_draw_in.offset_x = x;
  gl_draw_in.offset_y = y;
}

// ---- fills and copies ----

void gl_clear_rect(i32 x, i32 y, i32 w, i32 h, u8 r, u8 g, u8 b) {
  // Clears one part that must already lie inside VRAM; nothing wraps here. The caller binds the
  // target and sees to the scissor test. Coordinates scale with the surface: at hr_scale 4, x =
  // 320 and w = 16 become 1280 and 64.
  if (w <= 0 || h <= 0) return;
  const i32 s = gl_rs.hr_scale;
  glScissor(x * s, y * s, w * s, h * s);
  // glClear obeys the colour and stencil write masks, so masks left narrowed by an earlier draw
  // would leave parts of the old pixels standing. Zero alpha and zero stencil take the mask bit
  // off the cleared pixels.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilMask(0xFF);
  glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 0.0f);
  glClearStencil(0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  const i32 x1 = std::min(x + w - 1, 1023), y1 = std::min(y + h - 1, 511);
  gl_rect_unite(&gl_rs.gpu_written, x, y, x1, y1);
  if (gpu_is_authority()) gl_rect_unite(&gl_rs.readback, x, y, x1, y1);
}

static void op_fill(i32 x, i32 y, i32 w, i32 h, u16 value) {
  gl_settle_24bit_display();
  if (gl_pass_refuse_check("fill", x & 1023, y & 511, w, h) != 0) return;
  gl_pgxp_depth_invalidate(2);
  // The readback goes before the software fill. In the other order it could copy surface pixels
  // from before the fill over the words just filled.
  gl_vram_readback(GL_FLUSH_FILL_UNTEXTURED, GL_FLUSH_FILL_TEXTURED);
  if (gl_software_mirrors()) soft_fill_rect(x, y, w, h, value);
  if (!gl_rs.gl_active || w < 1 || h < 1) return;
  // Finds the batches empty when the readback above has flushed them. It still counts while
  // gl_vram is null, where that call returns before its flush.
  gl_flush_batches(GL_FLUSH_FILL_UNTEXTURED, GL_FLUSH_FILL_TEXTURED);
  upload_pending();
  // Each 5-bit level in the surface's colour basis: k x 8 / 255 with
  // accurate blending, else k / 31 (the 15-bit pack gives k back from both).
  const auto level = [](u32 k) {
    // Level 16 becomes 128 with accurate blending and (4080 + 15) / 31 = 132 without; level 31
    // becomes 248 or 255. The added 15 rounds the division to the nearest value.
    return static_cast<u8>(gl_rs.accurate_blending ? k * 8 : (k * 255 + 15) / 31);
  };
  const u8 r = level(value & 31), g = level((value >> 5) & 31), b = level((value >> 10) & 31);
  gl_bind_vram_target(false);
  x &= 1023;
  y &= 511;
  w = std::min(w, 1024);
  h = std::min(h, 512);
  // Same split at the edges as in changed_wrapped: x = 1000 with w = 48 gives 24 columns from 1000
  // and 24 from 0. Empty parts are passed on to gl_clear_rect, which ignores them.
  const i32 wa = std::min(w, 1024 - x), ha = std::min(h, 512 - y);
  const i32 parts[4][4] = {{x, y, wa, ha}, {0, y, w - wa, ha}, {x, 0, wa, h - ha},
                           {0, 0, w - wa, h - ha}};
  for (const auto& p : parts) gl_clear_rect(p[0], p[1], p[2], p[3], r, g, b);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (const auto& p : parts)
    if (p[2] > 0 && p[3] > 0) gl_hires_windows_fill_rect(p[0], p[1], p[2], p[3], r, g, b);
  // gl_clear_rect has only grown the box; without this flag gl_vram_readback would return before
  // reading it.
  if (gpu_is_authority()) gl_rs.readback_needed = 1;
  gl_history_append(GL_WRITE_FILL, x, y, std::min(x + w - 1, 1023), std::min(y + h - 1, 511));
  for (const auto& p : parts)
    if (p[2] > 0 && p[3] > 0)
      gl_vram_tile_mask_set(p[0], p[1], p[0] + p[2] - 1, p[1] + p[3] - 1, 1);
}

// The two-pass copy of copy_scratch into the bound framebuffer's (dx, dy, w,
// h): pixels without the mask bit under the mask stencil, those with it
// marking the stencil.
static void copy_passes(i32 dx, i32 dy, i32 w, i32 h) {
  // Draws the same six-vertex quad twice, with u_stp_pass telling the program which kind of pixel
  // to keep. The mask bit lives in stencil bit 0, and one draw can apply only one stencil
  // operation to passing pixels, hence two passes. The caller has bound the target and set the
  // scissor.
  const u32 p = gl_copy_scratch_quad(dx, dy, w, h, gl_rs.set_mask_bit != 0);
  glDisable(GL_BLEND);
  glEnable(GL_STENCIL_TEST);
  glStencilMask(1);
  const gl_stencil_setting first = gl_stencil_for_mask(gl_rs.set_mask_bit, gl_rs.check_mask_bit);
  glStencilFunc(first.func, first.ref, 1);
  glStencilOp(GL_KEEP, GL_KEEP, first.pass_op);
  glUniform1i(glGetUniformLocation(p, "u_stp_pass"), 1);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  if (gl_rs.check_mask_bit) {
    // Under the check only pixels with stencil 0 may be written, and they must end up with 1.
    // GL_REPLACE would store the reference value, which is 0 here, so GL_INVERT flips the bit
    // instead. Without the check the reference is free to be 1 and GL_REPLACE stores it.
    glStencilFunc(GL_EQUAL, 0, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INVERT);
  } else {
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  }
  glUniform1i(glGetUniformLocation(p, "u_stp_pass"), 2);
  glDrawArrays(GL_TRIANGLES, 0, 6);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(0);
  glDisable(GL_STENCIL_TEST);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

static void op_copy(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
  gl_settle_24bit_display();
  if (gl_pass_refuse_check("copy", dx & 1023, dy & 511, w, h) != 0) return;
  // As for a fill, the CPU image is made current before the software copy, which reads its source
  // from there.
  gl_vram_readback(GL_FLUSH_COPY_UNTEXTURED, GL_FLUSH_COPY_TEXTURED);
  if (gl_software_mirrors()) soft_copy_rect(sx, sy, dx, dy, w, h);
  if (!gl_rs.gl_active || w < 1 || h < 1) return;
  gl_flush_batches(GL_FLUSH_COPY_UNTEXTURED, GL_FLUSH_COPY_TEXTURED);
  upload_pending();
  sx = std::max(sx, 0), sy = std::max(sy, 0), dx = std::max(dx, 0), dy = std::max(dy, 0);
  // The GL copy is cut at the edges of both rectangles. With sx = 1000, dx = 0 and w = 64 only 24
  // columns remain, since the source ends at column 1023.
  w = std::min({w, 1024 - sx, 1024 - dx});
  h = std::min({h, 512 - sy, 512 - dy});
  if (w < 1 || h < 1) return;
  const i32 s = gl_rs.hr_scale;
  static bool refused = false;
  gl_surface& c = gl_rs.copy_scratch;
  if (!gl_resize_texture_checked(c.texture, &c.width, &c.height, w * s, h * s,
                                 "copy/stencil scratch", &refused))
    return;
  // The source goes through the scratch because source and destination may overlap, and because a
  // texture must not be sampled while it is also the draw target. The scratch starts at (0, 0),
  // whatever the source position was.
  gl_blit_fbo(gl_rs.vram_target.fbo, c.fbo, sx * s, sy * s, 0, 0, w * s, h * s,
              GL_COLOR_BUFFER_BIT);
  gl_bind_vram_target(false);
  glScissor(dx * s, dy * s, w * s, h * s);
  copy_passes(dx, dy, w, h);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Windows get the 1x result of the destination by the next upload of the
  // area; the scaled copy into windows keeps the source's detail.
  if (gl_rs.windowed && gl_hires.count > 0) {
    // Draws still in the deferred queue came before this copy. Replayed afterwards, they would
    // paint over the copied pixels in the windows.
    gl_flush_hires_window_updates();
    const i32 e = gl_rs.effective_scale;
    for (int i = 0; i < gl_hires.count; ++i) {
      const hires_window& win = gl_hires.windows[i];
      // Cuts the destination columns to the window, whose x1 is exclusive. For dx = 300, w = 100
      // and a window from 320 to 640, a is 320 and z is 400, so the source starts 20 columns after
      // sx.
      const i32 a = std::max(dx, win.x0), z = std::min(dx + w, win.x1);
      if (z <= a) continue;
      // Source columns inside the same window copy at window resolution.
      const i32 src_a = sx + (a - dx);
      gl_surface& hs = gl_rs.hires_scratch;
      static bool hs_refused = false;
      if (src_a >= win.x0 && src_a + (z - a) <= win.x1 && hs.fbo != 0 && !hs.failed &&
          gl_resize_texture_checked(hs.texture, &hs.width, &hs.height, (z - a) * e, h * e,
                                    "high-resolution copy scratch", &hs_refused)) {
        // Through the scratch: a blit within one framebuffer may not overlap.
        gl_blit_fbo(win.surface.fbo, hs.fbo, (src_a - win.x0) * e, sy * e, 0, 0, (z - a) * e,
                    h * e, GL_COLOR_BUFFER_BIT);
        gl_blit_fbo(hs.fbo, win.surface.fbo, 0, 0, (a - win.x0) * e, dy * e, (z - a) * e, h * e,
                    GL_COLOR_BUFFER_BIT);
      } else {
        // The source is not wholly inside this window, or its scratch cannot be used. copy_scratch
        // still holds the source as it was before the copy, at scale s, so the columns are taken
        // from there, offset by a - dx.
        gl_copy_texture_scaled(c.texture, (a - dx) * s, 0, s, win.surface.fbo, a - win.x0, dy,
                               z - a, h, e);
      }
    }
  }
  const i32 x1 = dx + w - 1, y1 = dy + h - 1;
  // The drawn area is recorded in any case, the readback box only while the GPU holds the picture.
  gl_rect_unite(&gl_rs.gpu_written, dx, dy, x1, y1);
  if (gpu_is_authority()) {
    gl_rect_unite(&gl_rs.readback, dx, dy, x1, y1);
    gl_rs.readback_needed = 1;
  }
  gl_history_append(GL_WRITE_COPY_SRC, sx, sy, sx + w - 1, sy + h - 1);
  gl_history_append(GL_WRITE_COPY_DST, dx, dy, x1, y1);
  gl_vram_tile_mask_set(dx, dy, x1, y1, 1);
}

// ---- primitives ----

static void op_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 c) {
  // The pattern of the triangle operations: settle the display mode first, since it can decide who
  // draws, let the software rasteriser draw where it mirrors, queue for GL, and drop the
  // per-triangle inputs at the end.
  gl_settle_24bit_display();
  if (gl_software_mirrors()) soft_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
  if (gl_rs.gl_active) {
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const u16 cs[3] = {c, c, c};
    gl_queue_primitive(GL_PRIM_TRIANGLES, xs, ys, cs, 3, current_class());
  }
  clear_pgxp_inputs();
}

static void op_shaded_triangle(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1, i32 x2, i32 y2,
                               u32 c2) {
  gl_settle_24bit_display();
  if (gl_software_mirrors()) soft_draw_shaded_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
  if (gl_rs.gl_active) {
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    // The GL program shades from 15-bit vertex colours.
    const u16 cs[3] = {gpu_color15(c0), gpu_color15(c1), gpu_color15(c2)};
    // gl_queue_primitive has no argument for shading, so the flag is raised around the call. It
    // must fall again at once, or the next flat primitive would be queued as shaded.
    gl_draw_in.shaded = 1;
    gl_queue_primitive(GL_PRIM_TRIANGLES, xs, ys, cs, 3, current_class());
    gl_draw_in.shaded = 0;
  }
  clear_pgxp_inputs();
}

// Before a triangle samples: the page and palette it reads must hold what
// was drawn into them. A bank is its own image; one that keeps the live
// CLUT still reads the palette from VRAM.
static void check_texture_source(i32 texpage, i32 clut_x, i32 clut_y) {
  // The page word holds x in steps of 64 in bits 0..3, y 0 or 256 in bit 4 and the depth in bits
  // 7..8, where 3 counts as 2. 0x11A thus means the page at (640, 256) with 15-bit texels. For a
  // bank with the live CLUT, -1 stands in for the page, leaving only the palette to check.
  const i32 depth = std::min((texpage >> 7) & 3, 2);
  if (!textured_bank_active())
    gl_texpage_cache_invalidate((texpage & 15) * 64, (texpage & 16) ? 256 : 0, depth, clut_x,
                                clut_y);
  else if (textured_bank_live_clut())
    gl_texpage_cache_invalidate(-1, 0, depth, clut_x, clut_y);
}

// A textured vertex with everything but position, uv and colour from the
// primitive's words.
static gl_textured_vertex textured_base(i32 clut_x, i32 clut_y, i32 texpage, i32 raw,
                                        const i32 box[4], bool dither) {
  gl_textured_vertex t{};
  t.tpage_x = static_cast<float>((texpage & 15) * 64);
  t.tpage_y = static_cast<float>((texpage & 16) ? 256 : 0);
  t.clut_x = static_cast<float>(clut_x);
  t.clut_y = static_cast<float>(clut_y);
  t.depth = static_cast<float>(std::min((texpage >> 7) & 3, 2));
  t.raw = raw ? 1.0f : 0.0f;
  for (int i = 0; i < 4; ++i) t.limits[i] = static_cast<float>(box[i]);
  const i32 cls = current_class();
  // Class and dither share one float: opaque is 0, mode 2 is 3, and dithering adds 8, so mode 2
  // dithered is 11. The fields not set here stay zero, among them q, which keeps the triangle
  // affine.
  t.semi = static_cast<float>((cls < 0 ? 0 : cls + 1) + (dither ? 8 : 0));
  t.twin = static_cast<float>(gl_draw_in.texture_window);
  t.a = 1.0f;
  return t;
}

// Modulation colours for the programs' texel x colour x 2: a flat
// primitive's colour in 5-bit levels (texel x level / 16, a hair low so that
// the product rounds down to the level the integer multiply gives), a shaded
// one's with all 8 bits (texel x shade / 128), so that 128 is exactly
// neutral.
static float flat_modulation(i32 m) {
  // Example: texel level 8 with m = 136 is 8 x 17 / 16 = 8.5 exactly. The subtracted 1/2048 makes
  // it about 8.49, which stays on the side of 8, the integer result. The low three bits of m have
  // no effect.
  return static_cast<float>(m >> 3) / 32.0f - 1.0f / 2048.0f;
}
static float shade_modulation(u32 m) { return static_cast<float>(m & 255) / 256.0f; }

// `rect`: for a rectangle's triangle, the half it stands for in the 1x
// rasteriser walk.
static void queue_textured(const i32* xs, const i32* ys, const i32* us, const i32* vs,
                           const u32* colours, bool flat, i32 clut_x, i32 clut_y, i32 texpage,
                           i32 raw, bool use_subpixel, const i32* limits,
                           const gl_exact_triangle* rect = nullptr) {
  // A triangle without limits of its own gets its texel box from the
  // gradient rule, which may move its texel coordinates by one.
  i32 box[4];
  // Copies, because textured_uv_limits may shift them. The vertices use the shifted values, while
  // the 1x walk below is given the caller's own us and vs.
  i32 ua[3] = {us[0], us[1], us[2]}, va[3] = {vs[0], vs[1], vs[2]};
  if (limits != nullptr) {
    std::copy(limits, limits + 4, box);
  } else {
    const uv_limits l = textured_uv_limits(xs, ys, ua, va, false);
    box[0] = l.u_min, box[1] = l.v_min, box[2] = l.u_max, box[3] = l.v_max;
  }
  // Rectangles (the callers with limits of their own) and raw texels are
  // never dithered.
  const bool dither = limits == nullptr && !raw && gl_draw_in.dither && gl_rs.dither_mode != 0;
  gl_textured_vertex base = textured_base(clut_x, clut_y, texpage, raw, box, dither);
  // Real sub-pixel positions are used only when the caller allows them and the primitive carried
  // them. Without those and without w, a triangle counts as 2D for the filter choice, as does
  // anything that brings its own limits.
  const bool sub = use_subpixel && gl_pgxp.sub_valid;
  base.filter = static_cast<float>(textured_filter_value(
      textured_bank_active(), gl_get_texture_filter(),
      limits != nullptr || (!sub && !gl_pgxp.w_valid), textured_lod_on()));
  gl_textured_vertex tri[3];
  for (int i = 0; i < 3; ++i) {
    gl_textured_vertex& t = tri[i];
    t = base;
    t.x = sub ? gl_pgxp.sx[i] : static_cast<float>(xs[i]);
    t.y = sub ? gl_pgxp.sy[i] : static_cast<float>(ys[i]);
    t.u = static_cast<float>(ua[i]);
    t.v = static_cast<float>(va[i]);
    if (flat) {
      t.r = flat_modulation(gl_draw_in.mod_r);
      t.g = flat_modulation(gl_draw_in.mod_g);
      t.b = flat_modulation(gl_draw_in.mod_b);
    } else {
      t.r = shade_modulation(colours[i]);
      t.g = shade_modulation(colours[i] >> 8);
      t.b = shade_modulation(colours[i] >> 16);
    }
  }
  // Must come before the triangle is queued, so that the page and palette are brought up to date
  // for this draw.
  check_texture_source(texpage, clut_x, clut_y);
  // The box comes from the whole-pixel positions even when sub-pixel ones are drawn; the `sub`
  // argument passes that on.
  i32 x0 = xs[0], y0 = ys[0], x1 = xs[0], y1 = ys[0];
  for (int i = 1; i < 3; ++i) {
    x0 = std::min(x0, xs[i]), y0 = std::min(y0, ys[i]);
    x1 = std::max(x1, xs[i]), y1 = std::max(y1, ys[i]);
  }
  ++gl_perf_prims.textured;
  gl_note_drawn_box(x0, y0, x1, y1, sub);
  // The queue sees sub-pixel inputs only for triangles that carry them.
  // A triangle of a draw slot can take the 1x rasteriser walk when the
  // software rasteriser draws it affinely and unfiltered.
  gl_exact_triangle ex{};
  // The walk takes a draw slot's triangle or a rectangle half. Limits without `rect` rule it out,
  // as do valid w values and any texture filter; the queue then gets null and draws the plain way.
  const bool walk = (limits == nullptr || rect != nullptr) && !gl_pgxp.w_valid &&
                    gl_get_texture_filter() == 0;
  if (walk) {
    if (rect != nullptr) {
      ex = *rect;
    } else {
      for (int i = 0; i < 3; ++i) {
        ex.x[i] = xs[i], ex.y[i] = ys[i], ex.u[i] = us[i], ex.v[i] = vs[i];
        // `colours` is null for flat primitives, so it must not be read then. The modulation
        // stored below serves them instead.
        ex.colour[i] = flat ? 0 : colours[i];
      }
    }
    ex.mode = raw ? GL_EXACT_RAW : flat ? GL_EXACT_FLAT : GL_EXACT_SHADED;
    ex.mod_r = gl_draw_in.mod_r, ex.mod_g = gl_draw_in.mod_g, ex.mod_b = gl_draw_in.mod_b;
  }
  // For rectangles the sub-pixel and depth flags are switched off only for the duration of the
  // queue call, then restored, so the caller finds its inputs unchanged.
  const u8 keep_sub = gl_pgxp.sub_valid, keep_z = gl_pgxp.z_valid;
  if (!use_subpixel) gl_pgxp.sub_valid = gl_pgxp.z_valid = 0;
  gl_queue_textured_triangle(tri, current_class(), !flat, walk ? &ex : nullptr);
  gl_pgxp.sub_valid = keep_sub, gl_pgxp.z_valid = keep_z;
}

// Queues a triangle that brings all of its own state, apart from the texture window and the dither
// setting, which still come from gl_draw_in and gl_rs. It always takes the shaded path with
// colours per vertex and passes no exact triangle, so it never takes the 1x walk.
void gl_emit_textured_triangle(const textured_triangle& t) {
  if (!gl_rs.gl_active) return;
  i32 box[4];
  i32 us[3] = {t.u[0], t.u[1], t.u[2]}, vs[3] = {t.v[0], t.v[1], t.v[2]};
  if (t.has_limits) {
    box[0] = t.limits.u_min, box[1] = t.limits.v_min, box[2] = t.limits.u_max,
    box[3] = t.limits.v_max;
  } else {
    const uv_limits l = textured_uv_limits(t.x, t.y, us, vs, t.perspective);
    box[0] = l.u_min, box[1] = l.v_min, box[2] = l.u_max, box[3] = l.v_max;
  }
  const i32 texpage = static_cast<i32>(t.texpage & 0xFFFF);
  const i32 clut_x = static_cast<i32>(t.clut_x & 0xFFFF), clut_y = static_cast<i32>(t.clut_y & 0xFFFF);
  const bool dither = !t.raw && gl_draw_in.dither && gl_rs.dither_mode != 0;
  // A triangle with limits that was not projected is 2D whatever else it carries. Otherwise it is
  // 2D only with neither sub-pixel positions nor perspective.
  const bool is_2d = t.has_limits && !t.projected ? true : (!t.subpixel && !t.perspective);
  const float filter = static_cast<float>(textured_filter_value(
      textured_bank_active(), gl_get_texture_filter(), is_2d, textured_lod_on()));
  gl_textured_vertex tri[3];
  // Projected triangles take their fractional pu and pv in place of the whole texel coordinates.
  // The factor 255/256 on the colours turns c/255 into c/256: 128/255 becomes exactly one half,
  // which the programs double to the neutral 1.
  for (int i = 0; i < 3; ++i) {
    gl_textured_vertex& v = tri[i];
    v = gl_textured_vertex{};
    v.x = t.subpixel ? t.sx[i] : static_cast<float>(t.x[i]);
    v.y = t.subpixel ? t.sy[i] : static_cast<float>(t.y[i]);
    v.u = t.projected ? t.pu[i] : static_cast<float>(us[i]);
    v.v = t.projected ? t.pv[i] : static_cast<float>(vs[i]);
    // Colours of 0..1 in the programs' texel x colour x 2 scale.
    v.r = t.colour[i][0] * (255.0f / 256.0f);
    v.g = t.colour[i][1] * (255.0f / 256.0f);
    v.b = t.colour[i][2] * (255.0f / 256.0f);
    v.a = 1.0f;
    v.tpage_x = static_cast<float>((texpage & 15) * 64);
    v.tpage_y = static_cast<float>((texpage & 16) ? 256 : 0);
    v.clut_x = static_cast<float>(clut_x);
    v.clut_y = static_cast<float>(clut_y);
    v.depth = static_cast<float>(std::min((texpage >> 7) & 3, 2));
    v.raw = t.raw ? 1.0f : 0.0f;
    for (int k = 0; k < 4; ++k) v.limits[k] = static_cast<float>(box[k]);
    v.semi = static_cast<float>((t.semi < 0 ? 0 : (t.semi & 3) + 1) + (dither ? 8 : 0));
    v.q = t.perspective ? t.q[i] : 0.0f;
    v.twin = static_cast<float>(gl_draw_in.texture_window);
    v.filter = filter;
  }
  check_texture_source(texpage, clut_x, clut_y);
  i32 x0 = t.x[0], y0 = t.y[0], x1 = t.x[0], y1 = t.y[0];
  for (int i = 1; i < 3; ++i) {
    x0 = std::min(x0, t.x[i]), y0 = std::min(y0, t.y[i]);
    x1 = std::max(x1, t.x[i]), y1 = std::max(y1, t.y[i]);
  }
  ++gl_perf_prims.textured;
  gl_note_drawn_box(x0, y0, x1, y1, t.subpixel);
  // The triangle's own extras stand in for the primitive's for this draw.
  const gl_pgxp_inputs keep = gl_pgxp;
  gl_pgxp.sub_valid = t.subpixel ? 1 : 0;
  gl_pgxp.z_valid = 0;
  gl_queue_textured_triangle(tri, t.semi < 0 ? -1 : (t.semi & 3), true);
  gl_pgxp = keep;
}

// The oversize path is open only while the native-wide renderer is active, the GPU holds the
// picture and no display settling is latched.
int projected_oversize_enabled() {
  if (!gl_rs.gl_active) return 0;
  return gl_wide.active && !gl_rs.cpu_authoritative && !gl_display_settle.latch ? 1 : 0;
}

int projected_oversize(const projected_oversize_record* rec) {
  if (rec == nullptr || !gl_rs.gl_active) return 0;
  gl_settle_24bit_display();
  // The fan gets the draw area together with the wide view's geometry; the shift counts only while
  // rect_on is set and is 0 otherwise. Each triangle it produces comes back through the callback
  // and is queued like any other.
  const oversize_area area{gl_rs.draw_area_left,  gl_rs.draw_area_top,
                           gl_rs.draw_area_right, gl_rs.draw_area_bottom,
                           gl_wide_ops.rect_on ? gl_wide_ops.rect_shift : 0,
                           gl_wide.margin,        gl_wide_ops.display_origin,
                           gl_wide.width};
  projected_oversize_fan(
      *rec, area, [](const textured_triangle& t, void*) { gl_emit_textured_triangle(t); }, nullptr);
  return 0;
}

int projected_oversize(const projected_oversize_record* rec, u16 texpage, u16 clut_x, u16 clut_y,
                       i32 raw, i32 semi, i32 perspective) {
  if (rec == nullptr) return 0;
  // Works on a copy, so the caller's record keeps its own page, palette and flags while the
  // arguments override them here.
  projected_oversize_record r = *rec;
  r.texpage = texpage, r.clut_x = clut_x, r.clut_y = clut_y;
  r.raw = raw, r.semi = semi, r.perspective = perspective;
  if (gl_front_should_queue()) {
    // Header argument 0: the plain class (no backdrop stretch here).
    void* p = render_ring_reserve(GL_REC_PROJECTED_OVERSIZE, 0, sizeof r);
    // A failed reservation is no error: control falls through to the sync and the triangle is
    // drawn directly, so it is not lost.
    if (p != nullptr) {
      std::memcpy(p, &r, sizeof r);
      render_ring_commit();
      return 0;
    }
  }
  gl_sync_named("projected_oversize");
  return projected_oversize(&r);
}

void gl_exec_projected_oversize(const u8* vertices, u16 texpage, u16 clut_x, u16 clut_y, i32 raw,
                                i32 semi, i32 perspective) {
  projected_oversize_record r{};
  // The vertices arrive as raw bytes that need not be aligned for the record's type, hence the
  // copy. `vertices` must supply sizeof r.v bytes; the fields without an argument stay zero.
  std::memcpy(r.v, vertices, sizeof r.v);
  r.texpage = texpage, r.clut_x = clut_x, r.clut_y = clut_y;
  r.raw = raw, r.semi = semi, r.perspective = perspective;
  projected_oversize(&r);
}

static void op_textured_triangle(i32 x0, i32 y0, i32 u0, i32 v0, i32 x1, i32 y1, i32 u1, i32 v1,
                                 i32 x2, i32 y2, i32 u2, i32 v2, i32 clut_x, i32 clut_y,
                                 i32 texpage) {
  gl_settle_24bit_display();
  if (gl_software_mirrors())
    soft_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y,
                                texpage);
  if (gl_rs.gl_active) {
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const i32 us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    // A flat triangle has no colours of its own: null is passed, and the stored modulation and raw
    // flag apply. The shaded variant passes its colours and its own raw argument.
    queue_textured(xs, ys, us, vs, nullptr, true, clut_x, clut_y, texpage, gl_draw_in.mod_raw,
                   true, nullptr);
  }
  clear_pgxp_inputs();
}

static void op_textured_shaded_triangle(i32 x0, i32 y0, i32 u0, i32 v0, u32 c0, i32 x1, i32 y1,
                                        i32 u1, i32 v1, u32 c1, i32 x2, i32 y2, i32 u2, i32 v2,
                                        u32 c2, i32 clut_x, i32 clut_y, i32 texpage, i32 raw) {
  gl_settle_24bit_display();
  if (gl_software_mirrors())
    soft_draw_textured_shaded_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2,
                                       c2, clut_x, clut_y, texpage, raw);
  if (gl_rs.gl_active) {
    const i32 xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const i32 us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const u32 cs[3] = {c0, c1, c2};
    queue_textured(xs, ys, us, vs, cs, false, clut_x, clut_y, texpage, raw, true, nullptr);
  }
  clear_pgxp_inputs();
}

static void op_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 c) {
  gl_settle_24bit_display();
  if (gl_software_mirrors()) soft_draw_flat_rect(x, y, w, h, c);
  if (!gl_rs.gl_active || w < 1 || h < 1) return;
  // A rectangle has no sub-pixel or depth data, so values meant for a triangle are masked while
  // its halves are queued. The halves share the diagonal from (x + w, y) to (x, y + h), and GL's
  // fill rule draws the pixels along it only once.
  const u8 keep_sub = gl_pgxp.sub_valid, keep_z = gl_pgxp.z_valid;
  gl_pgxp.sub_valid = gl_pgxp.z_valid = 0;
  const u16 cs[3] = {c, c, c};
  const i32 xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
  const i32 xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
  gl_queue_primitive(GL_PRIM_TRIANGLES, xa, ya, cs, 3, current_class());
  gl_queue_primitive(GL_PRIM_TRIANGLES, xb, yb, cs, 3, current_class());
  gl_pgxp.sub_valid = keep_sub, gl_pgxp.z_valid = keep_z;
}

// Turns a start and an exclusive end into the inclusive texel range. 16 to 32 gives 16..31; the
// mirrored 31 to 15 gives 16..31 too, as the end is left out on either side. 240 to 272 crosses a
// multiple of 256, so the wrapped range cannot be one interval and becomes 0..255. Equal ends give
// a single texel.
void gl_rect_sampling_limits(i32 start, i32 end, i32* first, i32* last) {
  const i32 lo = std::min(start, end), hi = std::max(start, end);
  *last = end > start ? hi - 1 : hi;
  *first = (end < start && lo < *last) ? lo + 1 : lo;
  if ((*first >> 8) != (*last >> 8)) {
    *first = 0;
    *last = 255;
  } else {
    *first &= 255;
    *last &= 255;
  }
}

void gl_draw_rect_batched(i32 x, i32 y, i32 w, i32 h, i32 u_start, i32 v_start, i32 u_end,
                          i32 v_end, i32 clut_x, i32 clut_y, i32 texpage) {
  if (w <= 0 || h <= 0) return;
  i32 box[4];
  gl_rect_sampling_limits(u_start, u_end, &box[0], &box[2]);
  gl_rect_sampling_limits(v_start, v_end, &box[1], &box[3]);
  // A mirrored axis moves both ends up by one because GL samples at pixel centres. From 31 down to
  // 15 over 16 pixels, the ends become 32 and 16: the first centre reads 31.5, texel 31, and the
  // last 16.5, texel 16. Unshifted, they would read 30 and 15, and 15 lies outside the limits.
  const i32 ua = u_end < u_start ? u_start + 1 : u_start, ub = u_end < u_start ? u_end + 1 : u_end;
  const i32 va = v_end < v_start ? v_start + 1 : v_start, vb = v_end < v_start ? v_end + 1 : v_end;
  const i32 xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
  const i32 uA[3] = {ua, ub, ua}, vA[3] = {va, va, vb};
  const i32 xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
  const i32 uB[3] = {ub, ua, ub}, vB[3] = {va, vb, vb};
  // At 1x the two triangles walk the software rectangle's texels instead,
  // the first its upper rows, the second its lower ones.
  gl_exact_triangle ra{};
  // The walk gets the rectangle itself: its corner, its size and the unshifted texel ends, with
  // u[0], v[0] as start and u[1], v[1] as end. Both halves carry the same data and differ only in
  // `rect`.
  ra.x[0] = x, ra.y[0] = y, ra.rect_w = w, ra.rect_h = h;
  ra.u[0] = u_start, ra.v[0] = v_start, ra.u[1] = u_end, ra.v[1] = v_end;
  gl_exact_triangle rb = ra;
  ra.rect = GL_EXACT_RECT_UPPER, rb.rect = GL_EXACT_RECT_LOWER;
  queue_textured(xa, ya, uA, vA, nullptr, true, clut_x, clut_y, texpage, gl_draw_in.mod_raw,
                 false, box, &ra);
  queue_textured(xb, yb, uB, vB, nullptr, true, clut_x, clut_y, texpage, gl_draw_in.mod_raw,
                 false, box, &rb);
}

static void op_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 clut_x, i32 clut_y,
                             i32 texpage) {
  gl_settle_24bit_display();
  if (gl_software_mirrors()) soft_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, texpage);
  // An unscaled rectangle is the scaled one with as many texels as pixels, so the ends are simply
  // u + w and v + h.
  if (gl_rs.gl_active) gl_draw_rect_batched(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, texpage);
}

static void op_textured_rect_scaled(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1,
                                    i32 clut_x, i32 clut_y, i32 texpage) {
  gl_settle_24bit_display();
  if (gl_software_mirrors())
    soft_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
  if (gl_rs.gl_active) gl_draw_rect_batched(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
}

static void op_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 c) {
  gl_settle_24bit_display();
  if (gl_software_mirrors()) soft_draw_flat_line(x0, y0, x1, y1, c);
  if (!gl_rs.gl_active) return;
  const i32 xs[2] = {x0, x1}, ys[2] = {y0, y1};
  const u16 cs[2] = {c, c};
  gl_queue_primitive(GL_PRIM_LINES, xs, ys, cs, 2, current_class());
}

static void op_shaded_line(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1) {
  gl_settle_24bit_display();
  if (gl_software_mirrors()) soft_draw_shaded_line(x0, y0, c0, x1, y1, c1);
  if (!gl_rs.gl_active) return;
  const i32 xs[2] = {x0, x1}, ys[2] = {y0, y1};
  const u16 cs[2] = {gpu_color15(c0), gpu_color15(c1)};
  // Raised for this one call only, as in the shaded triangle.
  gl_draw_in.shaded = 1;
  gl_queue_primitive(GL_PRIM_LINES, xs, ys, cs, 2, current_class());
  gl_draw_in.shaded = 0;
}

// ---- transfers ----

static void op_poke(i32 x, i32 y, u16 value) {
  gl_settle_24bit_display();
  if (gl_pass_refuse_check("poke", x & 1023, y & 511, 1, 1) != 0) return;
  // The order matters: the surface is read first, then the word is changed, then the change is
  // queued for upload. A readback after the poke could put the older surface word back over it.
  gl_vram_readback();
  soft_poke(x, y, value);
  if (gl_rs.gl_active) changed_wrapped(x, y, 1, 1);
}

static void op_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
  gl_settle_24bit_display();
  if (gl_pass_refuse_check("upload", x & 1023, y & 511, w, h) != 0) return;
  // Same order as in op_poke. An upload running over an edge is queued in parts by
  // changed_wrapped.
  gl_vram_readback();
  soft_upload(x, y, w, h, pixels);
  if (gl_rs.gl_active) changed_wrapped(x, y, w, h);
}

static u16 op_vram_read(i32 x, i32 y) {
  gl_settle_24bit_display();
  // The first read after drawing fetches the whole changed box. Further reads then find it empty
  // and cost little more than a look at the batches.
  gl_vram_readback();
  return soft_vram_read(x, y);
}

static void op_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out) {
  gl_settle_24bit_display();
  gl_vram_readback();
  soft_vram_transfer_out(x, y, w, h, out);
}

static i32 op_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
  gl_settle_24bit_display();
  gl_vram_readback();
  // The picture is composed by the software renderer from vram_image, so without the readback it
  // would lack what only the GPU has drawn.
  return soft_render_display(out, stride, x, y, w, h);
}

static renderer_backend_ops make_direct() {
  // Starts from a copy of the software table, so an operation not replaced here runs the software
  // version. A new operation that changes VRAM therefore needs an entry of its own, or the surface
  // will not learn of the change.
  renderer_backend_ops t = soft_backend_ops;
  t.name = "opengl";
  t.init = op_init;
  t.set_scale = op_set_scale;
  t.get_scale = op_get_scale;
  t.set_blend_mode = op_set_blend_mode;
  t.set_mask_bits = op_set_mask_bits;
  t.set_texture_window = op_set_texture_window;
  t.set_texture_modulation = op_set_texture_modulation;
  t.set_vertex_subpixel = op_set_vertex_subpixel;
  t.set_vertex_w = op_set_vertex_w;
  t.set_dither = op_set_dither;
  t.fill = op_fill;
  t.copy = op_copy;
  t.draw_flat_triangle = op_flat_triangle;
  t.draw_shaded_triangle = op_shaded_triangle;
  t.draw_textured_triangle = op_textured_triangle;
  t.draw_textured_shaded_triangle = op_textured_shaded_triangle;
  t.draw_flat_rect = op_flat_rect;
  t.draw_textured_rect = op_textured_rect;
  t.draw_textured_rect_scaled = op_textured_rect_scaled;
  t.draw_flat_line = op_flat_line;
  t.draw_shaded_line = op_shaded_line;
  t.render_display = op_render_display;
  // The hires display reads the 1x image too: the software scaled shadow
  // and native-wide buffers are not the GL renderer's.
  t.render_display_hires = op_render_display;
  t.poke = op_poke;
  t.vram_read = op_vram_read;
  t.upload = op_upload;
  t.vram_transfer_out = op_vram_transfer_out;
  t.set_draw_area = op_set_draw_area;
  t.set_draw_offset = op_set_draw_offset;
  t.set_vertex_depth = op_set_vertex_depth;
  t.notify_vram_change = nullptr;
  t.hd_upload = nullptr;
  // Comes last and gets the finished table, so what it sets wins over the assignments above.
  gl_direct_table_fill(&t);
  return t;
}

const renderer_backend_ops* gl_direct_ops() {
  // Built on the first call, not during static initialisation, so the copy of soft_backend_ops
  // does not depend on the order in which globals are set up.
  static const renderer_backend_ops direct = make_direct();
  return &direct;
}

const renderer_backend_ops* gl_ops_table() {
  // Looked up on each call, so a table pointer kept across a start or stop of the render thread
  // can be the wrong one.
  return gl_render_thread_on == 1 ? gl_front_ops() : gl_direct_ops();
}
