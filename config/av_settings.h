// The [video], [audio] and [controller] values of game.toml: this game's
// defaults for rendering and presentation, the host audio buffer, and the
// emulated pads with their host devices.
//
// `cfg_av_sections_read` fills them as part of `cfg_apply_sections`; nothing
// is applied here. A field ending in `_set` is a presence flag.
#pragma once

#include <filesystem>
#include <string>

#include <toml.hpp>

#include "core/types.h"

struct video_settings {
  u32 supersampling = 1;               // whole supersampling factor, 1..32
  u32 depth24_trailing_margin = 8;     // 0..64
  i32 internal_resolution = 0;         // 0 not given, 1 native, -1 the display's, else lines 2..8640
  bool dynamic_resolution = false;
  i32 dynamic_resolution_min = 720;    // encoded as internal_resolution
  u32 resolution_reference_lines = 240;  // 120..1024
  u32 window_width = 0;                // 0 not given, else 640..7680 pixels
  bool antialiasing = true;
  u32 antialiasing_mode = 0;           // 0 off, 1 fxaa, 2 fxaa_hq
  float bloom = 0.0f;                  // 0.0..2.0
  std::filesystem::path post_shader;   // absolute; empty when not given
  i32 supersample_milli = 1000;        // supersample factor in thousandths, 1000..4000
  u32 texture_filtering = 0;           // 0 nearest, 1 bilinear, 3 xbr
  u32 fmv_filter = 0;                  // 0 nearest, 1 bilinear, 2 sharp, 3 bicubic
  u32 renderer = 1;                    // 0 software, 1 opengl, 2 vulkan
  bool geometry_correction = false;
  bool perspective_texturing = false;
  bool pgxp_cpu_mode = false;
  double pgxp_tolerance = 0.5;
  bool pgxp_tolerance_set = false;
  bool pgxp_position_fallback = true;
  bool pgxp_position_fallback_set = false;
  bool pgxp_preserve_projection = false;
  bool pgxp_depth_buffer = false;
  bool fmv_chroma_smoothing = false;
  u32 texture_lod = 0;                 // 0 off, 1 mipmap
  u32 anisotropic_filtering = 1;       // 1..16
  bool accurate_blending = true;
  u32 dithering = 1;                   // 0 off, 1 on, 2 fine
  bool pgxp_color_correction = false;
  u32 pgxp_seam = 0;                   // 0 off, 1 fine, 2 wide
  double pgxp_depth_threshold = 4096.0;
  bool pgxp_mod_only = false;
  bool offer_vulkan = false;
  bool texture_window_batching = false;
  bool render_thread = false;
  bool frame_generation = false;
  u32 frame_generation_method = 0;     // 0 redraw, 1 reprojection
  bool present_thread = false;
  bool low_latency_input = true;
  i32 vsync = 1;                       // 1 on, 0 off, 2 vrr, -1 adaptive
  bool frame_interpolation = false;
  i32 frame_interpolation_fps = 0;     // 0 the display's rate, else 90 or more
  bool offer_frame_interpolation = true;
  i32 crt_filter = 0;                  // 0 raw, 1 crt, 2 composite, 3 trinitron
  bool scanlines = false;
  double scanline_strength = 0.5;      // 0.0..1.0
  bool auto_skip_fmv = false;
  bool offer_skip_fmv = true;
  i32 fmv_skip_total_table = 0;
  i32 fmv_skip_movie_id = 0;
  i32 fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  i32 fmv_skip_no_xa_hold = 4;         // 4..3600 vblanks
  u32 aspect_width = 4;                // 1..99; 4:3 <= width:height <= 32:9
  u32 aspect_height = 3;               // 1..99
};

struct audio_settings {
  u32 audio_buffer_ms = 180;  // host audio buffer in milliseconds, 30..500
  bool spu_hq = false;
};

struct pad_settings {
  bool pad_modes_set = false;  // one of the six mode keys was given
  i32 p1_mode = 1;             // 1 analog, 2 digital
  i32 p2_mode = 1;
  bool p1_device_set = false;  // p1_device given and not empty
  bool p2_device_set = false;
  std::string p1_device;       // host device of port 1, as written
  std::string p2_device;
  bool lock_mode = false;
  bool lock_device = false;
  bool deadzone_set = false;
  u32 deadzone = 0;            // 0..32767
  bool multitap_port_set = false;
  u32 multitap_port = 1;       // 1 or 2
  std::string direct_shortcut;         // rewind, save_state_menu, fast_forward, fast_forward_toggle
  std::string direct_shortcut_button;  // pad button, as written
  bool multitap_analog_set = false;
  bool multitap_analog = true;
  bool multitap_set = false;
  bool multitap = true;
  bool legacy_pad_config = false;
  bool anti_deadzone_set = false;
  u32 anti_deadzone = 0;       // 0..32767
};

// Reads [video], then [audio], then [controller] of the game.toml root into
// the three records (each present section only; the records keep what they
// hold for missing keys). `project_root` resolves post_shader. The first
// refusal throws std::runtime_error with the final message; type errors of
// the TOML library pass through.
void cfg_av_sections_read(video_settings* video, audio_settings* audio, pad_settings* pads,
                          const toml::value& root, const std::filesystem::path& project_root);
