// The present route: the last step of a host frame. It takes what the GPU
// displays and shows it in the window through the 2D present renderer
// (the software path: one streaming texture of the displayed area, 15- and
// 24-bit, with the CPU image filters), or hands it to the OpenGL presenter
// when one is registered. It owns the CPU-side present buffer, the
// 24-bit (movie) conversion with its start blanking and right-edge trim,
// 60 FPS smoothing, the plain frame blend, the present ring and the
// screenshot of the 2D path. Emulation thread only.
#pragma once

#include "core/types.h"

struct gpu_display_state;
struct host_renderer;

// One present decision, kept for diagnostics (4096 entries).
// The widescreen fields are the engine's status snapshot at the decision.
struct present_event {
  u32 frame;            // host frame stamp
  u16 width;            // displayed width
  u16 present_height;
  u16 present_width;
  u16 margin;           // widescreen cull margin (0 when negative)
  u8 kind;              // 0 blank, 1 plain 4:3, 2 native-wide, 3 widescreen
  u8 reserved;
  u8 ws_state[2];       // widescreen active, suspended for this screen
  i32 stamp_delta;      // frames since the last shaded polygon, saturated to 0x7FFFFFFF
  u16 ws_counts[2];     // previous frame's GTE vertices, overhang primitives; saturated to 0xFFFF
  u8 flag;              // the game state lets widescreen run
};
constexpr u32 PRESENT_RING_SIZE = 4096;
extern present_event present_ring[PRESENT_RING_SIZE];
extern u64 present_ring_seq;  // entries written; entry = seq mod 4096
void present_ring_push(u8 kind, i32 width, i32 height, i32 present_width);

// Route settings start-up gives: bilinear smoothing of 15-bit pictures and
// the right-edge trim of 24-bit pictures (0 none).
struct present_route_settings {
  bool smooth = false;
  bool smooth60 = false;
  i32 fmv_right_trim = 0;
};
extern present_route_settings present_settings;

// Presents the displayed picture; true when something was shown.
bool present_frame();
// Re-presents the last image (netplay waits only; nothing else calls it).
// While a modal menu runs (2D presenter): black, the last image when one
// was presented, then `overlays` draws the host overlays (the save-state
// menu), present.
void present_menu_frame(void (*overlays)(host_renderer* renderer));
// A save-state load: the next frame re-blanks and re-uploads.
void present_invalidate();

// Room for `pixels` present pixels (never shrinks); false with the
// allocation line.
bool present_buffer_reserve(u64 pixels);
// The texture of the 2D present renderer: recreated only when a side grows.
// 0, or -1 with the failure line (the old texture stays).
i32 present_texture_ensure(i32 width, i32 height);

// 60 FPS smoothing of a w x h image in place (eligible: the picture may be
// smoothed; otherwise the history is dropped).
void present_smoothing(u32* pixels, i32 w, i32 h, bool eligible);
void present_smoothing_reset();
// The 24-bit picture into `pixels` (row_pixels wide, frame_height rows).
void present_convert_24bit(const gpu_display_state* d, u32* pixels, i32 row_pixels);
// The movie start blank: a 24-bit display that starts a movie after at
// least 30 frame periods without one is shown black for two frames.
void fmv_start_blank_update(bool is_24bit);

// Test hook: called with each picture handed to the window (the CPU image
// as uploaded, 0xAARRGGBB, w x h), after the upload.
using present_observer_fn = void (*)(const u32* pixels, i32 w, i32 h);
void present_set_observer(present_observer_fn fn);

// The slow-present rule: a present of 251 ms or more is slow; the third
// slow one drops vsync of the 2D renderer once. Fed with each present's
// duration; true when this call dropped vsync.
bool present_note_duration(u64 ms);
u32 present_slow_count();
// Route state back to the start (tests).
void present_route_reset();
// The rectangle a picture of `lines` lines is drawn into on an output of
// out_w x out_h pixels (plain: a 4:3 picture).
struct present_rect {
  i32 x, y, w, h;
};
present_rect present_output_rect(i32 out_w, i32 out_h, bool plain, i32 lines);
