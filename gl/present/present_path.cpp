/*
 * Carries out presents by calling the registered pass table in a fixed order, with the window size
 * taken from the present backend. The two VRAM presents flush pending draws, then either skip an
 * unchanged picture or clear, draw, capture and finish it, and last store its area for the next
 * comparison. CPU images and blank frames take a shorter route that never skips. A hold redraws
 * what the last capture note in present_state describes. A requested scale switch waits until a
 * VRAM present has done its work, so the picture is drawn at the scale it was prepared for.
 */
#include "gl/present/present_path.h"

#include "diag/gpu_timeline.h"
#include "diag/recorders.h"
#include "gl/present/present_shot_handoff.h"
#include "gl/gl_diag_rings.h"
#include "gl/draw/gl_flush_sites.h"
#include "gl/gl_host_port.h"
#include "gl/gl_state_port.h"
#include "present/interpolation.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_dirty.h"
#include "gl/present/present_finish.h"
#include "gl/present/present_overlays.h"
#include "gl/present/present_shots.h"
#include "gl/present/present_state.h"
#include "gl/thread/gl_render_ring.h"

static const present_gl_passes* s_passes = nullptr;
// Zero means no request; a newer request replaces one still waiting.
static i32 s_pending_scale = 0;

// Only the pointer is kept, so the table must outlive its registration; null makes the presents
// decline or return without drawing.
void present_set_gl_passes(const present_gl_passes* passes) { s_passes = passes; }
void present_request_scale(i32 scale) { s_pending_scale = scale; }

static bool drawable(i32* w, i32* h) {
  const present_backend* b = present_backend_current();
  return b != nullptr && b->drawable_size != nullptr && b->drawable_size(w, h) && *w > 0 && *h > 0;
}

// True when no bar is left around the picture. In a 1280x720 window a 960x720 box at x 160 gives
// false, so the caller clears first.
static bool covers(const present_box& r, i32 w, i32 h) { return r.x <= 0 && r.y <= 0 && r.w >= w && r.h >= h; }

// Callers have already checked s_passes. The capture comes before present_finish, so what the
// finish draws over the picture does not end up in the one held later. The standard and linear
// flags are zeroed because a window capture already has its shape and filtering in it.
static void note_capture() {
  if (s_passes->capture != nullptr) s_passes->capture();
  i32 w = 0, h = 0;
  if (!drawable(&w, &h)) return;
  present_state.last_present_kind = PRESENT_CAPTURE_WINDOW;
  present_state.capture_w = w;
  present_state.capture_h = h;
  present_state.capture_standard = 0;
  present_state.capture_linear = 0;
}

// Without a switch_scale pass the request stays pending and `result` passes through. Otherwise the
// switch's own result replaces it. The request is zeroed before the call, so one made during the
// switch is kept for the next present.
static i32 apply_pending_scale(i32 result) {
  if (s_pending_scale == 0 || s_passes == nullptr || s_passes->switch_scale == nullptr) return result;
  const i32 scale = s_pending_scale;
  s_pending_scale = 0;
  return s_passes->switch_scale(scale);
}

// A screenshot due with this present (asked for, or scheduled for this host
// frame) must see a drawn frame, so the present is not skipped.
static bool shot_due() {
  present_shots_schedule_poll(present_host_frame());
  return present_shot_pending();
}

// Whether a full-screen host overlay is open over this present: the flag of
// the display-frame record the render thread presents (the live one is the
// emulation thread's), else the live flag.
static bool modal_overlay_open() {
  if (present_overlays.from_record != 0) return present_overlays.modal != 0;
  // On the render thread outside a record this gives false without reading the live flag.
  return render_thread_is_current() == 0 && gl_state().modal_overlay_open();
}

static present_skip_inputs skip_inputs() {
  present_skip_inputs in{};
  const present_backend* b = present_backend_current();
  in.xr_wants_frames = b != nullptr && b->xr_wants_frames != nullptr && b->xr_wants_frames();
  in.modal_overlay_open = modal_overlay_open();
  in.pacing_eligible = gl_host().pacing_eligible();
  // Needs xr_wants_frames, so that field must be filled in first.
  in.blend_needs_present = interpolation_present_needed(in.xr_wants_frames) != 0;
  return in;
}

void gl_present(const u32* bgra, i32 width, i32 height, bool linear, bool standard_aspect, i32 visible_width) {
  i32 dw = 0, dh = 0;
  if (s_passes == nullptr || !drawable(&dw, &dh)) return;
  interpolation_blend_reset();  // a CPU image never blends with an earlier frame
  if (s_passes->clear != nullptr) s_passes->clear();
  const present_cpu_layout l = present_cpu_image_layout(dw, dh, width, height, visible_width, standard_aspect);
  if (s_passes->draw_cpu != nullptr) s_passes->draw_cpu(bgra, width, height, linear, l);
  present_probe_log(PRESENT_PATH_CPU, 0, 0, width, height, l.rect.x, l.rect.y, l.rect.w, l.rect.h);
  note_capture();
  present_finish();
  present_count_drawn(PRESENT_PATH_CPU);
}

void present_blank_frame() {
  i32 dw = 0, dh = 0;
  if (s_passes == nullptr || !drawable(&dw, &dh)) return;
  interpolation_blend_reset();
  if (s_passes->clear != nullptr) s_passes->clear();
  // There is no source area, so it is logged as zeros, with the whole drawable as the target.
  present_probe_log(PRESENT_PATH_BLANK, 0, 0, 0, 0, 0, 0, dw, dh);
  note_capture();
  present_finish();
  present_count_drawn(PRESENT_PATH_BLANK);
}

// Returns 0 when nothing has been captured yet, which leaves the caller to show something else.
i32 present_hold_last() {
  i32 dw = 0, dh = 0;
  const present_state_record& s = present_state;
  if (s_passes == nullptr || s.last_present_kind == PRESENT_CAPTURE_NONE || !drawable(&dw, &dh)) return 0;
  if (s_passes->clear != nullptr) s_passes->clear();
  if (s.last_present_kind == PRESENT_CAPTURE_WINDOW) {
    // The window may have been resized since the capture, so the captured size is fitted into the
    // present one. No new capture is taken here, so repeated holds do not resample their own
    // output.
    const present_box r = present_fit_capture(s.capture_w, s.capture_h, dw, dh);
    if (s_passes->draw_capture != nullptr) s_passes->draw_capture(r, false, false);
  } else {
    const present_box r = present_fit_box(dw, dh, s.capture_standard != 0);
    if (s_passes->draw_capture != nullptr) s_passes->draw_capture(r, s.capture_linear != 0, true);
    // The source picture has now been drawn into the window, so this turns the note into a window
    // capture and the next hold takes the branch above.
    note_capture();
  }
  gpu_timeline_push_present(GPU_TIMELINE_PRESENT, GPU_PRESENT_HELD, 0, present_host_frame());
  present_finish();
  ++present_state.presents;  // the last path and forced_redraw stay
  return 1;
}

// The common tail of a drawn VRAM present.
static void finish_area(i32 path, i32 x, i32 y, i32 w, i32 h, const present_box& image) {
  present_probe_log(path, x, y, w, h, image.x, image.y, image.w, image.h);
  note_capture();
  present_finish();
  ++present_state.presents;
}

// Stores the arguments in the form present_unchanged is given them; storing other values would
// make the next comparison wrong. Skipped presents do not come here, so forced_redraw counts down
// by drawn ones only and stops at zero.
static void remember(i32 path, i32 x, i32 y, i32 w, i32 h) {
  if (present_state.forced_redraw > 0) --present_state.forced_redraw;
  present_state.last_path = path;
  present_state.last_x = x;
  present_state.last_y = y;
  present_state.last_w = w;
  present_state.last_h = h;
}

i32 gl_present_oversize(i32 x, i32 y, i32 width, i32 height, bool linear, bool standard_aspect) {
  i32 dw = 0, dh = 0;
  // Even a declined present applies a waiting scale switch, and the switch's result is then what
  // the caller gets.
  if (s_passes == nullptr || s_passes->ready == nullptr || !s_passes->ready() || !drawable(&dw, &dh))
    return apply_pending_scale(0);
  // Batched draws must reach the surface before the skip test and the draw, or the picture would
  // lack them.
  if (s_passes->flush != nullptr)
    s_passes->flush(GL_FLUSH_PRESENT_OVERSIZE_UNTEXTURED, GL_FLUSH_PRESENT_OVERSIZE_TEXTURED);
  // shot_due runs first so that the schedule is polled at every present that gets this far; a due
  // shot also bypasses the comparison.
  if (!shot_due() && present_unchanged(PRESENT_PATH_OVERSIZE, x, y, width, height, skip_inputs())) {
    ++present_state.skipped;
    gpu_timeline_push_present(GPU_TIMELINE_PRESENT_SKIP, GPU_PRESENT_OVERSIZE, gpu_timeline_pack(x, y), present_host_frame());
    return apply_pending_scale(1);
  }
  gpu_timeline_push_present(GPU_TIMELINE_PRESENT, GPU_PRESENT_OVERSIZE, gpu_timeline_pack(width, height), present_host_frame());
  // The rectangle's ends are inclusive: x 0 with width 320 gives 0 to 319.
  gl_coh_push(gl_diag_frame(), GL_COH_PRESENT, x, y, x + width - 1, y + height - 1);
  const present_box image = present_fit_box(dw, dh, standard_aspect);
  if (!covers(image, dw, dh) && s_passes->clear != nullptr) s_passes->clear();
  const bool blended = s_passes->blend_take != nullptr && s_passes->blend_take(x, y, width, height, linear, standard_aspect, false, x);
  if (blended) {
    // A blended present does not go through finish_area, so no window capture is noted here. The
    // source kind and its two flags let a hold redraw it with the same shape and filter.
    present_state.last_present_kind = PRESENT_CAPTURE_SOURCE;
    present_state.capture_standard = standard_aspect ? 1 : 0;
    present_state.capture_linear = linear ? 1 : 0;
  } else {
    if (!covers(image, dw, dh) && s_passes->draw_bezel != nullptr) s_passes->draw_bezel();
    if (s_passes->draw_area != nullptr) s_passes->draw_area(x, y, width, height, linear, image);
    finish_area(PRESENT_PATH_OVERSIZE, x, y, width, height, image);
  }
  // Cleared only once the area has been drawn; the skip path returns earlier and leaves the marks
  // alone.
  present_dirty_clear(x, y, width, height);
  remember(PRESENT_PATH_OVERSIZE, x, y, width, height);
  return apply_pending_scale(1);
}

i32 gl_present_oversize_wide(i32 origin_x, i32 y, i32 height, bool linear) {
  i32 dw = 0, dh = 0;
  if (s_passes == nullptr || s_passes->ready == nullptr || !s_passes->ready() || !drawable(&dw, &dh) ||
      s_passes->wide_width == nullptr)
    return 0;
  // The width comes from the pass table rather than the caller. Zero or less declines before
  // anything is flushed, and a waiting scale switch stays pending.
  const i32 wide = s_passes->wide_width(origin_x);
  if (wide <= 0) return 0;
  if (s_passes->flush != nullptr)
    s_passes->flush(GL_FLUSH_PRESENT_OVERSIZE_WIDE_UNTEXTURED, GL_FLUSH_PRESENT_OVERSIZE_WIDE_TEXTURED);
  if (!shot_due() && present_unchanged(PRESENT_PATH_WIDE, origin_x, y, wide, height, skip_inputs())) {
    ++present_state.skipped;
    gpu_timeline_push_present(GPU_TIMELINE_PRESENT_SKIP, GPU_PRESENT_WIDE_OVERSIZE, gpu_timeline_pack(origin_x, y), present_host_frame());
    // Unlike the other oversize present, the switch's result is dropped here and 1 is returned
    // regardless.
    apply_pending_scale(1);
    return 1;
  }
  gpu_timeline_push_present(GPU_TIMELINE_PRESENT, GPU_PRESENT_WIDE_OVERSIZE, gpu_timeline_pack(wide, height), present_host_frame());
  gl_coh_push(gl_diag_frame(), GL_COH_PRESENT, origin_x, y, origin_x + wide - 1, y + height - 1);
  const present_box image = present_fit_box(dw, dh, false);
  if (!covers(image, dw, dh) && s_passes->clear != nullptr) s_passes->clear();
  // The source x is 0 and origin_x is passed separately at the end. The probe log below also gets
  // 0, while the skip test and remember both use origin_x, so they compare like with like.
  const bool blended = s_passes->blend_take != nullptr && s_passes->blend_take(0, y, wide, height, linear, false, true, origin_x);
  if (!blended) {
    if (s_passes->draw_wide != nullptr) s_passes->draw_wide(origin_x, y, height, linear, image);
    finish_area(PRESENT_PATH_WIDE, 0, y, wide, height, image);
  }
  // Clearing goes by rows, with no x range, unlike the rectangle the other path clears.
  present_rows_clear(y, height);
  remember(PRESENT_PATH_WIDE, origin_x, y, wide, height);
  apply_pending_scale(1);
  return 1;
}
