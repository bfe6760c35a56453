/*
 * Holds the counters and the probe ring for presents, and the pointer to the backend that the
 * present code calls. Logging a present also drives work: it runs the post effects and hands the
 * image rectangle to XR before it fills the ring entry. Nothing here locks, so writes must stay on
 * the presenting thread.
 */
#include "gl/present/present_state.h"

#include <cstdio>
#include <cstdlib>

#include "diag/recorders.h"
#include "platform/host_clock.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_finish.h"
#include "gl/present/present_overlays.h"
#include "platform/env_switches.h"

present_state_record present_state;
present_probe_record present_probe_ring[PRESENT_PROBE_RING];

static const present_backend* s_backend = nullptr;

// Keeps the pointer, not a copy, so the backend must outlive its registration; null detaches it.
void present_set_backend(const present_backend* backend) { s_backend = backend; }
const present_backend* present_backend_current() { return s_backend; }

// Leaves the backend and the ring's contents in place; with probe_seq back at 0, present_probe_get
// no longer gives the old entries.
void present_state_reset() { present_state = present_state_record{}; }

void present_count_drawn(i32 path) {
  ++present_state.presents;
  if (present_state.forced_redraw > 0) --present_state.forced_redraw;
  present_state.last_path = path;
}

static bool probing_on() {
  // Looked up once and then kept until present_state_reset sets it back to -1. Only a value
  // starting with '1' turns probing on.
  if (present_state.probe_env < 0) {
    const char* v = env_switch_value("PSX_GL_PRESENT_PROBE");
    present_state.probe_env = v != nullptr && v[0] == '1';
  }
  return present_state.probe_env != 0;
}

// Ring entries store 16 bits; 40000 is kept as 32767 instead of wrapping to a negative number.
static i16 clamp16(i32 v) { return static_cast<i16>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

void present_probe_log(i32 path, i32 src_x, i32 src_y, i32 src_w, i32 src_h, i32 img_x, i32 img_y, i32 img_w,
                       i32 img_h) {
  present_state_record& s = present_state;
  const present_backend* b = s_backend;
  const present_box rect{img_x, img_y, img_w, img_h};
  // The logged flag lets the very first present print even if its path and rectangle equal the
  // zero defaults.
  if (!s.logged || s.logged_path != path || s.logged_rect.x != img_x || s.logged_rect.y != img_y ||
      s.logged_rect.w != img_w || s.logged_rect.h != img_h) {
    i32 dw = 0, dh = 0;
    if (b != nullptr && b->drawable_size != nullptr) b->drawable_size(&dw, &dh);
    std::printf("VELDCRAFT_PRESENT path=%d source=%dx%d drawable=%dx%d image_rect=%d,%d,%d,%d\n", path, src_w,
                src_h, dw, dh, img_x, img_y, img_w, img_h);
    std::fflush(stdout);
    s.logged = true;
    s.logged_path = path;
    s.logged_rect = rect;
  }
  if ((path == PRESENT_PATH_OVERSIZE || path == PRESENT_PATH_WIDE || path == PRESENT_PATH_BLEND) && b != nullptr &&
      b->post_effects != nullptr)
    b->post_effects(path == PRESENT_PATH_BLEND, rect);

  if (path < PRESENT_PATH_BLEND && b != nullptr && b->xr_wants_frames != nullptr && b->xr_wants_frames()) {
    present_xr.pending = true;
    present_xr.image = rect;
  }

  // The sequence only grows and its remainder picks the slot, so entry 4096 overwrites entry 0.
  present_probe_record& e = present_probe_ring[s.probe_seq % PRESENT_PROBE_RING];
  e = present_probe_record{};
  e.frame = static_cast<u32>(present_host_frame());
  e.ticks_ms = static_cast<u32>(plat_monotonic_ms());
  e.path = static_cast<u8>(path);
  e.src_x = clamp16(src_x);
  e.src_y = clamp16(src_y);
  e.src_w = clamp16(src_w);
  e.src_h = clamp16(src_h);
  e.img_x = clamp16(img_x);
  e.img_y = clamp16(img_y);
  e.img_w = clamp16(img_w);
  e.img_h = clamp16(img_h);
  // Reading the error code and a pixel back is done only on demand. The pixel is the image centre:
  // a 320x240 image at (160, 0) is sampled at (320, 120). It comes after the post effects call
  // above.
  if (probing_on() && b != nullptr) {
    if (b->error_code != nullptr) e.gl_error = static_cast<u16>(b->error_code());
    if (b->read_pixel != nullptr && img_w > 0 && img_h > 0 && !b->read_pixel(img_x + img_w / 2, img_y + img_h / 2, e.rgb))
      e.rgb[0] = e.rgb[1] = e.rgb[2] = 0;
  }
  ++s.probe_seq;
}

void present_probe_reset() {
  present_state.skipped = 0;
  present_state.presents = 0;
  present_state.dirty_marks = 0;
}

// Reads before it clears, so each count covers the time since the last take or reset. The
// forced-redraw budget is given but not cleared, as presents still have to use it up.
void present_probe_take(u64* skipped, u64* presents, u64* dirty_marks, i32* forced_redraw) {
  if (skipped != nullptr) *skipped = present_state.skipped;
  if (presents != nullptr) *presents = present_state.presents;
  if (dirty_marks != nullptr) *dirty_marks = present_state.dirty_marks;
  if (forced_redraw != nullptr) *forced_redraw = present_state.forced_redraw;
  present_probe_reset();
}

u64 present_probe_total() { return present_state.probe_seq; }

bool present_probe_get(u64 n, present_probe_record* out) {
  const u64 total = present_state.probe_seq;
  // With 5000 entries written, 904 is the oldest still held, as 5000 - 904 = 4096; 903 has been
  // overwritten. Testing n >= total first keeps the unsigned subtraction from wrapping.
  if (n >= total || total - n > PRESENT_PROBE_RING || out == nullptr) return false;
  *out = present_probe_ring[n % PRESENT_PROBE_RING];
  return true;
}
