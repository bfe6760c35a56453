/*
 * Opens a VRAM rectangle for one guest render pass and puts the rectangle and the renderer's
 * bookkeeping back when the pass closes. The begin calls meet in gl_pass_open, which checks,
 * flushes, backs up and only then marks the pass active; the end calls copy the picture out before
 * gl_pass_close rolls back. Plain pictures collect in generation slots, which are activated later
 * and composed into presents by time, while eyes go to a stereo stage that is swapped in when both
 * are there. The planner turns measured pass and composition times into a set of phases.
 * Everything shares the single module m and is reached mainly through s_ops.
 */
#include "gl/render_pass/render_pass_gl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/clock.h"
#include "diag/recorders.h"
#include "gl/gl_api.h"
#include "gl/draw/gl_batch_link.h"
#include "gl/draw/gl_pass_guard.h"
#include "diag/png_writer.h"
#include "gl/present/gl_present_compose.h"
#include "gl/gl_renderer.h"
#include "gl/surfaces/gl_targets.h"
#include "gpu/gpu.h"
#include "platform/host_clock.h"
#include "platform/output_folder.h"
#include "present/interpolation.h"
#include "present/pass_dumps.h"
#include "present/pass_plan.h"
#include "gl/present/present_dirty.h"
#include "gl/present/present_overlays.h"
#include "gl/present/present_state.h"
#include "gl/render_pass/render_pass.h"
#include "present/render_pass_rects.h"
#include "platform/env_switches.h"

namespace {

constexpr i32 kFlushReason = 8369;  // batch flush before a pass opens or closes
constexpr u64 kFnvBasis = 0x14650FB0739D0383ull;
constexpr u64 kFnvPrime = 0x100000001B3ull;

// The renderer bookkeeping a closed pass must leave as it found it.
struct bookkeeping {
  gl_rect gpu_written, hires_written, readback, displayed_area;
  u8 readback_needed, stencil_mask_synced;
  // The copies in both directions use the size of this array, so its length has to match
  // present_state.dirty_mask.
  u64 dirty_mask[32];
};

// One half of a double buffer. The stage at m.published is shown while the other one, at
// m.published ^ 1, collects the next pair; eyes must reach 3 before the two may swap.
struct stereo_stage {
  gl_surface eye[2];
  i32 x, y, w, h;
  u32 eyes;  // bit 0 left, bit 1 right
  u64 pair, clock;
  u64 keys[2];
  u32 flags[2];
};

// All state of the pass machinery, held in the single instance m. render_pass_gl_reset destroys
// and rebuilds it in place, so the defaults given here are also the state after a reset.
struct pass_module {
  u32 open;
  u8 local_view;
  i32 type;
  i32 x, y, w, h;
  i32 force = -1;      // forced refusal: -1 undecided
  i32 verify = -1;     // PSX_RENDER_PASS_VERIFY: -1 unread
  // Starts at 1, so a session that has not compared anything reports a matching restore.
  i32 verify_result = 1;
  pass_begin_diagnostics diag;
  // Backup of the pass rectangle, kept for reuse.
  gl_pass_backup backup;
  std::vector<u16> cpu;  // the rectangle's 1x pixels
  // Set after a rollback, when the rectangle again equals the backup, and clear after a commit,
  // when it does not.
  u8 backup_valid;
  // Place, size and scale the backup was taken at; all five have to match before it is used again.
  i32 bx, by, bw, bh, bscale;
  bookkeeping saved;
  // Verify of the restore.
  std::vector<u16> verify_raw;
  // Hash of the whole 1x shadow VRAM at the open, not just of the pass rectangle.
  u64 verify_hash;
  // Generation slots.
  pass_gen_slot slots[3];
  // Outlives the pass: a plain pass without capture adds its picture to the slot that the last
  // capturing pass picked.
  i32 capture_slot = 1;
  u64 sequence;
  u32 flip_shown;
  // Grows with each texture creation and each fresh backup. note_cost compares it with
  // changes_at_open to tell whether a measured pass also paid for such set-up work.
  u32 texture_changes;
  u32 changes_at_open;
  u64 reused;
  u64 committed;
  // Stereo.
  stereo_stage stages[2];
  i32 published;
  u8 pair_available;
  u32 presentation;
  u64 pairs_presented;
  stereo_capture_record records[100];
  u32 record_count;
  u64 records_serial;  // the stereo dump arming the records belong to
  // Planning.
  pass_cost_tracker tracker;
  i32 tracker_w, tracker_h;
  u64 pass_ticks;  // pass time since the last plan
  u64 compose_ticks;     // in-between composition time since the last plan
  double compose_cost;  // smoothed ticks of one composition
  pass_plan_record record;
  u64 probes;
  pass_diag_record counters;
  u64 dump_number;
};
pass_module m;

bool gl_ready() { return gl_rs.gl_active != 0 && gl_rs.vram_target.fbo != 0; }
bool display_24bit() { return (gpu.display_depth & 1u) != 0; }

// Reads the switch once and keeps the answer in m.force. Only the first character counts: "1"
// forces refusal, while "", "0" and "01" do not. pass_force_refuse can replace the cached answer
// at any time.
bool forced_refusal() {
  if (m.force < 0) {
    const char* v = env_switch_value("PSX_RENDER_PASS_REFUSE");
    m.force = v != nullptr && *v != '\0' && *v != '0' ? 1 : 0;
    if (m.force)
      std::fprintf(stderr, "tarnwick: render passes refused by the backend (PSX_RENDER_PASS_REFUSE, debug)\n");
  }
  return m.force == 1;
}

// Brings queued batches and dirty uploads into the GL target. Callers run it before copying from
// the target or changing the pass state, so that work queued on one side of that step does not
// land on the other.
void flush() {
  if (!gl_ready()) return;
  gl_batch_flush_both(kFlushReason, kFlushReason);
  gl_upload_dirty_rects();
}

u64 shadow_hash() {
  u64 h = kFnvBasis;
  if (gl_vram == nullptr) return h;
  const u8* p = reinterpret_cast<const u8*>(gl_vram->px);
  // Steps by 8 bytes without handling a remainder, so the size of px has to stay a multiple of 8
  // or the last copy would read past the array.
  for (size_t i = 0; i < sizeof gl_vram->px; i += 8) {
    u64 w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * kFnvPrime;
  }
  return h;
}

void read_raw(i32 x, i32 y, i32 w, i32 h, std::vector<u16>* out) {
  out->assign(static_cast<size_t>(w) * h, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_raw_fbo);
  // The vector is packed tightly. With GL's default alignment of 4, a row of 3 pixels (6 bytes)
  // would be padded to 8 and the read would run past the end.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out->data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

bool verify_on() {
  if (m.verify < 0) {
    const char* v = env_switch_value("PSX_RENDER_PASS_VERIFY");
    m.verify = v != nullptr && *v != '\0' && *v != '0' ? 1 : 0;
  }
  return m.verify == 1;
}

// Runs after the open's flush, so the effects of work queued before the pass are part of what gets
// restored.
void snapshot(bookkeeping* b) {
  b->gpu_written = gl_rs.gpu_written;
  b->hires_written = gl_rs.hires_written;
  b->readback = gl_rs.readback;
  b->displayed_area = gl_rs.displayed_area;
  b->readback_needed = gl_rs.readback_needed;
  b->stencil_mask_synced = gl_rs.stencil_mask_synced;
  std::memcpy(b->dirty_mask, present_state.dirty_mask, sizeof b->dirty_mask);
}

void snapshot_restore(const bookkeeping* b) {
  gl_rs.gpu_written = b->gpu_written;
  gl_rs.hires_written = b->hires_written;
  gl_rs.readback = b->readback;
  gl_rs.displayed_area = b->displayed_area;
  gl_rs.readback_needed = b->readback_needed;
  gl_rs.stencil_mask_synced = b->stencil_mask_synced;
  std::memcpy(present_state.dirty_mask, b->dirty_mask, sizeof b->dirty_mask);
}

// Returns 0 so that an open can fail with a single return statement. Only the pointer is stored,
// so the reason must outlive the call, as string literals do.
int refuse(const char* reason) {
  m.diag.reason = reason;
  return 0;
}

// ---- generation textures ----
void slot_release(pass_gen_slot* s) {
  // GL names are deleted only while GL is active, but the slot forgets them in either case. Phases
  // and the state flag are left alone, so this alone does not empty a slot.
  if (s->allocated > 0 && glDeleteTextures != nullptr && gl_rs.gl_active) glDeleteTextures(s->allocated, s->textures);
  std::memset(s->textures, 0, sizeof s->textures);
  s->allocated = 0;
  s->texture_w = s->texture_h = 0;
}

// Makes sure the slot owns at least n textures of w by h; n is the total, not an increment.
// Existing textures and their pictures survive when the size is unchanged and are all dropped when
// it differs. After a failure, the textures created so far stay with the slot. The limit of 17 is
// the base picture plus 16 phases.
bool gen_reserve(pass_gen_slot* s, u32 n, i32 w, i32 h) {
  if (n > 17 || n > pass_gen_cap(w, h)) {
    m.diag.object = "generation_slot_cap";
    return false;
  }
  if (s->texture_w != w || s->texture_h != h) {
    slot_release(s);
    s->texture_w = w;
    s->texture_h = h;
  }
  while (s->allocated < n) {
    // Reading the error also clears it, so an older error is not reported again as the result of
    // this texture creation.
    m.diag.gl_error_before = glGetError();
    const u32 t = gl_create_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, 0);
    m.diag.gl_error_after = glGetError();
    ++m.texture_changes;
    if (t == 0) {
      m.diag.object = "generation_texture";
      return false;
    }
    s->textures[s->allocated++] = t;
  }
  return true;
}

// Copies the slot's capture region (at the VRAM scale) into a texture.
void gen_copy(u32 texture, const pass_gen_slot* s) {
  // Capture coordinates are 1x VRAM pixels and are scaled here. At scale 4, a capture at x 320
  // that is 256 wide reads columns 1280 up to 2304.
  const i32 sc = gl_rs.hr_scale;
  u32 fbo = 0;
  if (!gl_create_fbo(&fbo, texture, 0)) {
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    return;
  }
  // The scissor test would clip the blit. It stays disabled afterwards.
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glBlitFramebuffer(s->capture_x * sc, s->capture_y * sc, s->capture_x * sc + s->pixel_w, s->capture_y * sc + s->pixel_h,
                    0, 0, s->pixel_w, s->pixel_h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
}

// ---- the stereo stage's eye targets ----
bool ensure_eye(gl_surface* s, i32 w, i32 h) {
  // An eye target of the right size is reused with its old content, which the following blit
  // covers completely. Any other size releases it first.
  if (s->fbo != 0 && s->width == w && s->height == h) return true;
  gl_surface_release(s);
  ++m.texture_changes;
  return gl_surface_create(s, w, h, false);
}

}  // namespace

// ---- availability ----
int pass_force_refuse(int flag) {
  m.force = flag != 0 ? 1 : 0;
  return m.force;
}

// Tells whether a plain pass could open now. The order decides which code is reported when several
// conditions hold: cannot run comes before refused, and refused before not ready. Writing the rate
// test as !(guest_hz > 0) also turns away a NaN.
int pass_unavailable() {
  const bool forced = forced_refusal();
  const interpolation_settings& in = interpolation_state;
  if (!gl_ready() || !in.active || in.flip_held || !in.flip_aware || !(in.guest_hz > 0)) return RENDER_PASS_CANNOT_RUN;
  if ((gl_rs.cpu_authoritative && !render_pass_dual_override()) || forced || gl_rs.windowed) return RENDER_PASS_REFUSED;
  if (interpolation_blend.captured == 0) return RENDER_PASS_NOT_READY;
  return RENDER_PASS_AVAILABLE;
}

int pass_ready() { return pass_unavailable() == 0 ? 1 : 0; }

int stereo_unavailable() {
  const bool forced = forced_refusal();
  if (!gl_ready() || display_24bit()) return RENDER_PASS_CANNOT_RUN;
  if (forced || gl_rs.cpu_authoritative || gl_rs.windowed) return RENDER_PASS_REFUSED;
  return RENDER_PASS_AVAILABLE;
}

// Needs cpu_authoritative set, where stereo_unavailable needs it clear, so eye passes and local
// views are not available at the same time.
int local_view_unavailable() {
  const bool forced = forced_refusal();
  if (!gl_ready() || display_24bit()) return RENDER_PASS_CANNOT_RUN;
  if (forced || !gl_rs.cpu_authoritative || gl_rs.windowed) return RENDER_PASS_REFUSED;
  return RENDER_PASS_AVAILABLE;
}

// Copies the record of the latest open attempt, which the next attempt overwrites.
void pass_begin_diag(pass_begin_diagnostics* out) {
  if (out != nullptr) *out = m.diag;
}

// ---- open and close ----
int gl_pass_open(i32 x, i32 y, i32 w, i32 h, int capture, u32 frames, int reuse, i32 type) {
  m.diag = pass_begin_diagnostics{};
  m.diag.status = type == PASS_TYPE_LOCAL_VIEW ? local_view_unavailable()
                  : type == PASS_TYPE_EYE      ? stereo_unavailable()
                                               : pass_unavailable();
  m.diag.open = m.open;
  m.diag.capture = capture;
  m.diag.vram_scale = gl_rs.hr_scale;
  m.diag.expected_w = interpolation_blend.last_w;
  m.diag.expected_h = interpolation_blend.last_h;
  // The slot is picked before the checks so that the diagnostics can name it even when the open is
  // then refused.
  const bool plain_capture = type == PASS_TYPE_PLAIN && capture;
  if (plain_capture) {
    u32 busy = 0;
    u64 seq[3];
    i32 presented = -1;
    for (i32 i = 0; i < 3; ++i) {
      // One bit per slot in use: with slots 0 and 2 occupied, busy is 1 + 4 = 5.
      busy |= (m.slots[i].state != 0 ? 1u : 0u) << i;
      seq[i] = m.slots[i].sequence;
      if (m.slots[i].active) presented = i;
    }
    m.capture_slot = pass_slot_pick(presented, busy, seq, 3);
  }
  m.diag.slot = m.capture_slot;
  if (m.diag.status != 0) return refuse("gl_status");
  if (m.open) return refuse("gl_active");
  // Rectangles do not wrap around the VRAM edge. With x 1000 a width of 24 is accepted, because it
  // ends at 1024, and 25 is refused.
  if (w < 1 || h < 1 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return refuse("rect_range");
  // Has to come before the base picture and the backup are copied; otherwise drawing queued
  // earlier would be missing from both and would be lost at the rollback.
  flush();
  const i32 sc = gl_rs.hr_scale;
  m.diag.capture_w = sc * w;
  m.diag.capture_h = sc * h;
  if (type == PASS_TYPE_EYE) {
    // Only the rectangle is noted here. The eye's texture is made in stereo_end, and the bits in
    // eyes stay, because the second eye opens the same stage.
    stereo_stage& back = m.stages[m.published ^ 1];
    back.x = x;
    back.y = y;
    back.w = w;
    back.h = h;
  } else if (type == PASS_TYPE_PLAIN) {
    pass_gen_slot* s = m.capture_slot >= 0 ? &m.slots[m.capture_slot] : nullptr;
    if (capture) {
      // pass_present_one shows a slot only when its pixel size equals the last shown size, so a
      // capture of another size could not be presented.
      if (m.diag.capture_w != m.diag.expected_w || m.diag.capture_h != m.diag.expected_h) return refuse("capture_size");
      if (s == nullptr || !gen_reserve(s, 1, m.diag.capture_w, m.diag.capture_h)) return refuse("generation_reserve");
      const u32 t0 = s->textures[0];
      // The slot starts over with default fields but keeps its textures, which saves creating them
      // again for every generation.
      const pass_gen_slot keep = *s;
      *s = pass_gen_slot{};
      std::memcpy(s->textures, keep.textures, sizeof s->textures);
      s->allocated = keep.allocated;
      s->texture_w = keep.texture_w;
      s->texture_h = keep.texture_h;
      s->sequence = ++m.sequence;
      s->clock = clock_cycles;
      s->capture_x = s->pass_x = x;
      s->capture_y = s->pass_y = y;
      s->capture_w = s->pass_w = w;
      s->capture_h = s->pass_h = h;
      s->pixel_w = m.diag.capture_w;
      s->pixel_h = m.diag.capture_h;
      // At least one frame, since activation multiplies the duration by this number and a duration
      // of 0 is not presented.
      s->frames = std::max<u32>(frames, 1);
      s->flip_shown = m.flip_shown;
      // Texture 0 is the rectangle before the routine draws anything. It stands for phase 0, the
      // start of the interval.
      gen_copy(t0, s);
      s->phase_count = 1;
      s->phases[0] = 0;
      s->state = 1;
    } else if (s == nullptr || s->state != 1 || s->active || s->pass_x != x || s->pass_y != y || s->pass_w != w ||
               s->pass_h != h) {
      // A pass without capture adds to an existing generation, so its slot must hold one, must not
      // be on display and must cover exactly the same rectangle.
      return refuse("generation_state");
    }
  }
  // Read after the slot's first texture exists, so creating that one does not mark the coming cost
  // sample; a fresh backup or another phase texture does.
  m.changes_at_open = m.texture_changes;
  // Only place, size and scale are compared. That the pixels are unchanged since the last rollback
  // rests on the caller's reuse flag.
  if (reuse && m.backup_valid && m.bx == x && m.by == y && m.bw == w && m.bh == h && m.bscale == sc) {
    ++m.reused;
  } else {
    // Cleared before the new backup is taken, so a failure halfway does not leave a partial backup
    // marked as usable.
    m.backup_valid = 0;
    m.diag.gl_error_before = glGetError();
    if (!gl_pass_backup_take(&m.backup, x, y, w, h)) {
      m.diag.object = "backup_hr";
      m.diag.gl_error_after = glGetError();
      return refuse("backup_hr");
    }
    ++m.texture_changes;
    if (gl_vram == nullptr) return refuse("backup_cpu");
    m.cpu.resize(static_cast<size_t>(w) * h);
    // VRAM rows are longer than the rectangle, while the backup is packed, so row r starts at r *
    // w.
    for (i32 r = 0; r < h; ++r) std::memcpy(&m.cpu[static_cast<size_t>(r) * w], &gl_vram->px[y + r][x], 2u * w);
    m.bx = x;
    m.by = y;
    m.bw = w;
    m.bh = h;
    m.bscale = sc;
  }
  snapshot(&m.saved);
  m.x = x;
  m.y = y;
  m.w = w;
  m.h = h;
  if (verify_on()) {
    // Raw pixels cover the rectangle in the GL image; the hash covers the whole shadow and so also
    // notices changes outside the rectangle.
    read_raw(x, y, w, h, &m.verify_raw);
    m.verify_hash = shadow_hash();
  }
  render_pass_saved_clear();
  // From here on nothing can refuse any more, so the active flag is not left behind by a failed
  // open.
  gl_rs.pass_active = 1;
  gl_rs.pass_x = x;
  gl_rs.pass_y = y;
  gl_rs.pass_w = w;
  gl_rs.pass_h = h;
  m.open = 1;
  m.type = type;
  m.local_view = type == PASS_TYPE_LOCAL_VIEW;
  return 1;
}

// Ends the pass, rolling back or, with commit, keeping the view. With no pass open, a rollback
// counts as done (1) and a commit as failed (0).
int gl_pass_close(int commit) {
  if (!m.open) return !commit;
  // Runs while pass_active is still set, so the routine's queued drawing is carried out as part of
  // the pass and is then covered by the restore.
  flush();
  gl_pass_journal_restore();
  gl_pass_backup_put(&m.backup, m.x, m.y, m.w, m.h, commit != 0);
  // The 1x pixels go back even on a commit, so a kept view does not reach the shadow VRAM.
  if (gl_vram != nullptr)
    for (i32 r = 0; r < m.h; ++r)
      std::memcpy(&gl_vram->px[m.y + r][m.x], &m.cpu[static_cast<size_t>(r) * m.w], 2u * m.w);
  // Comes after the flush and the copies, so whatever they changed in these fields is undone as
  // well.
  snapshot_restore(&m.saved);
  gl_rs.pass_active = 0;
  gl_rs.pass_x = gl_rs.pass_y = gl_rs.pass_w = gl_rs.pass_h = 0;
  m.open = 0;
  m.local_view = 0;
  m.backup_valid = !commit;
  if (commit) {
    // Has to follow snapshot_restore, which rewrites present_state.dirty_mask and would wipe out
    // an earlier mark.
    present_dirty_mark(m.x, m.y, m.w, m.h);
    ++present_state.dirty_marks;
    // A committed pass changes the picture on purpose, so there is nothing to compare.
    m.verify_result = 1;
    return 1;
  }
  if (verify_on()) {
    std::vector<u16> now;
    read_raw(m.x, m.y, m.w, m.h, &now);
    // A mismatch is only recorded for pass_verify_vram; the close itself still answers 1.
    m.verify_result = now == m.verify_raw && shadow_hash() == m.verify_hash ? 1 : 0;
  }
  return 1;
}

int pass_begin(i32 x, i32 y, i32 w, i32 h, int capture, u32 frames, int reuse) {
  return gl_pass_open(x, y, w, h, capture, frames, reuse, PASS_TYPE_PLAIN);
}
int local_view_begin(i32 x, i32 y, i32 w, i32 h) { return gl_pass_open(x, y, w, h, 0, 0, 0, PASS_TYPE_LOCAL_VIEW); }
int stereo_begin(i32 x, i32 y, i32 w, i32 h, int reuse) {
  return gl_pass_open(x, y, w, h, 0, 0, reuse, PASS_TYPE_EYE);
}

// Ends a plain pass. The VRAM is rolled back whether or not the picture is kept; a kept picture
// lives on only in the slot's texture.
void pass_end(u32 phase, int keep) {
  if (!m.open) return;
  flush();
  pass_gen_slot* s = m.capture_slot >= 0 ? &m.slots[m.capture_slot] : nullptr;
  // Phase 0 is not stored, because the base picture from the capture already stands for it.
  if (keep && phase != 0 && s != nullptr && s->state == 1 && !s->active) {
    const u32 c = s->phase_count;
    // c counts the pictures held, base included. The first kept pass finds c = 1, reserves two
    // textures and copies into index 1.
    if (c <= 16 && c < pass_gen_cap(s->pixel_w, s->pixel_h) && gen_reserve(s, c + 1, s->pixel_w, s->pixel_h)) {
      const u32 t = s->textures[c];
      gen_copy(t, s);
      pass_gen_insert(s->phases, s->textures, &s->phase_count, phase, t);
      ++m.counters.frame_images;
    }
  }
  gl_pass_close(0);
}

// Answers 0 when no pass is open or the open one is not a local view, and leaves such a pass open.
int local_view_end(int commit) {
  if (!m.open || !m.local_view) return 0;
  flush();
  gl_pass_close(commit);
  if (commit) ++m.committed;
  return 1;
}

int stereo_end(u32 eye, int keep) {
  if (!m.open) return 0;
  flush();
  const i32 sc = gl_rs.hr_scale;
  // 64-bit arithmetic keeps the size product in the check below from overflowing.
  const i64 pw = i64(sc) * m.w, ph = i64(sc) * m.h;
  // The bound allows 16,777,216 scaled pixels. A 640 by 480 eye fits at scale 7 (4480 x 3360 =
  // 15,052,800) but not at scale 8 (5120 x 3840 = 19,660,800).
  if (eye < 2 && keep && pw * ph * 16 <= 268435456LL) {
    stereo_stage& back = m.stages[m.published ^ 1];
    if (ensure_eye(&back.eye[eye], static_cast<i32>(pw), static_cast<i32>(ph))) {
      // Clears errors left by earlier work, so the check after the blit judges the blit alone.
      while (glGetError() != GL_NO_ERROR) {
      }
      glDisable(GL_SCISSOR_TEST);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, gl_rs.vram_target.fbo);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, back.eye[eye].fbo);
      glBlitFramebuffer(m.x * sc, m.y * sc, (m.x + m.w) * sc, (m.y + m.h) * sc, 0, 0, static_cast<i32>(pw),
                        static_cast<i32>(ph), GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      if (glGetError() == GL_NO_ERROR) {
        // The bit is set only after an error-free copy, since stereo_publish takes it as proof
        // that the eye holds a picture.
        back.eyes |= 1u << eye;
        gl_pass_close(0);
        return 1;
      }
      // Clears the errors of the failed copy so that later GL work is not blamed for them.
      while (glGetError() != GL_NO_ERROR) {
      }
    }
  }
  gl_pass_close(0);
  // Dropping an eye on request is a success; reaching this point with keep set means it could not
  // be kept. The pass is closed either way.
  return keep ? 0 : 1;
}

int pass_is_open() { return static_cast<int>(m.open); }
u32 pass_leaks() { return static_cast<u32>(gl_pass_guard.refused); }
int pass_verify_vram() { return m.verify_result; }
// Applies to slots captured afterwards, since each capture stores its own copy of the flag.
int pass_set_flip_shown(int flag) {
  m.flip_shown = flag != 0;
  return static_cast<int>(m.flip_shown);
}
u64 pass_backups_reused() { return m.reused; }
u64 pass_local_views_committed() { return m.committed; }

const pass_gen_slot* pass_gen_slot_get(u32 index) { return index < 3 ? &m.slots[index] : nullptr; }

u32 pass_image_textures(u64* bytes) {
  u32 n = 0;
  u64 b = 0;
  for (const pass_gen_slot& s : m.slots) {
    n += s.allocated;
    // Four bytes per RGBA8 texel: two textures of 1280 by 960 count as 9,830,400 bytes.
    b += u64(s.allocated) * u64(s.texture_w) * u64(s.texture_h) * 4;
  }
  if (bytes) *bytes = b;
  return n;
}

// ---- stereo ----
void stereo_reset() {
  m.pair_available = 0;
  m.published = 0;
  m.stages[0].eyes = 0;
  m.presentation = 0;
  stereo_dump_arm(nullptr, 0);
  m.record_count = 0;
  m.pairs_presented = 0;
}

// Needed before the first eye of each pair. After a swap the back stage is the formerly shown one
// and still has both bits set, so without this a new eye could be published beside an old one.
void stereo_stage_reset() { m.stages[m.published ^ 1].eyes = 0; }

int stereo_set_presentation(u32 mode) {
  if (mode > 1) return 0;
  m.presentation = mode;
  return 1;
}

static bool read_eye(const gl_surface& s, std::vector<u8>* rgb) {
  rgb->assign(static_cast<size_t>(s.width) * s.height * 3, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, s.width, s.height, GL_RGB, GL_UNSIGNED_BYTE, rgb->data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return true;
}

// Makes the back stage the shown one once both eyes are captured at equal size. Otherwise it
// answers 0 and the previous pair stays published. Null keys or flags are stored as zeros.
int stereo_publish(u64 pair, u64 clock, const u64 keys[2], const u32 flags[2]) {
  stereo_stage& back = m.stages[m.published ^ 1];
  if (back.eyes != 3 || back.eye[0].width != back.eye[1].width || back.eye[0].height != back.eye[1].height) return 0;
  back.pair = pair;
  back.clock = clock;
  for (int e = 0; e < 2; ++e) {
    back.keys[e] = keys ? keys[e] : 0;
    back.flags[e] = flags ? flags[e] : 0;
  }
  // The swap only flips an index. The reference back still names the stage just filled, so the
  // dump below reads the pair that was published now.
  m.published ^= 1;
  m.pair_available = 1;
  pass_dump_arming st{};
  pass_dump_state(nullptr, &st);
  if (st.serial != m.records_serial) {
    m.record_count = 0;  // armed again: the records start over
    m.records_serial = st.serial;
  }
  if (st.left > 0) {
    std::vector<u8> l, r;
    // The dumps go into the debug output folder, never through a link.
    if (output_folder_make(st.folder) && read_eye(back.eye[0], &l) && read_eye(back.eye[1], &r)) {
      const i32 w = back.eye[0].width, h = back.eye[0].height;
      char name[480];
      std::snprintf(name, sizeof name, "%s/p%06llu_%s.png", st.folder, static_cast<unsigned long long>(pair), "left");
      png_save_rgb_in_output_folder(name, l.data(), w, h);
      std::snprintf(name, sizeof name, "%s/p%06llu_%s.png", st.folder, static_cast<unsigned long long>(pair), "right");
      png_save_rgb_in_output_folder(name, r.data(), w, h);
      std::vector<u8> sbs(static_cast<size_t>(w) * 2 * h * 3);
      for (i32 row = 0; row < h; ++row) {
        // A side-by-side row takes w * 6 bytes and its right half starts after w * 3. For eyes 320
        // wide, that is 1920 bytes per row with the right eye from byte 960.
        std::memcpy(&sbs[static_cast<size_t>(row) * w * 6], &l[static_cast<size_t>(row) * w * 3], size_t(w) * 3);
        std::memcpy(&sbs[static_cast<size_t>(row) * w * 6 + size_t(w) * 3], &r[static_cast<size_t>(row) * w * 3],
                    size_t(w) * 3);
      }
      std::snprintf(name, sizeof name, "%s/p%06llu_sbs.png", st.folder, static_cast<unsigned long long>(pair));
      png_save_rgb_in_output_folder(name, sbs.data(), w * 2, h);
    }
    // Records stop at 100 while the PNGs go on for as long as the dump is armed.
    if (m.record_count < 100)
      m.records[m.record_count++] = {pair, clock, static_cast<u32>(back.eye[0].width),
                                     static_cast<u32>(back.eye[0].height), {back.keys[0], back.keys[1]},
                                     {back.flags[0], back.flags[1]}};
    // 1 stands for the stereo dump, 0 for the slot dump in pass_slot_activate.
    pass_dump_taken(1);
  }
  return 1;
}

void stereo_diag(stereo_diag_record* out) {
  if (out == nullptr) return;
  *out = stereo_diag_record{};
  // Pair, clock and size come from the published stage, while eyes_captured shows the progress of
  // the next pair in the other one.
  const stereo_stage& pub = m.stages[m.published];
  out->pair = pub.pair;
  out->clock = pub.clock;
  out->pairs_presented = m.pairs_presented;
  out->pair_available = m.pair_available;
  out->eyes_captured = m.stages[m.published ^ 1].eyes;
  out->presentation = m.presentation;
  out->width = static_cast<u32>(pub.eye[0].width);
  out->height = static_cast<u32>(pub.eye[0].height);
}

u32 stereo_capture_records(stereo_capture_record* out, u32 capacity) {
  if (out == nullptr) return 0;
  pass_dump_arming st{};
  pass_dump_state(nullptr, &st);
  if (st.serial != m.records_serial) return 0;  // armed since: nothing recorded yet
  const u32 n = std::min(m.record_count, capacity);
  std::memcpy(out, m.records, sizeof(stereo_capture_record) * n);
  return n;
}

int stereo_published_pair(u64* pair, u64* clock) {
  if (!m.pair_available) return 0;
  if (pair) *pair = m.stages[m.published].pair;
  if (clock) *clock = m.stages[m.published].clock;
  return 1;
}

// Draws an eye of the published pair into the caller's texture, stretched to w by h. The bindings
// and switches it changes are saved first and put back, because it can be called amid other GL
// work.
int stereo_eye_blit(u32 eye, u32 target, u32 w, u32 h) {
  if (eye > 1 || target == 0 || w == 0 || h == 0 || !gl_ready() || !m.pair_available) return 0;
  const gl_surface& src = m.stages[m.published].eye[eye];
  if (src.fbo == 0) return 0;
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST), srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
  GLint read_fb = 0, draw_fb = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_fb);
  u32 fbo = 0;
  int drawn = 0;
  if (gl_create_fbo(&fbo, target, 0)) {
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, src.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
    // The target's vertical range runs from h to 0, which turns the picture upside down relative
    // to the stored eye.
    glBlitFramebuffer(0, 0, src.width, src.height, 0, static_cast<i32>(h), static_cast<i32>(w), 0,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glFlush();
    drawn = 1;
  }
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<u32>(read_fb));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<u32>(draw_fb));
  if (scissor) glEnable(GL_SCISSOR_TEST);
  if (srgb) glEnable(GL_FRAMEBUFFER_SRGB);
  // gl_create_fbo can leave a framebuffer name behind even when it fails, so the name is checked
  // rather than drawn.
  if (fbo != 0) glDeleteFramebuffers(1, &fbo);
  return drawn;
}

// ---- planning ----
static void note_cost(u64 ticks) {
  const i32 ew = interpolation_blend.last_w, eh = interpolation_blend.last_h;
  // Costs measured at another picture size say little about this one, so a size change starts the
  // tracker afresh.
  if (m.tracker_w != ew || m.tracker_h != eh) {
    m.tracker = pass_cost_tracker{};
    m.tracker_w = ew;
    m.tracker_h = eh;
  }
  pass_cost_sample(&m.tracker, static_cast<double>(ticks), m.texture_changes != m.changes_at_open);
  // Summed separately from the tracker, so that the next plan can charge the time already spent.
  m.pass_ticks += ticks;
}

void pass_note_compose(u64 ticks) {
  m.compose_ticks += ticks;
  m.compose_cost = render_pass_cost_ema(m.compose_cost, static_cast<double>(ticks));
}

static u32 plan(u32 frames, u32 lead, u32* phases, u32 capacity, u32* candidates) {
  *candidates = 0;
  // Both sums are taken and zeroed before the early returns, so time from a period without a plan
  // does not burden a later one.
  const u64 pass_ticks = m.pass_ticks;
  const u64 compose_ticks = m.compose_ticks;
  m.pass_ticks = 0;
  m.compose_ticks = 0;
  const present_cadence& c = interpolation_blend.cadence;
  if (capacity == 0 || phases == nullptr || !pass_ready() || !(c.present_period > 0) || !(c.frame_end > 0)) return 0;
  const double percent = pass_budget_percent();
  const u32 cap = pass_gen_cap(interpolation_blend.last_w, interpolation_blend.last_h);
  // One texture is needed for the base picture and at least one for a phase.
  if (cap < 2) return 0;
  const double rate = interpolation_state.guest_hz;
  const double freq = 1e9;  // the host counter in nanoseconds
  // Nanoseconds per guest frame, about 16,666,667 at 60 Hz. With lead 1 and frames 2, the window
  // then starts 16.7 ms after frame_end and lasts 33.3 ms.
  const double per_frame = freq / rate;
  const bool same_size = m.tracker_w == interpolation_blend.last_w && m.tracker_h == interpolation_blend.last_h;
  // The cost estimate counts only when it was measured at the current size, otherwise it is 0. The
  // phase limit is cap - 1 because the base picture takes one texture.
  pass_plan_window w{c.next_present, c.present_period, c.frame_end + lead * per_frame, frames * per_frame,
                     same_size ? pass_cost_estimate(&m.tracker) : 0.0, 0.0, std::min(capacity, cap - 1)};
  // Other time: the composition time beyond twice one smoothed composition.
  const double other = std::max(0.0, static_cast<double>(compose_ticks) - 2.0 * m.compose_cost);
  // With a smoothed composition of 1 ms and 5 ms spent composing since the last plan, other is 5 -
  // 2 * 1 = 3 ms.
  w.budget = pass_budget_ticks(other, static_cast<double>(pass_ticks), w.length, percent / 100.0);
  u32 n = render_pass_plan_phases(&w, phases, candidates);
  // When a probe is due, the same window is planned again with a cost of zero, so that an old
  // estimate does not weigh against running a pass and measuring it anew.
  if (*candidates > 0 && same_size && pass_cost_probe_due(&m.tracker)) {
    ++m.probes;
    w.cost = 0;
    n = render_pass_plan_phases(&w, phases, candidates);
  }
  const double ms = 1000.0 / freq;
  pass_plan_record& r = m.record;
  // This counter and budget_starved add up over the session; the other fields describe the latest
  // plan that got past the early returns.
  ++r.plans;
  r.frame = present_host_frame();
  r.present_ms = 0;
  r.compose_ms = static_cast<double>(compose_ticks) * ms;
  r.compose_cost2_ms = 2.0 * m.compose_cost * ms;
  r.other_ms = other * ms;
  r.pass_ms = static_cast<double>(pass_ticks) * ms;
  r.window_ms = w.length * ms;
  r.cost_ms = w.cost * ms;
  r.budget_ms = w.budget * ms;
  r.candidates = *candidates;
  r.planned = n;
  // Counts the plans that had candidate phases but no budget left for one.
  if (*candidates > 0 && n == 0 && !(w.budget > 0)) ++r.budget_starved;
  return n;
}

void render_pass_stats_snapshot(pass_plan_record* out) {
  if (out != nullptr) *out = m.record;
}

u64 pass_diag(pass_diag_record* out) {
  if (out != nullptr) {
    *out = m.counters;
    // The tracker works in nanoseconds, so 2,500,000 is reported as 2500 microseconds.
    out->cost_us = static_cast<u64>(pass_cost_estimate(&m.tracker) / 1000.0);
    out->active_phases = 0;
    for (const pass_gen_slot& s : m.slots)
      if (s.active) out->active_phases = s.phase_count;
    out->cost_probes = m.probes;
  }
  return m.probes;
}

// Writes every texture of the slot as a PNG into the armed dump folder
// (inside the debug output folder, no link followed).
static void dump_slot(const pass_gen_slot& s, const char* folder) {
  if (!output_folder_make(folder)) return;
  std::vector<u8> rgb(static_cast<size_t>(s.texture_w) * s.texture_h * 3);
  u32 fbo = 0;
  // Bounded by both counts, as a slot can own more textures than the current generation has
  // filled.
  for (u32 i = 0; i < s.phase_count && i < s.allocated; ++i) {
    if (!gl_create_fbo(&fbo, s.textures[i], 0)) {
      if (fbo != 0) glDeleteFramebuffers(1, &fbo);
      fbo = 0;
      continue;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, s.texture_w, s.texture_h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    fbo = 0;
    char name[480];
    // Dump 7, picture 2 at phase 32768 becomes g007_02_a32768.png.
    std::snprintf(name, sizeof name, "%s/g%03llu_%02u_a%05u.png", folder,
                  static_cast<unsigned long long>(m.dump_number), i, s.phases[i]);
    png_save_rgb_in_output_folder(name, rgb.data(), s.texture_w, s.texture_h);
  }
  ++m.dump_number;
}

// Puts a filled slot on display. An index out of range or a slot that holds no generation is
// ignored.
void pass_slot_activate(i32 index) {
  if (index < 0 || index > 2 || m.slots[index].state != 1) return;
  for (i32 i = 0; i < 3; ++i)
    if (i != index && m.slots[i].active) {
      // The slot shown before is emptied as well, which frees it for a later capture and leaves at
      // most one active slot.
      m.slots[i].active = 0;
      m.slots[i].state = 0;
    }
  pass_gen_slot& s = m.slots[index];
  const present_cadence& c = interpolation_blend.cadence;
  s.active = 1;
  s.start = c.frame_start;
  // The slot spans all its guest frames. With 2 frames of 16 ms it lasts 32 ms, and a present 8 ms
  // after the start falls at 0.25.
  s.duration = s.frames * (c.next_guest_frame - c.frame_start);
  // With flip_shown clear, the base picture is copied again from VRAM as it stands now, replacing
  // the one taken at the capture. The dump below comes later so that it shows this picture.
  if (!s.flip_shown && s.allocated > 0 && gl_ready()) gen_copy(s.textures[0], &s);
  ++m.counters.slots_activated;
  pass_dump_arming g{};
  pass_dump_state(&g, nullptr);
  if (g.left > 0 && gl_ready()) {
    dump_slot(s, g.folder);
    pass_dump_taken(0);
  }
}

// Composes the picture for time t from the active slot. It answers 0 when there is none, its size
// does not match, its time is over or composing fails.
int pass_present_one(double t) {
  pass_gen_slot* s = nullptr;
  for (pass_gen_slot& x : m.slots)
    if (x.active) s = &x;
  if (s != nullptr && s->state == 1 &&
      (s->pixel_w != interpolation_blend.last_w || s->pixel_h != interpolation_blend.last_h))
    ++m.counters.unmatched_flips;
  if (s == nullptr || s->state != 1 || !(s->duration > 0) || s->pixel_w != interpolation_blend.last_w ||
      s->pixel_h != interpolation_blend.last_h)
    return 0;
  const double x = (t - s->start) / s->duration;
  pass_gen_pick pick{};
  // When the lookup finds no picture for x, the generation is used up: the slot is emptied and can
  // be captured into again.
  if (!pass_gen_lookup(s->phases, s->phase_count, x, (interpolation_state.mode & INTERP_HOLD) != 0, &pick)) {
    s->state = 0;
    s->active = 0;
    ++m.counters.slots_expired;
    return 0;
  }
  if (!gl_present_compose(s->textures[pick.lower], s->textures[pick.upper], pick.factor,
                          (interpolation_state.mode & INTERP_CHANGE_ADAPTIVE) != 0, s->pixel_w, s->pixel_h))
    return 0;
  ++m.counters.inbetween_presents;
  if (pick.lower != pick.upper) ++m.counters.blended_presents;
  // Late means more than 1/64 of the duration past the end, which is 0.5 ms for a slot of 32 ms.
  if (x > 65.0 / 64.0) ++m.counters.late_presents;
  if (x < 0) ++m.counters.early_presents;
  return 1;
}

void pass_service_presents() {
  // While a pass is open, the VRAM target holds the routine's unfinished drawing, so presents wait
  // for the close.
  if (!pass_ready() || m.open) return;
  const double F = 1e9, R = interpolation_state.guest_hz;
  present_cadence& c = interpolation_blend.cadence;
  // Bounds the catch-up after a long stall to 1024 presents per call.
  for (int guard = 0; guard < 1024; ++guard) {
    u64 due = 0;
    if (!present_cadence_due(&c, static_cast<double>(plat_monotonic_ns()), c.next_guest_frame + F / R, &due)) return;
    // The cadence advances only after a successful present, so one that could not be made here
    // stays due.
    if (!pass_present_one(static_cast<double>(due))) return;
    present_cadence_advance(&c);
    ++m.counters.presents_serviced;
  }
}

u64 pass_journaled() { return gl_pass_guard.saved; }

void interpolation_diag(i32* on, i32* flip_held, i32* captured, double* host_hz, double* present_hz, u64* composed) {
  const interpolation_settings& in = interpolation_state;
  if (on) *on = in.active ? 1 : 0;
  if (flip_held) *flip_held = in.flip_held ? 1 : 0;
  // Capped at 2: callers learn whether there are none, one or several captured frames.
  if (captured) *captured = static_cast<i32>(std::min<u64>(interpolation_blend.captured, 2));
  if (host_hz) *host_hz = in.host_hz;
  if (present_hz) *present_hz = in.active ? in.present_hz : 0.0;
  if (composed) *composed = m.counters.inbetween_presents;
}

// ---- the ops record ----
namespace {

int ops_unavailable(i32 type) {
  return type == PASS_TYPE_LOCAL_VIEW ? local_view_unavailable()
         : type == PASS_TYPE_EYE      ? stereo_unavailable()
                                      : pass_unavailable();
}
int ops_begin(i32 kind, i32 x, i32 y, i32 w, i32 h, int capture, u32 frames, int reuse) {
  if (kind == RENDER_PASS_PLAIN) return pass_begin(x, y, w, h, capture, frames, reuse);
  if (kind == RENDER_PASS_LOCAL_VIEW) return local_view_begin(x, y, w, h);
  // The remaining kinds, 0 and 1, are the eyes. Which of the two it is matters only at the end,
  // when stereo_end picks the texture.
  return stereo_begin(x, y, w, h, reuse);
}
int ops_end(i32 kind, u32 phase, int keep) {
  if (kind == RENDER_PASS_PLAIN) {
    pass_end(phase, keep);
    return 1;
  }
  if (kind == RENDER_PASS_LOCAL_VIEW) return local_view_end(keep);
  return stereo_end(static_cast<u32>(kind), keep);
}
void ops_begin_diag(render_pass_begin_diag* out) {
  const pass_begin_diagnostics& d = m.diag;
  out->reason = d.reason;
  out->object = d.object;
  out->status = d.status;
  out->active = static_cast<i32>(d.open);
  out->open_gen = d.capture;
  out->generation = d.slot;
  // With no slot picked, the fields below stay as the caller left them, so the caller should clear
  // the record first. They show the slot as it is now, not as it was at the attempt.
  if (d.slot >= 0 && d.slot < 3) {
    const pass_gen_slot& g = m.slots[d.slot];
    out->valid = g.state == 1 ? 1 : 0;
    out->promoted = g.active != 0 ? 1 : 0;
    out->gen_x = g.capture_x;
    out->gen_y = g.capture_y;
    out->gen_w = g.capture_w;
    out->gen_h = g.capture_h;
  }
  out->hr_scale = d.vram_scale;
  out->out_scale = gl_rs.effective_scale;
  out->source_path = present_state.last_path;
  out->wide = gl_wide_width_in_use() > 0 ? 1 : 0;
  out->requested_w = d.expected_w;
  out->requested_h = d.expected_h;
  out->capture_w = d.capture_w;
  out->capture_h = d.capture_h;
  out->fbo_status = d.fbo_status;
  out->gl_error_before = d.gl_error_before;
  out->gl_error_after = d.gl_error_after;
}
int ops_flip_shown(int flag) { return pass_set_flip_shown(flag); }

const render_pass_renderer_ops s_ops = {
    .unavailable = ops_unavailable,
    .begin = ops_begin,
    .end = ops_end,
    .leaks = pass_leaks,
    .verify_vram = pass_verify_vram,
    .begin_diag = ops_begin_diag,
    .note_cost = note_cost,
    .service_presents = pass_service_presents,
    .plan = plan,
    .set_flip_shown = ops_flip_shown,
    .stereo_set_presentation = stereo_set_presentation,
    .stereo_stage_reset = stereo_stage_reset,
    .stereo_reset = stereo_reset,
    .stereo_publish = stereo_publish,
    .pass_open = pass_is_open,
    .published_pair = stereo_published_pair,
};

}  // namespace

const render_pass_renderer_ops* render_pass_gl_ops() { return &s_ops; }

void render_pass_gl_release() {
  // The function pointer is null until GL has been loaded, and then there is nothing to delete.
  if (glDeleteTextures == nullptr) return;
  gl_surface_release(&m.backup.scaled);
  if (m.backup.raw_fbo != 0) glDeleteFramebuffers(1, &m.backup.raw_fbo);
  if (m.backup.raw_texture != 0) glDeleteTextures(1, &m.backup.raw_texture);
  m.backup = gl_pass_backup{};
  for (pass_gen_slot& s : m.slots) slot_release(&s);
  for (stereo_stage& st : m.stages)
    for (gl_surface& e : st.eye) gl_surface_release(&e);
  // The backup's textures are gone, so a later open must not reuse it even for the same rectangle.
  m.backup_valid = 0;
}

void render_pass_gl_reset() {
  // GL objects go first, because rebuilding the module forgets their names.
  if (gl_rs.gl_active) render_pass_gl_release();
  // Destroying the old module frees its vectors before a fresh one is built in the same storage.
  // The cached switches return to -1 and are read again on next use.
  m.~pass_module();
  new (&m) pass_module{};
}
