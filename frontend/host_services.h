// What start-up asks of the frame loop, input, audio output and hotkeys when
// it brings the host side up.
//
// Stand-in header: the frame loop replaces it with its own.
#pragma once

#include <string>

#include "core/types.h"
#include "frontend/frame_state.h"  // present_sync_host_refresh

// ---- hotkeys ----
// Loads the hotkey map from a config.ini (null: the built-in hotkeys).
void hotkey_table(const char* config_ini);

// ---- audio ----
// The VBlank hook and SPU mute query start-up installs.
void vblank_audio_hook();
int audio_mute_query(u64 elapsed_cycles, u64 frames, u64 previous_origin);
// The pull side of the host audio stream: fills `frames` stereo frames.
void audio_pull(i16* out, i32 frames);

// ---- window and presentation ----
// The window size for a width setting (0: the default) and display aspect.
void window_default_size(i32* width, i32* height, i32 aspect_w, i32 aspect_h);
// The swap interval in effect (0 off, 1 on).
i32 present_vsync_effective();
// Room for `pixels` staging pixels; false when it cannot be reserved.
bool present_buffer_reserve(u64 pixels);
// Chooses how often frames are presented.
void present_cadence_select();
// The internal scale that shows `lines` at a display of `display_height`.
i32 video_scale_for_lines(i32 lines, i32 reference_lines, i32 display_height, i32 maximum,
                          i32 supersample);

// ---- frame ----
// The per-VBlank host frame the GPU calls.
void frame_callback();
