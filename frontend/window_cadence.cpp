/*
 * Holds the window and 2D renderer the frame loop works with, and decides from the panel's refresh
 * whether frames are paced by driver vsync or by the wall clock. window_attach has to come first,
 * because the refresh reading returns early without a window. present_sync_host_refresh then
 * stores the panel rate in present_pacing and the pacer's period in present_frame_period_ms[1],
 * and ends in present_apply_swap_interval, which derives the swap interval from both. Size and
 * refresh queries go through s_ops, while display-mode switches call the host directly.
 */
#include "frontend/window_cadence.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/port_ini.h"
#include "diag/frame_latency.h"
#include "frontend/frame_state.h"
#include "platform/host_sdl.h"
#include "gl/present/present_startup.h"
#include "state/state_services.h"
#include "gl/present/present_gl.h"
#include "platform/env_switches.h"

u32 present_sync_host_refresh_calls = 0;
bool dynres_enabled = false;

static host_window* s_window = nullptr;
static host_renderer* s_present = nullptr;
static i32 s_mode = 0;
static i32 s_refresh_display = -2;  // display of the last reading (-2: none yet)
static u64 s_refresh_at_ms = 0;
static bool s_refresh_read = false;

static i32 sdl_window_display() { return host_window_display_index(s_window); }
static const window_host_ops k_sdl_ops = {
    host_display_usable_bounds, sdl_window_display, host_display_current_mode,
    host_display_max_refresh, host_ticks_ms,
};
static const window_host_ops* s_ops = &k_sdl_ops;

void window_set_host_ops(const window_host_ops* ops) {
  // The table is kept by pointer, so it must stay alive while in use. The last reading is dropped
  // so that the next sync is not throttled by values from the previous table.
  s_ops = ops != nullptr ? ops : &k_sdl_ops;
  s_refresh_display = -2;
  s_refresh_read = false;
}

void window_attach(host_window* window, host_renderer* present) {
  // A different window is taken to start in mode 0 with no refresh reading. Attaching the same
  // window again with another renderer keeps both.
  if (window != s_window) {
    s_mode = 0;
    s_refresh_display = -2;
    s_refresh_read = false;
  }
  s_window = window;
  s_present = present;
  host_window_exists = window != nullptr;
}
host_window* window_current() { return s_window; }
host_renderer* window_present_renderer() { return s_present; }

void gl_request_context_attributes() { host_gl_request_attributes(); }

void window_default_size(i32* width_io, i32* height_out, i32 aspect_w, i32 aspect_h) {
  // The 4:3 fallback also keeps the divisions by either aspect term below from dividing by zero.
  if (aspect_w <= 0 || aspect_h <= 0) {
    aspect_w = 4;
    aspect_h = 3;
  }
  const i32 configured = *width_io;
  i32 width = 0, uw = 0, uh = 0;
  if (s_ops->usable_bounds != nullptr && s_ops->usable_bounds(&uw, &uh) && uw > 0) {
    bool stop = false;
    if (configured <= 0) {
      // With no usable height the size comes from 480 lines, 640 wide at 4:3. The fit below is
      // skipped, as a height of 0 would shrink the width to 0.
      if (uh <= 0) {
        width = std::max(640, aspect_w * 480 / aspect_h);
        stop = true;
      } else {
        // A usable height of 1080 gives k = 3, so 720 lines and a 4:3 width of 960.
        const i32 k = std::max(2, uh / 360);
        width = std::max(640, aspect_w * k * 240 / aspect_h);
      }
    } else {
      width = std::max(640, configured);
      stop = uh <= 0;
    }
    if (!stop) {
      // The width cap comes first, so the height test sees the capped width. A configured 1920 at
      // 4:3 in 1920x1040 would need 1440 lines and becomes 1386 wide. Both limits follow the 640
      // minimum, so a smaller usable area wins over it.
      width = std::min(width, uw);
      if (aspect_h * width / aspect_w > uh) width = aspect_w * uh / aspect_h;
    }
  } else {
    width = configured <= 0 ? std::max(640, aspect_w * 480 / aspect_h) : std::max(640, configured);
  }
  *width_io = width;
  *height_out = aspect_h * width / aspect_w;
}

bool window_refresh_choice(i32 requested_hz, i32 mode_w, i32 mode_h, double mode_hz, i32 desktop_w,
                           i32 desktop_h, double desktop_hz) {
  // The tolerance lets a 59.94 Hz mode satisfy a request for 60.
  if (std::fabs(mode_hz - requested_hz) <= 0.6) {
    std::printf("Hollowmere: requested refresh %d Hz accepted at %dx%d\n", requested_hz, mode_w, mode_h);
    return true;
  }
  std::printf("Hollowmere: refresh %d Hz unsupported at %dx%d; using desktop %.2f Hz\n", requested_hz, desktop_w,
              desktop_h, desktop_hz);
  return false;
}

i32 window_set_display_mode(host_window* window, i32 mode) {
  if (mode < 0 || mode >= 3 || window == nullptr) return -1;
  // This returns before any host call, so a changed refresh request takes effect only at the next
  // switch into mode 2.
  if (mode == s_mode) return 0;
  if (mode == 2) {
    i32 dw = 0, dh = 0;
    double dhz = 0.0;
    if (!host_display_current_mode(host_window_display_index(window), &dw, &dh, &dhz)) return -1;
    i32 mw = dw, mh = dh;
    double mhz = dhz;
    const i32 requested = port_display_now().refresh_hz;
    if (requested > 0) {
      i32 cw = dw, ch = dh;
      double chz = 0.0;  // no closest mode: reported as unsupported
      host_window_closest_mode(window, dw, dh, requested, &cw, &ch, &chz);
      if (window_refresh_choice(requested, cw, ch, chz, dw, dh, dhz)) {
        mw = cw;
        mh = ch;
        mhz = chz;
      }
    }
    // The fullscreen timing is set before the switch below, and s_mode changes only once both
    // calls have succeeded, so a failure leaves the recorded mode alone.
    if (!host_window_set_fullscreen_mode(window, mw, mh, mhz)) return -1;
  }
  if (!host_window_set_display_mode(window, mode)) return -1;
  s_mode = mode;
  return 0;
}
i32 window_display_mode() { return s_mode; }

// A positive number from the switch (kept from its first read), else 0.
static double env_hz(const char* name) {
  const char* v = env_switch_value(name);
  if (v == nullptr || v[0] == '\0') return 0.0;
  char* end = nullptr;
  const double d = std::strtod(v, &end);
  // Trailing text is accepted, so "60Hz" reads as 60; zero, negative, infinite and NaN values
  // count as unset.
  return end != v && d > 0.0 && std::isfinite(d) ? d : 0.0;
}

void present_sync_host_refresh(int force, int immediate) {
  ++present_sync_host_refresh_calls;
  if (s_window == nullptr) return;
  const i32 display = s_ops->window_display != nullptr ? s_ops->window_display() : -1;
  const u64 now = s_ops->ticks_ms != nullptr ? s_ops->ticks_ms() : 0;
  // Comparing the display lets a move to another monitor through at once, even inside the 1000 ms.
  if (!immediate && s_refresh_read && display == s_refresh_display && now - s_refresh_at_ms < 1000)
    return;
  s_refresh_at_ms = now;
  double refresh = 0.0, maximum = 0.0;
  i32 mw = 0, mh = 0;
  // An unknown display (-1) is queried as display 0, but is remembered as -1 for the comparisons.
  if (s_ops->current_mode != nullptr && s_ops->current_mode(display < 0 ? 0 : display, &mw, &mh, &refresh)) {
    maximum = s_ops->max_refresh != nullptr ? s_ops->max_refresh(display < 0 ? 0 : display, mw, mh) : 0.0;
  } else {
    refresh = 0.0;
  }
  maximum = std::max(maximum, refresh);
  if (const double r = env_hz("PSX_HOST_REFRESH_HZ"); r > 0.0) refresh = r;
  if (const double m = env_hz("PSX_HOST_REFRESH_MAX_HZ"); m > 0.0) maximum = m;
  // Taken after the overrides, so the stored maximum is never below the stored refresh, whichever
  // of the two was replaced.
  const double panel_max = std::max(refresh, maximum);
  if (!force && s_refresh_read && display == s_refresh_display &&
      std::fabs(refresh - present_pacing.host_refresh_hz) <= 0.05)
    return;
  s_refresh_read = true;
  s_refresh_display = display;
  present_pacing.host_refresh_hz = refresh;
  present_pacing.host_refresh_max_hz = panel_max;
  const double guest_period = present_frame_period_ms[0];
  // Element 0 is the guest's own period, element 1 the one the pacer uses. Resetting it first
  // undoes an earlier match when the panel no longer fits.
  present_frame_period_ms[1] = guest_period;
  const double guest_rate = guest_period > 0.0 ? 1000.0 / guest_period : 0.0;
  // A guest period of 16.6834 ms is 59.94 Hz, so a 60 Hz panel matches and the pacer moves to
  // 16.6667 ms; a 144 Hz panel leaves it alone.
  if (refresh > 0.0 && guest_period > 0.0 && std::fabs(refresh - guest_rate) <= 0.02 * guest_rate) {
    present_frame_period_ms[1] = 1000.0 / refresh;
    std::printf("tarnwick: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", refresh,
                present_frame_period_ms[1]);
  } else if (refresh > 0.0) {
    std::printf("tarnwick: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
                refresh, guest_rate);
  } else {
    std::printf("tarnwick: host refresh unknown; keeping %.2f Hz pacing\n", guest_rate);
  }
  // Must come after the stores above, since the interval is computed from the new refresh and
  // period.
  present_apply_swap_interval();
}

// Driver vsync is wanted in modes 1 (on) and -1 (adaptive); variable
// refresh (2) paces by the wall clock alone.
static bool driver_vsync_wanted() {
  return present_pacing.vsync_mode == 1 || present_pacing.vsync_mode == -1;
}

static bool panel_matches_guest() {
  const double period = present_frame_period_ms[0];
  if (present_pacing.host_refresh_hz <= 0.0 || period <= 0.0) return false;
  const double rate = 1000.0 / period;
  return std::fabs(present_pacing.host_refresh_hz - rate) <= 0.02 * rate;
}

i32 present_vsync_effective() {
  if (present_pacing.netplay_lockstep || net_session_active() || present_pacing.interpolation_on ||
      present_frame_period_ms[1] <= 0.0 || !driver_vsync_wanted() || present_pacing.vsync_dropped)
    return 0;
  // Adaptive vsync comes back as -1, so callers must test for nonzero, not for a positive value.
  return panel_matches_guest() ? present_pacing.vsync_mode : 0;
}

bool present_pacing_eligible() { return present_vsync_effective() != 0; }

void present_apply_swap_interval() {
  const i32 interval = present_vsync_effective();
  set_swap_interval(interval);
  if (s_present != nullptr) host_renderer_set_vsync(s_present, interval != 0);
  frame_stats_set_present_mode(interval);
}

host_renderer* present_renderer_create(host_window* window, i32 flags) {
  host_sdl_set_hint("SDL_RENDER_DRIVER", "opengl", false);
  host_renderer* r = host_renderer_create(window, flags >= 2, "opengl");
  if (r == nullptr) r = host_renderer_create(window, flags >= 2, nullptr);
  return r;
}

void present_cadence_select() {
  const double pacer = present_frame_period_ms[1];
  const bool session = present_pacing.netplay_lockstep || net_session_active();
  // These are the conditions of present_vsync_effective, repeated; change both together or the log
  // will disagree with the interval in use.
  if (driver_vsync_wanted() && !present_pacing.vsync_dropped && pacer > 0.0 &&
      !present_pacing.interpolation_on && !session && panel_matches_guest()) {
    std::printf("tarnwick: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
                present_pacing.host_refresh_hz, pacer);
  } else if (pacer <= 0.0) {
    std::printf("tarnwick: present cadence: uncapped (no pacer, no vsync)\n");
  } else if (present_pacing.vsync_mode == 0 || present_pacing.interpolation_on ||
             present_pacing.netplay_lockstep) {
    std::printf("tarnwick: present cadence: wall-clock pacer (%.4f ms/frame)\n", pacer);
  } else if (present_pacing.host_refresh_hz > 0.0) {
    std::printf("tarnwick: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n",
                pacer, present_pacing.host_refresh_hz);
  } else {
    std::printf("tarnwick: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)\n",
                pacer);
  }
}

i32 video_scale_for_lines(i32 lines, i32 reference_lines, i32 window_height, i32 max_scale,
                          i32 supersample_milli) {
  i64 target = 0;
  if (supersample_milli > 1000) {
    const i64 ss = std::min(supersample_milli, 4000);
    if (lines == -1) {
      target = window_height > 0 ? (static_cast<i64>(window_height) * ss + 999) / 1000 : window_height;
    } else if (static_cast<i64>(lines) * ss > 34560000) {
      target = 34560;
    } else {
      target = (static_cast<i64>(lines) * ss + 999) / 1000;
    }
  } else {
    target = lines == -1 ? window_height : lines;
  }
  if (target < 2) target = 1;
  const i64 reference = reference_lines > 0 ? reference_lines : 240;
  if (reference >= target) return 1;
  // Rounds up so the scaled picture has at least the target lines: 720 lines at 1500 thousandths
  // make 1080, and 1080 / 240 gives 5. A max_scale below 2 ends as 1.
  i64 scale = (target + reference - 1) / reference;
  scale = std::min<i64>(scale, max_scale);
  return scale < 2 ? 1 : static_cast<i32>(scale);
}
