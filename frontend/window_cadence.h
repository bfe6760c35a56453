// The host window and its pacing: the OpenGL attributes asked for before
// the window exists, the default window size, the windowed / borderless /
// exclusive display modes, matching the wall-clock pacer to the panel's
// refresh, the swap interval, the logged present cadence, the internal scale
// for a line count and the dynamic-resolution set-up.
//
// The pacing values live in `present_pacing` (frontend/frame_state.h) and
// are shared with the frame callback, the frame body and the present route.
// The display queries go through `window_host_ops`, which tests replace.
// Emulation thread only.
#pragma once

#include "core/types.h"

struct host_window;
struct host_renderer;

// What the module asks of the host display.
struct window_host_ops {
  // The primary display's usable area.
  bool (*usable_bounds)(i32* width, i32* height);
  // The display the window is on (-1 unknown).
  i32 (*window_display)();
  // The current mode of a display: size and refresh (0 unknown).
  bool (*current_mode)(i32 display, i32* width, i32* height, double* refresh_hz);
  // The largest refresh among the display's modes of that size.
  double (*max_refresh)(i32 display, i32 width, i32 height);
  // A millisecond clock.
  u64 (*ticks_ms)();
};
// Replaces the host queries (null: the SDL ones).
void window_set_host_ops(const window_host_ops* ops);

// The window and 2D present renderer the frame loop works with (null: none).
// Start-up sets them once the window exists; a headless run has none.
void window_attach(host_window* window, host_renderer* present);
host_window* window_current();
host_renderer* window_present_renderer();

// Asks for an OpenGL 3.3 core context, double-buffered with an 8-bit
// stencil, before the window is created.
void gl_request_context_attributes();

// The window size for a configured width (0 or less: none) and the display
// aspect: the width fits a whole multiple of 240 lines into the usable
// height (at least 2x), never below 640 nor beyond the usable area; the
// height follows the aspect.
void window_default_size(i32* width, i32* height, i32 aspect_w, i32 aspect_h);

// Switches to mode 0 windowed, 1 borderless desktop or 2 exclusive
// fullscreen: 0, or -1 for an unknown mode, no window or a failed switch.
i32 window_set_display_mode(host_window* window, i32 mode);
// The display mode in effect (0 at start).
i32 window_display_mode();
// Exclusive fullscreen at a requested refresh (PS1_VELDCRAFT_REFRESH_HZ):
// the closest mode at the desktop size is taken when its refresh is within
// 0.6 Hz of the request, else the desktop mode stays; each way prints its
// line. True when the requested mode was taken.
bool window_refresh_choice(i32 requested_hz, i32 mode_w, i32 mode_h, double mode_hz, i32 desktop_w,
                           i32 desktop_h, double desktop_hz);

// Re-reads the panel refresh and retunes the pacer (`force`: even when
// nothing changed; `immediate`: even within 1000 ms of the last reading).
// PSX_HOST_REFRESH_HZ and PSX_HOST_REFRESH_MAX_HZ replace what the display
// reports.
void present_sync_host_refresh(int force, int immediate);
// Calls made so far (tests count them).
extern u32 present_sync_host_refresh_calls;

// The swap interval to use: the vsync mode when driver vsync is wanted and
// the panel runs at the guest's rate (within 2 %), else 0.
i32 present_vsync_effective();
// True exactly when present_vsync_effective is not 0.
bool present_pacing_eligible();
// Applies present_vsync_effective to the OpenGL presenter and the 2D present
// renderer, and notes it in the frame statistics.
void present_apply_swap_interval();
// Logs the present cadence in effect (one line on standard output).
void present_cadence_select();
// The 2D present renderer on the window ("opengl" driver first); `flags` 2
// or more turns vsync on. Null when none can be made.
host_renderer* present_renderer_create(host_window* window, i32 flags);

// The internal scale that shows `lines` (-1: the window height) against
// `reference_lines` (0 or less: 240), with supersampling in thousandths
// (above 1000, at most 4000), at most `max_scale`, at least 1.
i32 video_scale_for_lines(i32 lines, i32 reference_lines, i32 window_height, i32 max_scale,
                          i32 supersample_milli);

// Dynamic resolution: set up after the OpenGL renderer was created. Without
// the OpenGL renderer it stays off.
extern bool dynres_enabled;
