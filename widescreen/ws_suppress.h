// The 2D-screen suspension of the widescreen engine: whether widescreen is
// suspended for the current host frame (title and menu screens, loading
// screens, movies, 24-bit stills), from the configured game-state gates, the
// 3D evidence gathered per frame from the GTE and the GPU, a 7-frame
// hysteresis and movie detection. While suspended, squash mode has a cull
// margin of 0 and native-wide is not in effect.
//
// Frames are the low 32 bits of host_frame_count; every difference is
// unsigned. Emulation thread only.
#pragma once

#include "core/types.h"

// 1 when widescreen is suspended for the current frame, else 0.
int ws_suppressed();
// 1 when the game state lets widescreen run this frame (gameplay).
int ws_game_state_ok();
// RTPS (1) or RTPT (3) transformed vertices: evidence of a 3D frame.
void ws_note_rtp_activity(int vertices);
// A HUD sprite was tagged this frame (gameplay evidence).
void ws_note_sprite_tag();
// Precise NCLIP is on and the cull margin is active.
int ws_precise_nclip_active();
// Switches precision tracking on when the GPU's geometry correction, the
// geometry correction table or precise NCLIP needs it, else to the GPU's
// native-wide geometry switch.
void ws_update_pgxp_need();

// A mod's force-2D callback (null: none): nonzero suspends widescreen.
using ws_force_2d_fn = int (*)();
void ws_set_force_2d_callback(ws_force_2d_fn fn);

// The per-frame markers, the hysteresis and the movie verdict back to their
// start values for the given frame (GPU reset and state load).
void ws_gpu_reset_state(u32 frame);

// What the suspension keeps (status reports and tests).
struct ws_suppress_record {
  u32 rtp_frame;            // frame of the vertex count
  u32 rtp_count;            // transformed vertices counted in it
  u32 rtp_prev_count;       // the previous frame's count when consecutive, else 0
  u32 last_gte_frame;       // last frame with GTE activity (GTE game mode)
  u32 last_3d_frame;        // last frame that reached the 3D vertex count
  u32 consecutive_3d_frame; // the same, when the frame before was 3D too
  u32 last_sprite_tag_frame;
  i32 hyst_started, hyst_active;
  u32 hyst_last_evaluated, hyst_last_good;
  u32 fmv_frame;            // frame of the cached movie verdict
  i32 fmv_verdict;
  i32 fmv_valid;            // 0 until the first verdict after a reset
};
extern ws_suppress_record ws_suppress_state;

// Everything back to process start, the force switch unread again (tests).
void ws_suppress_reset();
