/*
 * Lets the shared present code measure, read back and swap a picture drawn with the SDL renderer,
 * through a table of functions. The renderer is looked up on each call and not kept, so a missing
 * one makes a read fail and a swap do nothing. present_software_done closes a CPU-drawn frame: it
 * installs the table before the finishing steps run, then records what a capture would cover.
 */
#include "frontend/sw_present_backend.h"

#include <vector>

#include "diag/recorders.h"
#include "frontend/present_route.h"
#include "frontend/window_cadence.h"
#include "gl/present/present_backend.h"
#include "gl/present/present_finish.h"
#include "gl/present/present_state.h"
#include "platform/host_clock.h"
#include "platform/host_sdl.h"

namespace {
bool sw_drawable(i32* w, i32* h) {
  host_renderer* r = window_present_renderer();
  return r != nullptr && host_renderer_output_size(r, w, h) && *w > 0 && *h > 0;
}
bool sw_read_rgb(u8* out, i32 w, i32 h) {
  host_renderer* r = window_present_renderer();
  if (r == nullptr) return false;
  std::vector<u32> argb(static_cast<size_t>(w) * static_cast<size_t>(h));
  if (!host_renderer_read_pixels(r, argb.data(), w, h)) return false;
  for (size_t i = 0; i < argb.size(); ++i) {
    // The top byte, alpha, is dropped: 0xFF102030 becomes the bytes 10, 20, 30 in hexadecimal.
    out[3 * i] = static_cast<u8>(argb[i] >> 16);
    out[3 * i + 1] = static_cast<u8>(argb[i] >> 8);
    out[3 * i + 2] = static_cast<u8>(argb[i]);
  }
  return true;
}
bool sw_read_pixel(i32 x, i32 y, u8 rgb[3]) {
  i32 w = 0, h = 0;
  if (!sw_drawable(&w, &h) || x < 0 || y < 0 || x >= w || y >= h) return false;
  // Reads back the whole output for a single pixel, so it is costly to call in a loop.
  std::vector<u8> all(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
  if (!sw_read_rgb(all.data(), w, h)) return false;
  const u8* p = all.data() + (static_cast<size_t>(y) * w + x) * 3;
  rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
  return true;
}
void sw_swap() {
  host_renderer* r = window_present_renderer();
  if (r == nullptr) return;
  // The time taken includes any wait for vertical sync inside the present call.
  const u64 t0 = plat_monotonic_ms();
  host_renderer_present(r);
  present_note_duration(plat_monotonic_ms() - t0);
}
u64 sw_frame_number() { return host_frame_count; }

const present_backend k_software = {
    .drawable_size = sw_drawable,
    .read_rgb = sw_read_rgb,
    .read_pixel = sw_read_pixel,
    .error_code = nullptr,
    .post_effects = nullptr,
    .xr_wants_frames = nullptr,
    .swap = sw_swap,
    .frame_number = sw_frame_number,
};
}  // namespace

void present_use_software_backend() { present_set_backend(&k_software); }

void present_software_done(i32 w, i32 h, present_box dst) {
  present_use_software_backend();
  present_probe_log(PRESENT_PATH_CPU, 0, 0, w, h, dst.x, dst.y, dst.w, dst.h);
  i32 dw = 0, dh = 0;
  if (sw_drawable(&dw, &dh)) {
    // Capture size is the renderer's output, not the w x h passed in; without a drawable the
    // earlier record stays.
    present_state.last_present_kind = PRESENT_CAPTURE_WINDOW;
    present_state.capture_w = dw;
    present_state.capture_h = dh;
    present_state.capture_standard = 0;
    present_state.capture_linear = 0;
  }
  present_finish(false);
  present_count_drawn(PRESENT_PATH_CPU);
}
