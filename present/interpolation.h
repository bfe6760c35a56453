// Temporal frame blending settings of presentation: whether presents are
// blended between guest frames, at which present and guest rates, in which
// mode (linear, change-adaptive, hold with in-between frames), following
// guest frame flips or not; and the blend state those settings reset (the
// present cadence and the blend slots). Emulation thread, or the thread
// that holds the GL context.
#pragma once

#include "core/types.h"
#include "present/present_pacing.h"

// Blend mode flags.
enum interpolation_mode_flags : i32 {
  INTERP_CHANGE_ADAPTIVE = 1,  // blend only when the picture changed
  INTERP_HOLD = 2,             // hold, in-between frames from render passes
};

struct interpolation_settings {
  bool active = false;
  double host_hz = 0.0;
  double present_hz = 0.0;  // 0 while inactive
  double guest_hz = 0.0;    // 0 while inactive
  i32 mode = 0;             // interpolation_mode_flags
  bool flip_aware = false;  // follow guest frame flips
  bool flip_held = false;   // the guest holds its current frame
  bool diag = false;        // PSX_GL_INTERP_DIAG
  bool xr_seen = false;     // the XR state the blend paths last saw
};
extern interpolation_settings interpolation_state;

// The blend state the settings reset: the cadence, the blend slots, the
// frames captured and skipped, the last blend size and the two alphas.
struct interpolation_blend_state {
  present_cadence cadence{};
  present_blend_slots slots{0, 1, 0};
  u64 captured = 0;         // frames captured for blending
  u64 capture_skipped = 0;  // captures skipped because nothing changed
  i32 last_w = -1, last_h = -1;
  double alpha_now = 0.0, alpha_next = 1.0;
  u32 resets = 0;           // times the state was reset
};
extern interpolation_blend_state interpolation_blend;
void interpolation_blend_reset();

// (Re)configures blending: on, host refresh (Hz), present rate (0: the
// host's), guest frame rate (Hz), mode flags. Prints the enabled or
// disabled line.
void set_interpolation(i32 on, double host_hz, double present_hz, double guest_hz, i32 mode);
// The mode flags (1 change-adaptive, 2 hold); 1 for the hold mode.
i32 set_interpolation_blend(i32 mode);
// The guest held (or released) its frame; a change resets the blend state.
void note_guest_frame_flip(i32 held);
// 1 = follow guest frame flips; a change resets the blend state.
void set_interpolation_source(i32 source);
void interpolation_source_diag(i32* flip_aware, i32* slots, u64* captured, u64* skipped);
// 1 when temporal blending needs this present (blending on, no XR session,
// no held flip); `xr_active` is the XR state the caller sees, a change of
// which resets the blend state.
i32 interpolation_present_needed(bool xr_active);

// The last configuration asked for and the number of calls (diagnostics).
struct interpolation_call {
  i32 mode;
  double host_refresh_hz;
  double rate;
  double guest_hz;
  i32 kind;
};
extern interpolation_call interpolation_last;
extern u32 interpolation_calls;
