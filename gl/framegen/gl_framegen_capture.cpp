/*
 * Collects the primitives staged during a frame, closes them into one of four rotating slots, and
 * manages the finished image that is held back while in-between frames are shown. Drawing fills
 * framegen_frame; closing a frame filters those entries against the display, appends the ring
 * executor's own, and chooses the next slot. That choice avoids the newest two frames and the
 * slots pinned by a hold, so rotation and presentation meet in gl_capture. A hold runs begin,
 * take_swap, end, and a later flush shows the image and frees its slots. Display-frame records are
 * unpacked here into the shared overlay state.
 */
#include "gl/framegen/gl_framegen_capture.h"
#include "gl/framegen/gl_framegen_services.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>

#include "gl/gl_api.h"
#include "gl/draw/gl_draw_inputs.h"
#include "gl/present/gl_present_slots.h"
#include "gl/gl_renderer.h"
#include "gl/framegen/gl_replay.h"
#include "gl/thread/gl_ring_executor.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/surfaces/gl_wide.h"
#include "gpu/gpu_display.h"
#include "gpu/renderer.h"
#include "platform/host_gl.h"
#include "platform/host_sdl.h"
#include "gl/framegen/framegen_control.h"
#include "present/framegen_pacing.h"
#include "gl/present/present_overlays.h"

framegen_frame_capture framegen_frame = {};

int framegen_frame_capture_add(const framegen_source_primitive& p) {
  framegen_frame_capture& f = framegen_frame;
  if (f.count == f.capacity) {
    // A capacity of 2^29 may still double to 2^30, but doubling 2^30 would overflow the signed
    // 32-bit value.
    if (f.capacity > (1 << 29)) {
      f.overflowed = 1;
      return 0;
    }
    const i32 next = f.capacity > 0 ? f.capacity * 2 : 1024;
    // The result goes into a separate pointer because a failed realloc leaves the old block valid;
    // the entries staged so far stay usable.
    void* grown = std::realloc(f.items, static_cast<size_t>(next) * sizeof p);
    if (grown == nullptr) {
      f.overflowed = 1;
      return 0;
    }
    f.items = static_cast<framegen_source_primitive*>(grown);
    f.capacity = next;
  }
  f.items[f.count++] = p;
  return 1;
}

gl_capture_state gl_capture = [] {
  gl_capture_state s{};
  // Zero is a real slot number, so "none" has to be -1 from the start.
  s.previous = -1;
  s.hold.held_slots[0] = s.hold.held_slots[1] = -1;
  return s;
}();

static double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Sizes the slot's index map to n entries, all -1; false when it cannot.
static bool reset_index_map(gl_capture_slot* s, u32 n) {
  // index_map_size is the allocated size and only grows here; entries from n upwards may keep
  // values from an earlier frame.
  if (static_cast<i64>(n) > s->index_map_size) {
    i32* m = static_cast<i32*>(std::realloc(s->index_map, static_cast<size_t>(n) * sizeof(i32)));
    if (m == nullptr) return false;
    s->index_map = m;
    s->index_map_size = static_cast<i32>(n);
  }
  for (u32 i = 0; i < n; ++i) s->index_map[i] = -1;
  return true;
}

// The capture entry of one primitive relative to the display origin.
static framegen_primitive entry_of(const framegen_source_primitive& p, i32 ox, i32 oy) {
  framegen_primitive e{};
  e.command = p.number;
  // Coordinates become relative to the display origin before the keys are made, so a primitive at
  // x 330 with origin 320 and one at x 10 with origin 0 both give 10. The same picture drawn into
  // two different display buffers therefore yields the same clip for its keys.
  const i32 clip[4] = {p.x0 - ox, p.y0 - oy, p.x1 - ox, p.y1 - oy};
  for (int i = 0; i < 4; ++i) e.clip[i] = static_cast<float>(clip[i]);
  e.key = framegen_primitive_key(p.key, clip);
  e.view_key = framegen_view_key(clip);
  for (int i = 0; i < 3; ++i) {
    e.sx[i] = p.x[i] - static_cast<float>(ox);
    e.sy[i] = p.y[i] - static_cast<float>(oy);
  }
  return e;
}

static bool slot_taken(i32 k, i32 closed, i32 previous, bool count_held) {
  const gl_present_hold& h = gl_capture.hold;
  if (k == closed || k == previous) return true;
  return count_held && h.held && (k == h.held_slots[0] || k == h.held_slots[1]);
}

// With closed 2, previous 1 and held slots 0 and 3, all four are taken and the result is -1.
// Without counting held slots at most two are excluded, so a free one is always found.
static i32 lowest_free(i32 closed, i32 previous, bool count_held) {
  for (i32 k = 0; k < 4; ++k)
    if (!slot_taken(k, closed, previous, count_held)) return k;
  return -1;
}

void gl_framegen_capture_list() {
  gpu_display_state d{};
  gpu_display_state_snapshot(&d);
  gl_framegen_capture_list_at(d.display_x, d.display_y, d.width, d.height);
}

void gl_framegen_capture_list_at(i32 display_x, i32 display_y, i32 width, i32 height) {
  gl_capture_state& c = gl_capture;
  framegen_frame_capture& f = framegen_frame;
  const i32 closed = c.current;
  gl_capture_slot& s = c.slots[closed];
  // The slot's frame.
  s.valid = 1;
  s.display_x = display_x;
  s.display_y = display_y;
  s.display_w = width;
  s.display_h = height;
  s.wide_width = gl_wide.width;
  s.wide_margin = gl_wide.margin;
  s.effective_scale = gl_rs.effective_scale;
  framegen_capture_clear(&s.list);
  // The executor's capture of this slot: its primitives follow the staged
  // ones, mapped by their command's index in the slot's record list.
  const gl_exec_capture& records = gl_exec_captures[closed];
  // One map serves both sources, staged primitives by number and executor primitives by record
  // index, hence the larger count. If it cannot grow, the slot is invalid and both loops below are
  // skipped.
  if (!reset_index_map(&s, std::max(f.primitive_count, records.count))) s.valid = 0;
  // The primitives that overlap the display.
  const i32 dx0 = display_x, dy0 = display_y;
  // The bounds are inclusive: for origin 0 and width 320 the last column is 319, so a primitive
  // starting at 320 is skipped and one starting at 319 is kept.
  const i32 dx1 = display_x + width - 1, dy1 = display_y + height - 1;
  for (i32 i = 0; s.valid && i < f.count; ++i) {
    const framegen_source_primitive& p = f.items[i];
    if (p.x1 < dx0 || p.x0 > dx1 || p.y1 < dy0 || p.y0 > dy1) continue;
    const framegen_primitive e = entry_of(p, display_x, display_y);
    if (!framegen_capture_push(&s.list, &e)) {
      s.valid = 0;
      break;
    }
    if (p.number < f.primitive_count) s.index_map[p.number] = static_cast<i32>(s.list.count) - 1;
  }
  for (u32 i = 0; s.valid && i < records.prim_count; ++i) {
    const gl_exec_primitive& p = records.prims[i];
    if (p.area_right < dx0 || p.area_left > dx1 || p.area_bottom < dy0 || p.area_top > dy1) continue;
    const framegen_primitive e = gl_replay_entry_of(p, display_x, display_y);
    if (!framegen_capture_push(&s.list, &e)) {
      s.valid = 0;
      break;
    }
    // A primitive whose entry is outside the record list stays in the capture list but gets no map
    // position. When several share an entry, the last one pushed wins.
    if (p.entry >= 0 && static_cast<u32>(p.entry) < records.count)
      s.index_map[p.entry] = static_cast<i32>(s.list.count) - 1;
  }
  // A requested discard.
  if (f.discard_requested) {
    s.valid = 0;
    f.discard_requested = 0;
  }
  // The next slot.
  const i32 old_previous = c.previous;
  c.previous = closed;
  // The search excludes the slot that was previous before this close, as well as the one just
  // closed, because those two form the pair that planning compares.
  i32 next = lowest_free(closed, old_previous, true);
  if (next < 0) {
    if (c.hold.pending_count >= c.hold.pending_limit && c.hold.pending_limit > 0) ++c.hold.stalls;
    // Flushing releases the held slots, which is why the second search may ignore them.
    gl_flush_pending_present();
    next = lowest_free(closed, old_previous, false);
  }
  c.current = next;
  // Its frame starts with the present state.
  gl_capture_slot& n = c.slots[next];
  framegen_capture_clear(&n.list);
  // Read now, because the next frame's own commands may change these values before its list is
  // closed.
  n.draw_state = {gl_rs.draw_area_left,  gl_rs.draw_area_top, gl_rs.draw_area_right,
                  gl_rs.draw_area_bottom, gl_rs.semi_transparent, gl_rs.semi_mode,
                  gl_rs.set_mask_bit,    gl_rs.check_mask_bit};
  n.draw_offset_y = gl_draw_in.offset_y;  // the renderer's own copy, on its thread
  n.wide_target = gl_wide_ops.current;
  n.wide_active = gl_wide.active ? 1 : 0;
  // Only the count is reset; the items array and its capacity carry over to the next frame.
  f.count = 0;
  f.primitive_count = 0;
  f.discard_requested = 0;
  f.overflowed = 0;
}

void gl_flush_pending_present() {
  gl_present_hold& h = gl_capture.hold;
  // The hold is dropped before the pending test, so a call frees the slots even when no image is
  // waiting.
  h.held = 0;
  h.held_slots[0] = h.held_slots[1] = -1;
  if (!h.pending) return;
  h.pending = 0;
  h.pending_count = 0;
  // A windowless context has no window framebuffer: the image is dropped.
  i32 ww = 0, wh = 0;
  if (gl_rs.window == nullptr || gl_rs.context == nullptr ||
      !host_window_size_in_pixels(gl_rs.window, &ww, &wh))
    return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, h.image_fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // The scissor test would clip both the clear and the blit.
  glDisable(GL_SCISSOR_TEST);
  // A 640x480 image in an 800x600 window leaves strips at the right and top that the blit does not
  // touch, so they are cleared first.
  if (ww != h.image_w || wh != h.image_h) {
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glBlitFramebuffer(0, 0, h.image_w, h.image_h, 0, 0, h.image_w, h.image_h, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl_swap_buffers();
  ++h.presents;
  const double t = now_seconds();
  if (h.last_present_s > 0.0) {
    const double dt = t - h.last_present_s;
    // The first interval is taken whole, later ones are blended in: 0.016 s followed by a gap of
    // 0.026 s gives 0.0144 + 0.0026 = 0.017 s.
    h.interval_s = h.interval_s > 0.0 ? 0.9 * h.interval_s + 0.1 * dt : dt;
  }
  h.last_present_s = t;
}

int gl_present_hold_begin(i32 older, i32 newer) {
  gl_present_hold& h = gl_capture.hold;
  // The new frame is drawn into the same surface, so a waiting image must be shown before it is
  // overwritten or resized.
  if (h.pending) gl_flush_pending_present();
  h.capturing = 0;
  i32 ww = 0, wh = 0;
  if (gl_rs.window == nullptr || gl_rs.context == nullptr ||
      !host_window_size_in_pixels(gl_rs.window, &ww, &wh) || ww < 1 || wh < 1)
    return 0;
  if (h.image.fbo == 0 || h.image.width != ww || h.image.height != wh) {
    gl_surface_release(&h.image);
    if (!gl_surface_create(&h.image, ww, wh, true)) return 0;
  }
  h.capturing = 1;
  h.held = 1;
  h.held_slots[0] = older;
  h.held_slots[1] = newer;
  return 1;
}

void gl_present_hold_end() {
  gl_present_hold& h = gl_capture.hold;
  if (!h.capturing) return;
  h.capturing = 0;
  // pending is set here only if gl_present_hold_take_swap ran during the capture; then the slots
  // stay pinned until the flush.
  if (!h.pending) {
    h.held = 0;
    h.held_slots[0] = h.held_slots[1] = -1;
  }
  // What the present left bound means the window from now on.
  GLint draw = 0, read = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
  // A binding left on the image would send later window drawing into the picture still waiting to
  // be shown. Draw and read are tested separately since they can differ.
  if (h.image.fbo != 0 && static_cast<u32>(draw) == h.image.fbo) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  if (h.image.fbo != 0 && static_cast<u32>(read) == h.image.fbo) glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

int gl_present_hold_take_swap() {
  gl_present_hold& h = gl_capture.hold;
  if (!h.capturing || h.image.fbo == 0) return 0;
  // No swap follows for this frame, so the queued commands are submitted explicitly.
  glFlush();
  h.pending = 1;
  h.image_fbo = h.image.fbo;
  h.image_w = h.image.width;
  h.image_h = h.image.height;
  ++h.pending_count;
  return 1;
}

u32 gl_present_hold_target() {
  const gl_present_hold& h = gl_capture.hold;
  return h.capturing ? h.image.fbo : 0;
}

void gl_present_hold_release() {
  gl_present_hold& h = gl_capture.hold;
  h.capturing = 0;
  // The flush reads from the image surface, so it has to come before the release below.
  if (h.pending && gl_rs.context != nullptr) gl_flush_pending_present();
  h.pending = 0;
  h.pending_count = 0;
  if (gl_rs.context != nullptr) gl_surface_release(&h.image);
  h.image = gl_surface{};
  h.image_fbo = 0;
}

// Unlike gl_present_hold_release, this drops a pending image without presenting it. Slot memory is
// freed before each slot is overwritten, as the assignment would lose the pointers. The hold's
// counters and pending_limit return to zero too.
void gl_capture_reset() {
  if (gl_rs.context != nullptr) gl_surface_release(&gl_capture.hold.image);
  for (gl_capture_slot& s : gl_capture.slots) {
    framegen_capture_free(&s.list);
    std::free(s.index_map);
    s = gl_capture_slot{};
  }
  gl_capture.current = 0;
  gl_capture.previous = -1;
  gl_capture.hold = gl_present_hold{};
  gl_capture.hold.held_slots[0] = gl_capture.hold.held_slots[1] = -1;
}

gl_cadence_counters gl_cadence;

framegen_ceiling framegen_depth_limit = {15, 15, -1e30, 2.0};
i32 framegen_depth_count[2] = {0, 0};

double gl_framegen_cadence_sample(const char* reason) {
  framegen_backoff* backoff = framegen_render_backoff();
  // Only the first letter is tested; a null reason counts as other.
  if (reason != nullptr && reason[0] == 'g')
    ++gl_cadence.guest_late;
  else
    ++gl_cadence.other;
  const double now = now_seconds();
  framegen_backoff_note(backoff, now, reason);
  framegen_ceiling_lower(&framegen_depth_limit, framegen_depth_count[gl_capture.hold.held ? 1 : 0], now);
  return backoff->backoff;
}

int gl_display_frame_attach(i32 kind, const u8* record, u32 size, i32 args[8]) {
  if ((kind != GL_RECORD_DISPLAY_FRAME && kind != GL_RECORD_DISPLAY_FRAME_WIDE) ||
      record == nullptr || size < GL_DISPLAY_FRAME_HEADER)
    return 0;
  u32 h[20];
  std::memcpy(h, record, sizeof h);
  const u32 mask = h[1];
  // The images must lie inside the record: checked in 64 bits before use.
  u64 end = GL_DISPLAY_FRAME_HEADER;
  // With mask 5, image 0 at 64x32 and image 2 at 16x16, end is 80 + 8192 + 1024 = 9296, and a
  // shorter record is refused.
  for (int i = 0; i < 4; ++i)
    if (mask & (1u << i)) end += static_cast<u64>(h[2 + i]) * h[6 + i] * 4;
  if (end > size || (mask & ~15u) != 0) return 0;
  present_overlay_state& o = present_overlays;
  // Clearing first keeps images of an earlier record from showing through for mask bits that are
  // unset now.
  o = present_overlay_state{};
  o.from_record = 1;
  o.modal = h[0] != 0 ? 1 : 0;
  std::memcpy(&o.slide, &h[10], sizeof o.slide);
  const u8* pixels = record + GL_DISPLAY_FRAME_HEADER;
  for (int i = 0; i < 4; ++i) {
    if (!(mask & (1u << i))) continue;
    // The pixels are not copied: the overlay points into the record, which must stay in place
    // until the detach.
    o.pixels[i] = reinterpret_cast<const u32*>(pixels);
    o.width[i] = static_cast<i32>(h[2 + i]);
    o.height[i] = static_cast<i32>(h[6 + i]);
    pixels += static_cast<size_t>(h[2 + i]) * h[6 + i] * 4;
  }
  std::memcpy(args, &h[11], 8 * sizeof(i32));
  // Words 17 and 18 are also the last two of the eight arguments; here they form one 64-bit
  // number, low word first, so 5 and 1 give 4294967301.
  o.frame = static_cast<u64>(h[17]) | static_cast<u64>(h[18]) << 32;
  return 1;
}

void gl_display_frame_detach() { present_overlays = present_overlay_state{}; }

int gl_unpack_display_frame_record(i32 kind, const u8* record, u32 size) {
  i32 a[8];
  if (!gl_display_frame_attach(kind, record, size, a)) return -1;
  const int r = present_oversize_from_record(kind == GL_RECORD_DISPLAY_FRAME ? 31 : 32, a);
  // The images live in the ring record, which is reused after this.
  gl_display_frame_detach();
  return r;
}

// Frame generation's control asks these of the capture (gl_framegen_services.h).
u64 gl_present_swaps() { return gl_capture.hold.presents; }

// Makes all captured frames unusable but keeps the current slot number, the allocated buffers and
// any held image, where gl_capture_reset would free or clear them.
void gl_framegen_capture_restart() {
  for (gl_capture_slot& s : gl_capture.slots) s.valid = 0;
  framegen_capture_clear(&gl_capture.slots[gl_capture.current].list);
  gl_capture.previous = -1;
  framegen_frame.count = 0;
  framegen_frame.primitive_count = 0;
  framegen_frame.discard_requested = 0;
}
