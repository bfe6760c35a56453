// The OpenGL renderer's half of a render pass: whether passes can run,
// opening a pass on one VRAM rectangle by backing up what drawing there can
// change (scaled colour and stencil, raw 16-bit words, the 1x VRAM image,
// the renderer's bookkeeping), putting everything back on close (with the
// writes outside the rectangle that the pass guard journaled), and keeping
// the pass's picture where it is wanted: as a frame of a generation slot
// (plain passes), as an eye image of a stereo stage, or committed into the
// scaled image (local views). Also the stereo stages and their publishing
// with optional PNG dumps. Thread holding the GL context (the emulation
// thread; the renderer's named synchronisation comes first where a render
// thread runs).
#pragma once

#include "core/types.h"

struct render_pass_renderer_ops;

// ---- availability ----
// render_pass_status_code of the renderer for plain passes, eye passes and
// local views.
int pass_unavailable();
int stereo_unavailable();
int local_view_unavailable();
int pass_ready();
// Forces (1) or lifts (0) the refusal, overriding PSX_RENDER_PASS_REFUSE.
int pass_force_refuse(int flag);

// What the last open attempt recorded.
struct pass_begin_diagnostics {
  const char* reason;  // refusal reason, null when it opened
  const char* object;  // object being created when an error occurred
  i32 status;          // availability status
  u32 fbo_status;      // framebuffer completeness
  u32 gl_error_before, gl_error_after;
  u32 open;
  i32 capture;
  i32 slot;
  i32 vram_scale;
  i32 capture_w, capture_h;    // pixel size of this capture
  i32 expected_w, expected_h;  // the blend capture's size
};
void pass_begin_diag(pass_begin_diagnostics* out);

// ---- open and close ----
enum : i32 { PASS_TYPE_PLAIN = 0, PASS_TYPE_EYE = 1, PASS_TYPE_LOCAL_VIEW = 2 };
// 1 opened; 0 refused with the reason in the diagnostics.
int gl_pass_open(i32 x, i32 y, i32 w, i32 h, int capture, u32 frames, int reuse, i32 type);
// Puts the console's VRAM back; with commit the pass picture stays in the
// scaled image. !commit when no pass is open.
int gl_pass_close(int commit);
int pass_begin(i32 x, i32 y, i32 w, i32 h, int capture, u32 frames, int reuse);
int local_view_begin(i32 x, i32 y, i32 w, i32 h);
int stereo_begin(i32 x, i32 y, i32 w, i32 h, int reuse);
// Keeps the pass picture at phase in the capture slot (when keep), closes.
void pass_end(u32 phase, int keep);
int local_view_end(int commit);
// Keeps the eye image in the back stage (when keep), closes; 1 when kept
// (or not asked to keep).
int stereo_end(u32 eye, int keep);
int pass_is_open();
u32 pass_leaks();
int pass_verify_vram();
int pass_set_flip_shown(int flag);
u64 pass_backups_reused();
u64 pass_local_views_committed();

// ---- generation slots ----
struct pass_gen_slot {
  u32 state;        // 0 free, 1 filled
  u32 active;       // presentation switched to it
  u64 sequence;
  u64 clock;        // guest clock at the capture
  i32 capture_x, capture_y, capture_w, capture_h;
  i32 pass_x, pass_y, pass_w, pass_h;
  i32 pixel_w, pixel_h;
  u32 phase_count;
  u32 phases[17];   // 16.16, ascending; 0 = the captured source frame
  u32 frames;       // frames covered (at least 1)
  u32 flip_shown;
  double start, duration;  // host counter ticks, set when it becomes active
  u32 textures[17];
  u32 allocated;
  i32 texture_w, texture_h;
};
const pass_gen_slot* pass_gen_slot_get(u32 index);
// Total generation textures of the three slots and their bytes.
u32 pass_image_textures(u64* bytes);

// ---- stereo stages ----
struct stereo_diag_record {
  u64 pair, clock;        // of the published stage
  u64 pairs_presented;
  u32 pair_available;
  u32 eyes_captured;      // of the back stage
  u32 presentation;
  u32 width, height;      // published left eye
};
struct stereo_capture_record {
  u64 pair, clock;
  u32 width, height;
  u64 keys[2];
  u32 flags[2];
};
void stereo_reset();
void stereo_stage_reset();
int stereo_set_presentation(u32 mode);
int stereo_publish(u64 pair, u64 clock, const u64 keys[2], const u32 flags[2]);
void stereo_diag(stereo_diag_record* out);
u32 stereo_capture_records(stereo_capture_record* out, u32 capacity);
// 1 with the published pair's number and clock when a pair is available.
int stereo_published_pair(u64* pair, u64* clock);
// Copies the published eye image into a target texture of w x h, flipped
// vertically with linear filtering (an XR swapchain image); the caller's
// scissor, sRGB-write and framebuffer state is kept. 1 when drawn.
int stereo_eye_blit(u32 eye, u32 target, u32 w, u32 h);

// ---- in-between presents ----
// Once per guest frame: presentation switches to the slot (the previously
// active one is freed); its window starts at the cadence's guest frame start
// and lasts its frames covered. Armed dumps write every texture of it.
void pass_slot_activate(i32 index);
// Presents the active slot's frames for present time t (counter ticks): 1
// when presented; a position past four windows retires the slot.
int pass_present_one(double t);
// Presents every due in-between frame of the active slot.
void pass_service_presents();

// ---- planning statistics ----
// The last plan (times in milliseconds).
struct pass_plan_record {
  u64 plans;
  u64 frame;              // host frame number of the last plan
  u64 budget_starved;     // plans with candidates but no budget
  double present_ms, compose_ms, pass_ms, compose_cost2_ms, other_ms, window_ms, cost_ms, budget_ms;
  u32 candidates;
  u32 planned;
};
void render_pass_stats_snapshot(pass_plan_record* out);
// Adds one in-between composition's time (counter ticks) to the compose
// accumulator of the next plan and to the smoothed compose cost.
void pass_note_compose(u64 ticks);
// Renderer-side pass counters.
struct pass_diag_record {
  u64 slots_activated, inbetween_presents, blended_presents, slots_expired, slots_discarded, presents_serviced;
  u64 cost_us;            // cost estimate in microseconds
  u32 active_phases;      // phase count of the active slot
  u64 late_presents;
  u64 cost_probes;
  u64 unmatched_flips;    // presents asked of a slot whose size no longer matches the picture
  u64 early_presents;     // in-between frames shown before their slot's window opened
  u64 frame_images;       // pass pictures kept in a generation slot
};
// Copies the counters; returns the probe count.
u64 pass_diag(pass_diag_record* out);
// Outside writes journaled so far.
u64 pass_journaled();
// Blending on, the flip-held flag, captured blend frames (0..2), the host
// rate, the present rate (0 while blending is off) and the in-between
// presents composed; null outputs are skipped.
void interpolation_diag(i32* on, i32* flip_held, i32* captured, double* host_hz, double* present_hz, u64* composed);

// The renderer half as the sandbox calls it.
const render_pass_renderer_ops* render_pass_gl_ops();
// Deletes this module's GL objects (renderer teardown).
void render_pass_gl_release();
// Back to the start-up state (tests).
void render_pass_gl_reset();
