// Software present resources and their sizes.
#include "frontend/sw_present.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/present_route.h"
#include "frontend/window_cadence.h"
#include "platform/host_sdl.h"

static i32 s_logical_width = 0;
// Set after the first successful reservation; later calls then return before reserving again.
static bool s_buffer_ready = false;

sw_present_sizes sw_present_size(const sw_present_inputs& in) {
  const i32 scale = std::max(1, in.internal_scale);
  const bool pinned = in.arranged || in.dual_raster || in.sim_scale1;
  sw_present_sizes s{};
  s.logical_height = pinned ? 480 : 480 * scale;
  // Multiplied in 64 bits and truncated: 16:9 at scale 2 gives 16 * 960 / 9 = 1706.
  const i64 w = in.aspect_height > 0
                    ? static_cast<i64>(in.aspect_width) * s.logical_height / in.aspect_height
                    : 0;
  s.logical_width = w > 0 ? static_cast<i32>(std::min<i64>(w, 0x7FFFFFFF)) : 640;
  const i32 tex = pinned ? 1 : scale;
  s.texture_width = 640 * tex;
  s.texture_height = 576 * tex;
  // Only the buffer is capped: at scale 6 the texture is 3840 x 3456, while n is 4 and the buffer
  // holds 5,898,240 pixels.
  const u64 n = pinned ? 1 : static_cast<u64>(std::min(scale, 4));
  s.buffer_pixels = n * n * 368640u;
  return s;
}

bool sw_present_vsync_wanted(const sw_present_vsync_inputs& in) {
  if (in.session_swap_override || in.session_active || !in.pacer_usable) return false;
  if (in.vsync_mode == 0 || in.vsync_mode == 2) return false;
  // Written as negated comparisons so that NaN is refused along with zero and negative values.
  if (!(in.panel_hz > 0.0) || !(in.guest_frame_ms > 0.0)) return false;
  const double guest_hz = 1000.0 / in.guest_frame_ms;
  // A guest frame of 20 ms means 50 Hz and a tolerance of 1 Hz: a panel at 50.5 Hz passes, one at
  // 60 Hz does not.
  return std::fabs(in.panel_hz - guest_hz) <= guest_hz * 0.02;
}

i32 net_sw_present_prepare(const sw_present_inputs& in, bool vsync) {
  host_window* window = window_current();
  if (window == nullptr) return -1;
  host_renderer* r = window_present_renderer();
  if (r == nullptr) {
    r = host_renderer_create(window, vsync, "opengl");
    if (r == nullptr) r = host_renderer_create(window, vsync, "opengl");
    if (r == nullptr) {
      std::fprintf(stderr, "tarnwick: netplay SW present: SDL_CreateRenderer failed: %s\n",
                   host_sdl_error());
      return -1;
    }
    window_attach(window, r);
  }
  const sw_present_sizes s = sw_present_size(in);
  // Repeated on each successful pass to this point, so changed settings reach a renderer that
  // already exists.
  host_renderer_set_logical_size(r, s.logical_width, s.logical_height);
  s_logical_width = s.logical_width;
  i32 tw = 0, th = 0;
  host_renderer_texture_size(r, &tw, &th);
  // The computed size is used only when the renderer has no texture yet.
  if ((tw <= 0 || th <= 0) && present_texture_ensure(s.texture_width, s.texture_height) != 0) {
    std::fprintf(stderr, "tarnwick: netplay SW present: SDL_CreateTexture failed: %s\n",
                 host_sdl_error());
    return -1;
  }
  if (s_buffer_ready) return 0;
  if (!present_buffer_reserve(s.buffer_pixels)) {
    std::fprintf(stderr, "tarnwick: netplay SW present: staging alloc failed\n");
    return -1;
  }
  s_buffer_ready = true;
  return 0;
}

i32 net_dual_present_active() { return 0; }
i32 sw_present_logical_width() { return s_logical_width; }
