/*
 * Builds the table of renderer operations that the emulation thread calls and decides, call by
 * call, between the render ring and the direct OpenGL table. State changes and drawing become ring
 * records while the threaded front may act; calls that return pixels sync first and then run
 * directly. Simple questions such as scale and draw area are answered from gl_front, a copy of
 * renderer state that is updated as records are queued and refreshed from the renderer itself. In
 * native-wide mode the queue test also sends a present-state record ahead of the caller's own
 * record whenever that state has changed. The render thread passes only a new surface scale back,
 * through one atomic.
 */
#include "gl/thread/gl_ring_front.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "diag/gpu_diag_services.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_tags.h"
#include "gl/draw/gl_direct.h"
#include "gl/thread/gl_render_ring.h"
#include "gl/gl_renderer.h"
#include "gl/thread/gl_ring_records.h"
#include "gl/surfaces/gl_targets.h"
#include "gl/thread/gl_front_sync.h"
#include "gl/surfaces/gl_wide.h"
#include "gpu/gpu_vblank.h"
#include "gpu/renderer.h"
#include "hdtex/hd_services.h"
#include "gl/present/present_gl_services.h"

// An origin of -1 marks a free tracking entry. The three present-state values also start at -1:
// two of the live readings are reduced to 0 or 1, so the first comparison in native-wide mode is
// bound to differ and sends a record.
gl_front_copies gl_front = {1, 0, 0, 0, {-1, -1, -1, -1}, 0, 0, 0, 0, {-1, -1, -1}, 0, 0, 0, 0, 1, 0};
// While this is null, gl_fbo_peek_routed answers 0 and queues nothing.
void (*gl_fbo_peek)(i32 x, i32 y, i32 w, i32 h, void* destination) = nullptr;

namespace {

const renderer_backend_ops& direct() { return *gl_direct_ops(); }

// Written by f_hd_upload, cleared by f_init and read through gl_front_hd_upload_in_progress.
u8 s_hd_upload = 0;   // an HD upload is in progress
u64 s_recoveries = 0; // wide triangles recovered (counted directly)
// The surface scale the render thread last published (0: nothing new).
std::atomic<i32> s_published_hr_scale{0};

// The threaded front may act for the emulation thread now (not held, not
// on the render thread).
bool threaded_front() {
  // The current-thread test lets code on the render thread call the same table without queueing to
  // itself: there the test fails and the call goes straight to the direct operations. The answer
  // can change between calls, so each slot asks again.
  return gl_render_thread_on == 1 && !render_thread_is_current() && !render_thread_held();
}

// Writes one record of payload P; false when the ring refused it.
template <typename P>
bool put(i32 kind, i32 arg, const P& payload) {
  // The payload is copied byte for byte, so P must be trivially copyable and hold no pointer to
  // the caller's temporaries. A refused reservation returns before the commit, since there is
  // nothing to publish.
  void* p = render_ring_reserve(kind, arg, sizeof(P));
  if (p == nullptr) return false;
  std::memcpy(p, &payload, sizeof(P));
  render_ring_commit();
  return true;
}

// Does nothing when the threaded front may not act, so slots can call it without testing the mode
// themselves. It has to come before the direct call it protects.
void sync(const char* reason) {
  if (threaded_front()) gl_front_sync(reason);
}

// Widens with zeros. Callers cast signed arguments to u16 first, so a value of -1 travels as
// 0x0000FFFF and not as 0xFFFFFFFF.
u32 word(u16 v) { return v; }

// ---- origin tracking of native-wide buffers ----

// 1 when the origin is (or becomes) one of the four tracked ones, 0 when it
// is not tracked (all four taken, or its buffer would pass the GPU's size
// limit), -1 when no native-wide buffers are in use.
int track_origin(i32 origin) {
  // Asks for both active GL and a positive wide width. The match over all entries comes before the
  // search for a free one, so a repeated origin never takes a second entry, and one already
  // tracked is not measured against the size limit again.
  if (gl_front.gl_active == 0 || gl_front.wide_width <= 0) return -1;
  for (i32 o : gl_front.origins)
    if (o == origin) return 1;
  // The larger of the two scales decides, in 64 bits so the products cannot overflow. At scale 8 a
  // height of 512 needs 4096, so a limit of 2048 refuses the origin while 8192 accepts it if the
  // width fits too. A limit of 0 or less turns the test off.
  const i64 m = std::max(gl_front.scale, gl_front.hr_scale);
  const i64 limit = gl_front.max_dim;
  if (limit > 0 && (gl_front.wide_width * m > limit || 512 * m > limit)) return 0;
  for (i32& o : gl_front.origins)
    if (o == -1) {
      o = origin;
      return 1;
    }
  return 0;
}

// ---- the slots ----

void f_init(vram_image* image) {
  // The order matters: sync first, then hand over the new image, then run the direct init. The
  // image is handed over whenever the render thread is on, even if it is held and the sync
  // therefore does nothing.
  if (gl_render_thread_on == 1) {
    sync("init");
    gl_threads_set_console_image(image);
  }
  s_hd_upload = 0;
  direct().init(image);
  // Tested afresh after the direct init rather than reusing the earlier answer.
  if (threaded_front()) gl_threads_bind_shadow();
}
void f_set_scale(i32 n) {
  sync("set_scale");
  direct().set_scale(n);
}
// Answered from the copy, so asking for the scale does not cost a sync.
i32 f_get_scale() { return threaded_front() ? gl_front.scale : direct().get_scale(); }
i32 f_texture_filter(i32 mode) {
  sync("texture_filter");
  return direct().texture_filter(mode);
}
i32 f_get_texture_filter() { return direct().get_texture_filter(); }

void f_set_blend_mode(i32 semi, i32 mode) {
  if (gl_front_should_queue()) put(GL_REC_BLEND_MODE, 0, gl_rec_blend{semi, mode});
  else direct().set_blend_mode(semi, mode);
}
void f_set_mask_bits(i32 set, i32 check) {
  if (gl_front_should_queue()) put(GL_REC_MASK_BITS, 0, gl_rec_mask{set, check});
  else direct().set_mask_bits(set, check);
}
void f_set_texture_window(u32 raw) {
  if (gl_front_should_queue()) put(GL_REC_TEXTURE_WINDOW, 0, gl_rec_texture_window{raw});
  else direct().set_texture_window(raw);
}
void f_set_texture_modulation(i32 r, i32 g, i32 b, i32 raw) {
  if (gl_front_should_queue()) put(GL_REC_TEXTURE_MODULATION, 0, gl_rec_modulation{r, g, b, raw});
  else direct().set_texture_modulation(r, g, b, raw);
}
// The slot is optional in the direct table, hence the null test on the direct path; the record is
// queued without asking. The vertex W, dither and vertex depth setters follow the same pattern.
void f_set_vertex_subpixel(i32 en, i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2) {
  if (gl_front_should_queue())
    put(GL_REC_VERTEX_SUBPIXEL, 0, gl_rec_subpixel{en, x0, y0, x1, y1, x2, y2});
  else if (direct().set_vertex_subpixel != nullptr)
    direct().set_vertex_subpixel(en, x0, y0, x1, y1, x2, y2);
}
void f_set_vertex_w(i32 en, float w0, float w1, float w2) {
  if (gl_front_should_queue()) put(GL_REC_VERTEX_W, 0, gl_rec_vertex_w{en, w0, w1, w2});
  else if (direct().set_vertex_w != nullptr) direct().set_vertex_w(en, w0, w1, w2);
}
// The queued form keeps only on or off, so mode 2 travels as 1, while the direct call receives the
// mode unchanged.
void f_set_dither(i32 mode) {
  if (gl_front_should_queue()) put(GL_REC_DITHER, 0, gl_rec_word{mode != 0 ? 1u : 0u});
  else if (direct().set_dither != nullptr) direct().set_dither(mode);
}
void f_fill(i32 x, i32 y, i32 w, i32 h, u16 c) {
  if (gl_front_should_queue()) put(GL_REC_FILL, 0, gl_rec_fill{x, y, w, h, word(c)});
  else direct().fill(x, y, w, h, c);
}
void f_copy(i32 sx, i32 sy, i32 dx, i32 dy, i32 w, i32 h) {
  if (gl_front_should_queue()) put(GL_REC_COPY, 0, gl_rec_copy{sx, sy, dx, dy, w, h});
  else direct().copy(sx, sy, dx, dy, w, h);
}
// The widescreen class is worked out here and travels in the record's header arg, because the
// widescreen queries belong to the emulation thread and may answer differently by the time the
// record runs. All queued triangles, rectangles and lines do this.
void f_flat_triangle(i32 x0, i32 y0, i32 x1, i32 y1, i32 x2, i32 y2, u16 c) {
  if (gl_front_should_queue())
    put(GL_REC_FLAT_TRIANGLE, gl_front_widescreen_class(),
        gl_rec_flat_triangle{x0, y0, x1, y1, x2, y2, word(c)});
  else direct().draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
}
void f_shaded_triangle(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1, i32 x2, i32 y2, u32 c2) {
  if (gl_front_should_queue())
    put(GL_REC_SHADED_TRIANGLE, gl_front_widescreen_class(),
        gl_rec_shaded_triangle{{{x0, y0, c0}, {x1, y1, c1}, {x2, y2, c2}}});
  else direct().draw_shaded_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void f_textured_triangle(i32 x0, i32 y0, i32 u0, i32 v0, i32 x1, i32 y1, i32 u1, i32 v1, i32 x2,
                         i32 y2, i32 u2, i32 v2, i32 cx, i32 cy, i32 tp) {
  if (gl_front_should_queue())
    put(GL_REC_TEXTURED_TRIANGLE, gl_front_widescreen_class(),
        gl_rec_textured_triangle{{{x0, y0, u0, v0}, {x1, y1, u1, v1}, {x2, y2, u2, v2}},
                                 word(static_cast<u16>(cx)), word(static_cast<u16>(cy)),
                                 word(static_cast<u16>(tp))});
  else direct().draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
}
void f_textured_shaded_triangle(i32 x0, i32 y0, i32 u0, i32 v0, u32 c0, i32 x1, i32 y1, i32 u1,
                                i32 v1, u32 c1, i32 x2, i32 y2, i32 u2, i32 v2, u32 c2, i32 cx,
                                i32 cy, i32 tp, i32 raw) {
  // Queued colours keep their low 24 bits, so 0x34808080 is stored as 0x00808080. The direct call
  // gets them unmasked.
  if (gl_front_should_queue())
    put(GL_REC_TEXTURED_SHADED_TRIANGLE, gl_front_widescreen_class(),
        gl_rec_textured_shaded_triangle{
            {{x0, y0, u0, v0, c0 & 0xFFFFFFu}, {x1, y1, u1, v1, c1 & 0xFFFFFFu},
             {x2, y2, u2, v2, c2 & 0xFFFFFFu}},
            word(static_cast<u16>(cx)), word(static_cast<u16>(cy)), word(static_cast<u16>(tp)),
            raw});
  else
    direct().draw_textured_shaded_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2,
                                           v2, c2, cx, cy, tp, raw);
}
void f_flat_rect(i32 x, i32 y, i32 w, i32 h, u16 c) {
  if (gl_front_should_queue())
    put(GL_REC_FLAT_RECT, gl_front_widescreen_class(), gl_rec_flat_rect{x, y, w, h, word(c)});
  else direct().draw_flat_rect(x, y, w, h, c);
}
void f_textured_rect(i32 x, i32 y, i32 w, i32 h, i32 u, i32 v, i32 cx, i32 cy, i32 tp) {
  if (gl_front_should_queue())
    put(GL_REC_TEXTURED_RECT, gl_front_widescreen_class(),
        gl_rec_textured_rect{x, y, w, h, u, v, word(static_cast<u16>(cx)),
                             word(static_cast<u16>(cy)), word(static_cast<u16>(tp))});
  else direct().draw_textured_rect(x, y, w, h, u, v, cx, cy, tp);
}
void f_textured_rect_scaled(i32 x, i32 y, i32 w, i32 h, i32 u0, i32 v0, i32 u1, i32 v1, i32 cx,
                            i32 cy, i32 tp) {
  if (gl_front_should_queue())
    put(GL_REC_TEXTURED_RECT_SCALED, gl_front_widescreen_class(),
        gl_rec_textured_rect_scaled{x, y, w, h, u0, v0, u1, v1, word(static_cast<u16>(cx)),
                                    word(static_cast<u16>(cy)), word(static_cast<u16>(tp))});
  else direct().draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
}
void f_flat_line(i32 x0, i32 y0, i32 x1, i32 y1, u16 c) {
  if (gl_front_should_queue())
    put(GL_REC_FLAT_LINE, gl_front_widescreen_class(), gl_rec_flat_line{x0, y0, x1, y1, word(c)});
  else direct().draw_flat_line(x0, y0, x1, y1, c);
}
void f_shaded_line(i32 x0, i32 y0, u32 c0, i32 x1, i32 y1, u32 c1) {
  if (gl_front_should_queue())
    put(GL_REC_SHADED_LINE, gl_front_widescreen_class(),
        gl_rec_shaded_line{x0, y0, c0, x1, y1, c1});
  else direct().draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
// Writes into the caller's buffer and returns a result at once, so it cannot be queued. The other
// slots that read pixels back sync for the same reason.
i32 f_render_display(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
  sync("render_display");
  return direct().render_display(out, stride, x, y, w, h);
}
i32 f_render_display_hires(u32* out, i32 stride, i32 x, i32 y, i32 w, i32 h) {
  sync("render_display_hires");
  return direct().render_display_hires(out, stride, x, y, w, h);
}
void f_poke(i32 x, i32 y, u16 value) {
  if (gl_front_should_queue()) put(GL_REC_POKE, 0, gl_rec_poke{x, y, word(value)});
  else direct().poke(x, y, value);
}
u16 f_vram_read(i32 x, i32 y) {
  sync("vram_read");
  return direct().vram_read(x, y);
}
void f_upload(i32 x, i32 y, i32 w, i32 h, const u16* pixels) {
  if (gl_front_should_queue()) {
    // A zero or negative size gives n = 0 and a record with only the head. Otherwise each pixel
    // takes two bytes: 64 by 32 is 2048 pixels, so 4096 bytes follow the head. The sum is 64-bit
    // so that a size beyond the 32-bit reserve argument is caught and not cut short.
    const u64 n = w > 0 && h > 0 ? static_cast<u64>(w) * static_cast<u64>(h) : 0;
    const u64 bytes = sizeof(gl_rec_upload_head) + 2 * n;
    void* p = bytes <= 0xFFFFFFFFull ? render_ring_reserve(GL_REC_UPLOAD, 0, static_cast<u32>(bytes))
                                     : nullptr;
    if (p != nullptr) {
      const gl_rec_upload_head head{x, y, w, h};
      std::memcpy(p, &head, sizeof head);
      // The pixels are copied into the ring now, so the caller may reuse its buffer as soon as
      // this returns. The test keeps an empty upload from touching the pixel pointer.
      if (n > 0) std::memcpy(static_cast<u8*>(p) + sizeof head, pixels, 2 * n);
      render_ring_commit();
      return;
    }
    // Reached when the size does not fit or the ring refused the record; the upload then syncs and
    // runs directly below.
    sync("oversize_upload");
  }
  direct().upload(x, y, w, h, pixels);
}
void f_vram_transfer_out(i32 x, i32 y, i32 w, i32 h, u16* out) {
  sync("vram_transfer_out");
  direct().vram_transfer_out(x, y, w, h, out);
}
void f_set_draw_area(i32 left, i32 top, i32 right, i32 bottom) {
  if (gl_front_should_queue()) {
    // Kept as the direct table answers it: clamped to VRAM.
    gl_front.area_left = std::clamp(left, 0, 1023), gl_front.area_top = std::clamp(top, 0, 511);
    gl_front.area_right = std::clamp(right, 0, 1023);
    gl_front.area_bottom = std::clamp(bottom, 0, 511);
    // The record carries the values as given, not the clamped copies: a right edge of 1100 is kept
    // as 1023 for f_get_draw_area but queued as 1100.
    put(GL_REC_DRAW_AREA, 0, gl_rec_draw_area{left, top, right, bottom});
  } else {
    direct().set_draw_area(left, top, right, bottom);
  }
}
void f_get_draw_area(i32* left, i32* top, i32* right, i32* bottom) {
  // The copies already hold the last queued area, so the getter can answer before that record has
  // run.
  if (!threaded_front()) {
    direct().get_draw_area(left, top, right, bottom);
    return;
  }
  *left = gl_front.area_left, *top = gl_front.area_top;
  *right = gl_front.area_right, *bottom = gl_front.area_bottom;
}
void f_set_draw_offset(i32 x, i32 y) {
  if (gl_front_should_queue()) put(GL_REC_DRAW_OFFSET, 0, gl_rec_draw_offset{x, y});
  else direct().set_draw_offset(x, y);
}
void f_set_native_wide(i32 width, i32 margin) {
  if (!gl_front_should_queue()) {
    direct().set_native_wide(width, margin);
    return;
  }
  if (gl_front.gl_active != 0) {
    // Must run before wide_width is overwritten, as it compares against the old width. A new width
    // or switching off forgets every tracked origin and closes the frame; the same width with
    // another margin keeps both. Going from 432 to 0 clears the origins and leaves width and
    // margin at 0.
    if (width <= 0 || width != gl_front.wide_width) {
      std::fill(std::begin(gl_front.origins), std::end(gl_front.origins), -1);
      gl_front.wide_frame_open = 0;
    }
    gl_front.wide_width = std::max(width, 0);
    gl_front.wide_margin = width > 0 ? margin : 0;
  }
  put(GL_REC_NATIVE_WIDE, 0, gl_rec_native_wide{width, margin});
}
void f_set_wide_rect(i32 on, i32 shift, i32 left, i32 right) {
  if (gl_front_should_queue()) put(GL_REC_WIDE_RECT, 0, gl_rec_wide_rect{on, shift, left, right});
  else direct().set_wide_rect(on, shift, left, right);
}
void* f_note_display_origin(i32 origin) {
  if (!gl_front_should_queue()) return direct().note_display_origin(origin);
  const int tracked = track_origin(origin);
  // Result 1 opens the wide frame and 0 closes it; -1 leaves the copy as it was.
  if (tracked >= 0) gl_front.wide_frame_open = tracked;
  put(GL_REC_DISPLAY_ORIGIN, 0, gl_rec_word{static_cast<u32>(origin)});
  // The GPU only tests the answer: non-null while a native-wide frame is open.
  return gl_front.wide_frame_open != 0 ? reinterpret_cast<void*>(&gl_front) : nullptr;
}
void f_end_wide_frame() {
  if (!gl_front_should_queue()) {
    direct().end_wide_frame();
    return;
  }
  // Closed in the copy at once, so later questions on this thread do not wait for the record to
  // run.
  gl_front.wide_frame_open = 0;
  put(GL_REC_END_WIDE_FRAME, 0, gl_rec_word{0});
}
void f_wide_fill(i32 origin, i32 y, i32 h, u16 c) {
  if (!gl_front_should_queue()) {
    direct().wide_fill(origin, y, h, c);
    return;
  }
  // The result is ignored because a fill may claim an origin but does not open or close the frame.
  // The record is queued whether or not the origin is tracked.
  if (ws_ablate_get() != 1) track_origin(origin);
  put(GL_REC_WIDE_FILL, 0, gl_rec_wide_fill{origin, y, h, word(c)});
}
void f_wide_fill_flags(i32 origin, i32 y, i32 h, u16 c, i32 flags) {
  if (!gl_front_should_queue()) {
    direct().wide_fill_flags(origin, y, h, c, flags);
    return;
  }
  // Unlike f_wide_fill, this tracks the origin only when there is a positive margin.
  if (gl_front.wide_margin > 0 && ws_ablate_get() != 1) track_origin(origin);
  put(GL_REC_WIDE_FILL_FLAGS, 0, gl_rec_wide_fill_flags{origin, y, h, word(c), flags});
}
i32 f_render_wide_display(u32* out, i32 stride, i32 origin, i32 y, i32 h) {
  sync("render_wide_display");
  return direct().render_wide_display(out, stride, origin, y, h);
}
i32 f_wide_dump_full(u32* out, i32 capacity, i32* out_w, i32* out_h, i32 origin) {
  sync("wide_dump_full");
  return direct().wide_dump_full(out, capacity, out_w, out_h, origin);
}
void f_set_vertex_depth(i32 en, float d0, float d1, float d2) {
  if (gl_front_should_queue()) put(GL_REC_VERTEX_DEPTH, 0, gl_rec_vertex_depth{en, d0, d1, d2});
  else if (direct().set_vertex_depth != nullptr) direct().set_vertex_depth(en, d0, d1, d2);
}
void f_notify_vram_change(i32 type, i32 x, i32 y, i32 w, i32 h, i32 sx, i32 sy) {
  if (gl_front_should_queue()) {
    put(GL_REC_VRAM_CHANGE, 0, gl_rec_vram_change{static_cast<u32>(type), x, y, w, h, sx, sy});
    return;
  }
  // The direct path calls the notification function itself and not a slot of the direct table.
  gl_notify_vram_change(type, x, y, w, h, sx, sy);
}
void f_hd_upload(i32 start) {
  s_hd_upload = start != 0 ? 1 : 0;
  // Only the start of an upload syncs, and only with HD tracking wanted; the end just clears the
  // flag.
  if (start != 0 && gl_front_hd_mode_on() != 0) sync("hd_upload");
}

renderer_backend_ops make_front() {
  // Value initialization leaves any slot that is not assigned below null.
  renderer_backend_ops t{};
  t.name = "opengl";
  t.init = f_init;
  t.set_scale = f_set_scale;
  t.get_scale = f_get_scale;
  t.texture_filter = f_texture_filter;
  t.get_texture_filter = f_get_texture_filter;
  t.set_blend_mode = f_set_blend_mode;
  t.set_mask_bits = f_set_mask_bits;
  t.set_texture_window = f_set_texture_window;
  t.set_texture_modulation = f_set_texture_modulation;
  t.set_vertex_subpixel = f_set_vertex_subpixel;
  t.set_vertex_w = f_set_vertex_w;
  t.set_dither = f_set_dither;
  t.fill = f_fill;
  t.copy = f_copy;
  t.draw_flat_triangle = f_flat_triangle;
  t.draw_shaded_triangle = f_shaded_triangle;
  t.draw_textured_triangle = f_textured_triangle;
  t.draw_textured_shaded_triangle = f_textured_shaded_triangle;
  t.draw_flat_rect = f_flat_rect;
  t.draw_textured_rect = f_textured_rect;
  t.draw_textured_rect_scaled = f_textured_rect_scaled;
  t.draw_flat_line = f_flat_line;
  t.draw_shaded_line = f_shaded_line;
  t.render_display = f_render_display;
  t.render_display_hires = f_render_display_hires;
  t.poke = f_poke;
  t.vram_read = f_vram_read;
  t.upload = f_upload;
  t.vram_transfer_out = f_vram_transfer_out;
  t.set_draw_area = f_set_draw_area;
  t.get_draw_area = f_get_draw_area;
  t.set_draw_offset = f_set_draw_offset;
  t.set_native_wide = f_set_native_wide;
  t.set_wide_rect = f_set_wide_rect;
  t.note_display_origin = f_note_display_origin;
  t.end_wide_frame = f_end_wide_frame;
  t.wide_fill = f_wide_fill;
  t.wide_fill_flags = f_wide_fill_flags;
  t.render_wide_display = f_render_wide_display;
  t.wide_dump_full = f_wide_dump_full;
  t.set_vertex_depth = f_set_vertex_depth;
  t.notify_vram_change = f_notify_vram_change;
  t.hd_upload = f_hd_upload;
  return t;
}

}  // namespace

const renderer_backend_ops* gl_front_ops() {
  // Built once on the first call; the returned pointer stays valid for the rest of the run.
  static const renderer_backend_ops front = make_front();
  return &front;
}

// More than a query: it may sync or queue a record of its own. Slots therefore call it right
// before their own put, which places the present state ahead of the primitive that depends on it.
int gl_front_should_queue() {
  if (!threaded_front()) return 0;
  // A 24-bit display is handled by direct calls: the sync comes first, and the 0 then sends the
  // caller down its direct branch.
  if (gpu_display_is_24bit() != 0) {
    gl_front_sync("depth24");
    return 0;
  }
  if (gl_front.wide_width <= 0) return 1;
  // The flags are reduced to 0 or 1 so that two different non-zero answers do not count as a
  // change. Going from {0, 320, 1} to {0, 384, 1} queues one record, and the following calls queue
  // none until a value changes again.
  const i32 now[3] = {ws_flat_backdrop_on() != 0 ? 1 : 0, ws_local_viewport_present_width(),
                      ws_native_wide_active() != 0 ? 1 : 0};
  if (std::memcmp(now, gl_front.present_state, sizeof now) != 0) {
    std::memcpy(gl_front.present_state, now, sizeof now);
    put(GL_REC_PRESENT_STATE, 0,
        gl_rec_present_state{static_cast<u32>(now[0]), now[1], static_cast<u32>(now[2])});
  }
  return 1;
}

i32 gl_front_widescreen_class() {
  if (gl_front.wide_width <= 0 || ws_backdrop_stretch_on == 0) return 0;
  // The class packs bit 0 for widescreen, bit 1 for the sprite tag and bits 2-3 for the HUD value.
  // With a non-zero stretch mode, HUD value 2 gives 1 + 4 * 2 = 9 and the sprite tag is not used.
  // In mode 0 a tagged sprite gives 3 and anything else 1.
  if (ws_backdrop_stretch_mode != 0) return 1 + 4 * (ws_primitive_is_hud() & 3);
  return ws_primitive_sprite_tag() ? 3 : 1;
}

// Reads the renderer's state with plain loads, so it must not run while another thread is changing
// that state. It overwrites what the queueing slots predicted with what the renderer really holds.
void gl_front_copies_refresh(bool at_start) {
  gl_front.scale = gl_rs.gl_active ? gl_rs.effective_scale : gl_rs.requested_scale;
  gl_front.wide_width = gl_wide_width_in_use();
  gl_front.wide_margin = gl_wide_margin_in_use();
  gl_front.wide_frame_open = gl_wide_ops.current != 0 ? 1 : 0;
  // Targets not in use become -1, which frees their entries for track_origin.
  for (int i = 0; i < 4; ++i)
    gl_front.origins[i] = gl_wide.targets[i].used ? gl_wide.targets[i].origin : -1;
  gl_front.area_left = gl_rs.draw_area_left, gl_front.area_top = gl_rs.draw_area_top;
  gl_front.area_right = gl_rs.draw_area_right, gl_front.area_bottom = gl_rs.draw_area_bottom;
  // Forgetting the last present state makes the next queued call in native-wide mode send it
  // again.
  if (at_start) std::fill(std::begin(gl_front.present_state), std::end(gl_front.present_state), -1);
  gl_front.gl_active = gl_rs.gl_active != 0 ? 1 : 0;
  gl_front.has_context = gl_rs.context != nullptr ? 1 : 0;
  gl_front.cpu_authoritative = gl_rs.cpu_authoritative != 0 ? 1 : 0;
  gl_front.pass_active = gl_rs.pass_active != 0 ? 1 : 0;
  gl_front.hr_scale = gl_rs.hr_scale;
  gl_front.max_dim = gl_rs.gl_max_dim;
  // A scale published earlier must be dropped here, or the next take would put an older value over
  // the one just read.
  s_published_hr_scale.store(0, std::memory_order_relaxed);  // the copy is current
}

void gl_front_publish_hr_scale(i32 hr_scale) {
  // Raised to at least 1 because 0 means that nothing is waiting. Only the latest value is kept:
  // publishing 2 and then 4 before a take delivers 4.
  s_published_hr_scale.store(std::max(hr_scale, 1), std::memory_order_release);
}

void gl_front_take_published() {
  // Reading and clearing in one atomic step means a scale published at the same moment is either
  // taken now or left for the next call. The acquire pairs with the release in the publish.
  const i32 hr = s_published_hr_scale.exchange(0, std::memory_order_acquire);
  if (hr > 0) gl_front.hr_scale = hr;
}

void gl_notify_vram_change(i32 type, i32 x, i32 y, i32 w, i32 h, i32 sx, i32 sy) {
  switch (type) {
    case 1: hd_upload_with_data(x, y, w, h); break;
    case 2: hd_vram_transfer_notify(x, y, w, h); break;
    // The copy call takes the source position first and then the destination, the reverse of this
    // function's own parameter order.
    case 3: hd_vram_copy_begin(sx, sy, x, y, w, h); break;
    case 4: hd_vram_copy_end(); break;
    default: hd_vram_write_notify(x, y, w, h); break;
  }
}

void gl_note_wide_triangle_recovery(i32 value) {
  if (gl_front_should_queue()) {
    put(GL_REC_WIDE_TRIANGLE_RECOVERY, 0, gl_rec_word{static_cast<u32>(value)});
    return;
  }
  // Only the direct path counts, and only for a non-zero value with GL active and a current wide
  // target.
  if (value != 0 && gl_rs.gl_active != 0 && gl_wide_ops.current != 0) ++s_recoveries;
}

u64 wide_triangle_recovery_count() { return s_recoveries; }

int gl_front_hd_upload_in_progress() { return s_hd_upload; }
int gl_front_hd_mode_on() { return hd_tracking_wanted(); }

int gl_fbo_peek_routed(i32 x, i32 y, i32 w, i32 h, void* destination) {
  // The threaded front tests the copy, so the emulation thread does not read gl_rs while records
  // may be running.
  const u8 active = threaded_front() ? gl_front.gl_active : gl_rs.gl_active;
  if (active == 0 || gl_fbo_peek == nullptr || destination == nullptr) return 0;
  // The rectangle must lie inside the 1024 by 512 VRAM, with no wrapping: x = 1000 with w = 24 is
  // accepted, w = 25 is refused.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return 0;
  if (gl_front_should_queue()) {
    // The destination travels as a plain address, so the caller's buffer must stay alive until the
    // record has run; the drain below ensures that before returning.
    const gl_rec_fbo_peek rec{x, y, w, h, reinterpret_cast<u64>(destination)};
    if (put(GL_REC_FBO_PEEK, 0, rec)) {
      render_ring_drain();  // the answer waits until the data is written
      return 1;
    }
    // Taken when the ring refused the record: sync, then read directly as in the unthreaded case.
    sync("fbo_peek");
  }
  gl_fbo_peek(x, y, w, h, destination);
  return 1;
}
