// The presentation aspect of the game picture and what it sets on the
// geometry side (the GTE's X squash and field of view, the widescreen
// engine's target), and the presentation and pacing values that mods,
// start-up and debug commands may select (each checked, stored and
// reported). Emulation thread only.
#pragma once

#include <string>

#include "core/types.h"

struct display_ratio {
  u32 num;
  u32 den;
};
struct display_applied_record {
  i32 mode;  // -1 forces the next application
  i32 num;
  i32 den;
};

extern display_ratio display_aspect;          // fixed presentation aspect (4:3)
extern u8 display_aspect_adaptive;            // the picture follows the window's shape
extern display_ratio display_aspect_max;      // adaptive upper end (16:9; 0:0 no limit)
extern u32 display_native_wide;               // a wide aspect is drawn natively wide (1)
extern double display_fov_scale;              // field-of-view scale (1.0)
extern u8 display_aspect_boot_lock;           // held at 4:3 until game entry
extern display_applied_record display_aspect_applied;  // last handed to the GTE and engine
extern u32 display_ws_sprite_anchor_addr;     // passed through to the engine
extern u8 display_ws_hud_sprt_squash;
extern u32 display_ws_configure_calls;        // hand-overs to the widescreen engine

// Recomputes the aspect and, when it changed, applies it: the boot lock
// holds 4:3 in mode 0 until the game's entry point; then mode 0 for 4:3,
// 2 for a native-wide aspect, 1 (GTE squash) otherwise.
void display_apply_aspect();
void display_set_native_wide(u32 on);
// The split-screen local viewport of a netplay session: on (for the local
// player) only when netplay was requested and the game's [netplay] layout
// is "vertical_split" with a known local_viewport_aspect, which then sets
// the aspect ("16:9", "21:9", "adaptive": 16:9 up to 21:9, "fixed": 21:9
// when already 21:9, else 16:9); otherwise the viewport is switched off.
void display_apply_split_viewport(bool netplay_requested, int local_player);
u32 display_native_wide_get();
// A fixed aspect (adaptive: the adaptive range); false with the reject line.
bool display_set_aspect(u32 num, u32 den, bool adaptive);
// The aspect a window of width x height shows in adaptive mode: 4:3 for a
// window no wider than 4:3, display_aspect_max at or beyond it, else the
// window's own ratio reduced. False when a side is not positive.
bool display_aspect_for_window(i32 width, i32 height, display_ratio* out);
// The logical width of the 2D present for a scale (aspect x scale x 480).
// Back to the initial values (tests).
void display_aspect_reset();

// ---- selectable options ----
struct presentation_options_record {
  u8 vblank_override = 0;          // a native guest VBlank rate was selected
  i32 renderer_request = 1;        // 0 software, 1 OpenGL, 2 Vulkan
  u32 interpolation_enabled = 0;
  u32 interpolation_rate = 0;      // presents per second, 0 = display refresh
  u32 interpolation_blend = 0;     // 0 crossfade, 1 motion-adaptive, 2 hold
  u32 interpolation_source = 0;    // 0 every VBlank, 1 frame flips
  u32 auto_skip_fmv = 0;
  std::string bezel_artwork_path;
  i32 load_accel_multiplier = -1, load_accel_release_frames = -1;
  i32 disc_speed_divisor = -1, disc_instant_budget = -1;
  i32 controller_mode_override[2] = {-1, -1};
  struct policy {
    void (*callback)() = nullptr;
    i32 initial_mode = 0;
    i32 flag = 0;
  } controller_policy[2];
};
extern presentation_options_record presentation_options;

bool mod_set_fixed_aspect(u32 num, u32 den);
bool mod_set_adaptive_aspect(u32 num, u32 den);
bool mod_set_vblank_rate(u32 fps);
bool mod_set_interpolation_rate(u32 rate);
bool mod_set_interpolation_blend(u32 blend);
bool mod_set_interpolation_source(u32 source);
bool mod_set_auto_skip_fmv(i32 on);
bool mod_set_bezel_artwork(const char* path);
bool mod_set_load_acceleration(u32 multiplier, u32 release_frames);
bool mod_set_disc_speed(u32 divisor, u32 instant_budget);
bool mod_set_controller_mode(u32 player, u32 mode);
bool mod_set_controller_policy(u32 player, void (*callback)(), u32 initial_mode, i32 flag);

