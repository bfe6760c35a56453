// Temporal frame blending on the OpenGL side: every presented guest frame
// is captured into a ring of three textures (down-scaled to the window's
// fitted size when that is smaller), and the in-between presents the
// present cadence asks for are composed as a mix of the previous and the
// newest capture. Also the loop that runs the due presents and the cadence
// line. The settings and the cadence arithmetic belong to presentation,
// which fills gl_blend_config and gl_blend_hooks. Context thread only.
#pragma once

#include "core/types.h"

// What presentation's blending settings say right now.
struct gl_blend_settings {
  bool on = false;          // blending is on
  bool held_off = false;    // a guest frame flip is pending: no captures, no presents
  i32 type = 0;             // 0 linear blend, 1 change-adaptive, 2 hold
  bool flip_aware = false;  // in-between frames follow guest frame flips
  double guest_hz = 0.0;
  double present_hz = 0.0;
  float gamma = 1.0f;
  bool diag = false;        // PSX_GL_INTERP_DIAG: the cadence line every 5 s
};
extern gl_blend_settings gl_blend_config;

// Presentation's side of blending; null entries do nothing (a null
// cadence_update means nothing is ever due).
struct gl_blend_services {
  bool (*vr_active)();  // a VR presentation holds views
  void (*reset)();      // resets the cadence, the blend slots and the flip-aware state
  // Advances the blend-slot counter (new_cycle: a new real frame) and
  // gives the two blend fractions for the cadence.
  void (*slot_next)(bool new_cycle, double* fraction_a, double* fraction_b);
  // The cadence with the counter time and frequency: 0 when nothing is to do.
  int (*cadence_update)(u64 now, u64 frequency, double fraction_a, double fraction_b);
  // 1 with the time and phase of the next due present.
  int (*cadence_phase)(u64 now, u64* due, double* phase);
  u64 (*cadence_next_due)();  // 0 when unset
  // Reports the composed present (path 4: capture size and the output
  // rectangle, x and y from the window's top-left), which runs the post
  // effects, then finishes and swaps.
  void (*finish)(i32 capture_w, i32 capture_h, i32 x, i32 y, i32 w, i32 h);
  // The counter the loop waits on (null: the nanosecond clock).
  u64 (*now)();
  u64 (*frequency)();
  void (*sleep_us)(u64 us);
};
extern gl_blend_services gl_blend_hooks;

// The capture ring (its textures are gl_rs.blend_ring).
struct gl_blend_ring {
  i32 count = 0;                  // 0 empty, 1 one capture, 2 two or more
  i32 newest = 0, previous = 0;   // texture indices
  i32 w = 0, h = 0;               // capture size
  i32 src_w = 0, src_h = 0;       // the source in scaled pixels
  u8 wide = 0, fit_43 = 0, linear = 0;
  i32 origin_x = -1, origin_y = -1;  // display origin of the last capture (-1 none)
  u32 aux_fbo = 0;                // framebuffer for the scaled blits
  bool vr_seen = false;           // the VR state last seen
  u64 captures = 0, skipped = 0, composed = 0;
  i32 last_written = -1;          // the texture the last capture wrote
  double fraction_a = 0.0, fraction_b = 1.0;  // blend fractions handed to the cadence
  bool diag_based = false;        // the cadence line has its baselines
  u64 diag_t = 0, diag_captures = 0, diag_presents = 0;
  double compose_ms = 0.0;        // total composition time
  double wait_ms = 0.0;           // time spent waiting for due presents
};
extern gl_blend_ring gl_blend;

// Captures the displayed area (x, y, w, h in guest pixels of fbo, held at
// the internal scale) for blending: 1 when captured or not needed, 0 when
// there is nothing to capture (empty area, no fbo, VR active, held off).
i32 gl_blend_capture_frame(u32 fbo, i32 x, i32 y, i32 w, i32 h, bool linear, bool fit_43, bool wide,
                           i32 origin_x, i32 origin_y, bool new_frame);
// Draws one blended present into the window over the output rectangle and
// finishes it; 1, or 0 when nothing was drawn.
i32 gl_present_compose(u32 previous_texture, u32 newest_texture, float alpha, i32 blend_mode);
// After a capture: updates the cadence, runs every due in-between present
// (waiting for its time) and writes the cadence line.
void gl_blend_capture_dump();
// Empties the ring (the settings changed); textures are kept.
// Deletes the ring's objects and starts its record over (renderer
// teardown).
void gl_blend_release();
// The cadence line of PSX_GL_INTERP_DIAG, every 5 s of counter time: the
// text for `captures` and `presents` over `seconds`.
int gl_blend_cadence_line(char* out, u32 size, u64 captures, u64 presents, double seconds);
