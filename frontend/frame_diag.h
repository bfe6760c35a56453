// Small services of the host frame for the debug commands and the run
// report: readers of the rings the frame body fills (present events, load
// transitions; the stack history is in frame_telemetry.h), the answer of the
// debug-key query, the step that switches the renderer to a
// dynamic-resolution level and records its cost, the dynamic-resolution
// summary, and the window icon with the path of its image.
//
// Emulation thread only. The readers copy ring entries without locks: an
// entry being rewritten may be seen, which diagnostics accept.
#pragma once

#include <cstddef>
#include <string>

#include "core/types.h"
#include "frontend/frame_body.h"
#include "frontend/present_route.h"

struct host_window;

// Present events ever written, and a copy of event i while it is kept
// (i < total and total - i <= 4096).
u64 present_ring_count();
bool present_ring_entry(u64 i, present_event* out);
// The same for the load transitions (512 kept).
u64 load_transition_count();
bool load_transition_entry(u64 i, load_accel_entry* out);

// The debug_key command's answer without the debug tools: writes
// "unavailable (debug tools not built)" when the buffer is usable; 0.
int debug_key_unavailable(const char* key, char* buffer, size_t size);

// ---- dynamic resolution ----
struct dynres_controller_status;
// The renderer's side of a level switch, as the OpenGL renderer gives it.
struct dynres_level_ops {
  i32 (*level)();                 // the current level
  i32 (*ceiling)();               // the allocation ceiling
  i32 (*floor)();                 // the active controller's floor
  void (*set_level)(i32 level);   // requests a level
  i32 (*force)(i32 level);        // forces it on the active controller (0 releases)
  // The active controller's state for the status report (false: none).
  bool (*status)(dynres_controller_status* out);
};
// What the status report shows of the active controller: the render-cost
// controller (on the render thread) or the GPU-load controller. Times are
// performance-counter seconds; texts may be null (none).
struct dynres_controller_status {
  bool render_cost = false;
  i32 requested = 0, ceiling = 0, floor = 0, level = 0, forced = 0;
  double load = 0, headroom_share = 0, bp_share = 0, guest_hz = 0, cpu_ms = 0, gpu_ms = 0;
  i32 guest_bound = 0, over = 0, late = 0, descent_armed = 0;
  double vblank_hz = 0, scaled_share = 0;
  const char* hold = nullptr;
  const char* last_reason = nullptr;
  double hold_until_s = 0, down_blocked_until_s = 0;
  u64 downs = 0, ups = 0, undos = 0, relapses = 0, windows = 0, held_windows = 0, guest_bound_windows = 0,
      thin_windows = 0, deferred = 0, fast_downs = 0, hr_reallocs = 0, wide_reallocs = 0;
  double last_interval_ms = 0, last_prep_ms = 0, last_seed_ms = 0, last_rects_ms = 0, last_wide_ms = 0;
  u64 frames_measured = 0, gpu_frames = 0, frames_dropped = 0;
  // The remaining up-step cooldown of a level at `now_s` (null: none).
  double (*cooldown_left)(i32 level, double now_s) = nullptr;
};
// The reference line count of a level.
constexpr i32 DYNRES_REFERENCE_LINES = 240;
// The dynamic-resolution status as a JSON body without its braces (the
// debug command adds them); the length the formatting produced. Empty
// without a controller.
int dynres_status_json(char* buffer, size_t size);
void dynres_set_level_ops(const dynres_level_ops* ops);  // null: none
// What the last switches cost.
struct dynres_step_stats {
  i32 last_from = 0, last_to = 0;
  double last_ms = 0;
  bool stepped = false;
  u64 steps = 0;
  u64 switch_ticks = 0;       // performance-counter ticks spent switching
  double step_cost_ema_s = 0;  // weight 0.3
};
extern dynres_step_stats dynres_steps;
// Switches to `level` when it is not current and records what it cost
// when the switch took.
void dynres_apply_level(i32 level);
// Each output optional.
void dynres_info_get(bool* enabled, i32* level, i32* floor, i32* ceiling);
// -1 with dynamic resolution off; else forces, applies and returns the level.
i32 dynres_force_level(i32 level);

// ---- window icon ----
// The icon image's path, computed on the first call and kept: the first
// regular file of base/assets/tarnwick.png, base/tarnwick.png and
// base/../assets/tarnwick.png, base being the executable's folder; empty
// when none exists.
const std::string& asset_path(const char* program_path);
// The same search from a given base folder (tests).
std::string asset_path_in(const std::string& base);
// Loads the icon and sets it on the window; silent when there is none.
void window_set_icon(host_window* window, const char* program_path);
// Decodes a PNG file into RGBA rows; false when it is missing or broken.
bool icon_image_load(const std::string& path, std::string* rgba, i32* width, i32* height);
// The same from the file's bytes (sides above 4096 are refused).
bool icon_image_decode(const u8* bytes, size_t size, std::string* rgba, i32* width, i32* height);
