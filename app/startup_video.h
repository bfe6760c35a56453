// Start-up's renderer and video options: the renderer backend, the last
// layer of developer switches from the environment, the internal scale and
// the summary lines, each value handed to its owner.
#pragma once

#include <cstdio>

#include "core/types.h"

// The video values start-up holds; the configuration layers (game.toml,
// settings.toml, mods) fill them before this step, which may change them.
struct startup_video_settings {
  i32 renderer = 0;              // 0 software, 1 OpenGL, 2 Vulkan
  const char* renderer_refused = nullptr;  // a --renderer value that names no renderer (named in one line)
  i32 backend = 0;               // backend kind selected by this step
  i32 fullscreen = 0;            // 0..2
  i32 requested_lines = 0;       // configured internal resolution (0 none)
  i32 env_lines = 0;             // PSX_INTERNAL_RESOLUTION (0 unset)
  i32 mod_lines = 0;             // a mod's request (0 none)
  i32 reference_lines = 240;     // resolution_reference_lines
  i32 supersample = 1000;        // thousandths, 1000..4000
  i32 post_aa = 0;               // 0 off, 1 FXAA, 2 high-quality FXAA
  bool antialiasing = false;     // settings switch
  i32 requested_scale = 1;       // scale computed before the clamp
  i32 scale = 1;                 // scale in effect
  bool dynres = false;           // dynamic resolution
  i32 dynres_min = 0;            // its floor in lines
  i32 texture_filter = 0;        // 0 nearest, else bilinear
  i32 mod_texture_filter = -1;   // a mod's filter (>= 0 wins)
  bool geometry = false;         // geometry correction
  bool perspective = false;      // perspective texturing
  bool cpu_tracking = false;     // CPU precision tracking
  bool culling = false;          // precise culling (effective)
  bool pgxp_from_mod = false;    // precision came from a mod
  bool pgxp_depth = false;
  bool pgxp_color = false;
  i32 pgxp_seam = 0;
  bool fmv_chroma = false;
  i32 texture_lod = 0;
  i32 anisotropy = 1;
  bool accurate_blending = false;
  i32 dithering = 0;
  float depth_threshold = 0.0f;
  bool render_thread = false;
  bool present_thread = false;
  i32 present_slots = 3;
  bool frame_gen = false;
  i32 frame_gen_method = 0;      // 0 redraw, 1 reprojection
  i32 render_thread_frames = 2;
  bool scanlines = false;
  float scanline_strength = 0.5f;
  i32 aspect_w = 4;              // display aspect
  i32 aspect_h = 3;
  bool native_wide = false;      // native-wide rendering
  bool sprite_tags = false;      // sprite tags configured
  bool hud_squash = false;       // HUD squash on
  bool widescreen = false;       // set here when the aspect is not 4:3
  i32 color_model = 0;           // 0 raw, 1 crt, 2 composite, 3 trinitron
  bool gl_scale = true;          // the scale applies to the OpenGL picture
  i32 window_width = 0;          // window_width setting (0: default)
};

extern startup_video_settings startup_video;

// Copies the configured values (the front end's process-wide values, filled
// by game.toml, settings.toml and mods) into `v`.
void startup_video_from_frontend(startup_video_settings* v);

// The flag rule of the video switches: set and not beginning with "0" (and
// not empty) is on, set otherwise is off; unset leaves `*value`.
void startup_env_flag(const char* name, bool* value);

// Runs the step with `out` for the summary lines (and the PSX_FRAME_GEN_METHOD
// complaint on `err`). Never refuses.
void startup_video_options(startup_video_settings* v, bool netplay, std::FILE* out,
                           std::FILE* err);

// PSX_SUPERSAMPLE's form: digits, optionally "." and digits (three count),
// optionally "x" or "X", nothing else; 1.0..4.0. The factor in thousandths
// or 0 when not understood.
i32 startup_parse_supersample(const char* text);
