// The widescreen engine's tuned constants, kept in one place: the screen
// immediates a 4:3 game compares against, the evidence thresholds of the
// 2D-screen suspension and the half-width base of the squash margin.
// Changing one changes what the engine recognises as a screen bound or as a
// 3D frame, so each is named once here and used by name everywhere.
#pragma once

#include "core/types.h"

// Guest addresses the engine keeps are physical: KUSEG, KSEG0 and KSEG1
// aliases of one instruction name one site.
inline constexpr u32 k_ws_phys_mask = 0x1FFFFFFFu;

// ---- margin model ----
// Half of the 320-pixel 4:3 screen: the squash margin is this much times
// (num' - den') / den'; the angle widening scales tan by (w + base) / base.
inline constexpr i32 k_ws_half_width_base = 160;
// The screen width the upper-immediate and clip scalings are relative to,
// and the display width taken when the GPU reports none.
inline constexpr i32 k_ws_screen_width = 320;

// ---- cull sites ----
// The immediates that stand for the screen's width and height until a game
// names its own ([widescreen.cull] screen_w_imms, screen_h_imms).
inline constexpr u32 k_ws_screen_w_imms_default[] = {320, 321};
inline constexpr u32 k_ws_screen_h_imms_default[] = {224, 241};
// Angles are in 4096ths of a turn; a cull angle is at most a quarter turn.
inline constexpr i32 k_ws_angle_max = 1023;

// ---- 2D-screen suspension ----
// Transformed vertices that make a frame a 3D frame.
inline constexpr u32 k_ws_3d_frame_vertices = 48;
// Transformed vertices that count as GTE activity in GTE game mode, and the
// frames that activity keeps the game state "in gameplay".
inline constexpr u32 k_ws_gte_frame_vertices = 3;
inline constexpr u32 k_ws_gte_activity_frames = 46;
// The hysteresis: widescreen stays on this many frames minus one after the
// last frame with 3D evidence and is suspended on this frame.
inline constexpr u32 k_ws_hysteresis_frames = 7;
// A 3D frame keeps an active scene good this many frames (exclusive).
inline constexpr u32 k_ws_3d_recent_frames = 3;
// (What counts as wide geometry is the GPU's: k_ws_overhang_pixels,
// gpu/gpu_dispatch.h.)
// Frames the GPU's wide-geometry and uncovered-side markers stay recent.
inline constexpr u32 k_ws_marker_recent_frames = 6;
// A sprite tag keeps the game state "in gameplay" this many frames.
inline constexpr u32 k_ws_sprite_tag_frames = 3;
// MDEC activity within this many frame lengths marks a movie.
inline constexpr u32 k_ws_fmv_mdec_frames = 30;
// Frame markers start this far in the past, so that no difference is small
// until a marker is first set.
inline constexpr u32 k_ws_marker_past = 1000;

// ---- local viewport ----
// Both half-screen drawing areas must have been used within this many frames.
inline constexpr u32 k_ws_half_screen_recent = 8;
