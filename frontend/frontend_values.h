// The front end's process-wide values: the start-up choices every later
// step, the renderers and the frame loop read, with the built-in values that
// stand when no configuration layer sets them; the input mapping table; and
// the small operations other subsystems call at fixed moments (slot notices,
// the resets after a state load, scanlines, the FMV-skip report).
#pragma once

#include <string>
#include <vector>

#include "config/hotkey_pad_defaults.h"
#include "core/types.h"

struct frontend_values {
  i32 renderer = 1;  // 0 software, 1 OpenGL, 2 Vulkan
  i32 player_count = 2;
  i32 supersampling = 1;
  i32 supersample_milli = 1000;
  i32 depth24_trailing_margin = 8;
  i32 internal_resolution = 0;  // requested; 0 none
  i32 resolution_reference_lines = 240;
  bool dynamic_resolution = false;
  i32 dynamic_resolution_min = 720;
  i32 window_width = 0;
  bool antialiasing = true;
  i32 antialiasing_mode = 0;
  float bloom = 0.0f;
  std::string post_shader;
  i32 texture_filter = 0;
  i32 fmv_filter = 0;
  bool geometry_correction = false;
  bool perspective_texturing = false;
  bool pgxp_cpu_mode = false;
  float pgxp_tolerance = 0.5f;
  bool pgxp_tolerance_set = false;
  bool pgxp_position_fallback = true;
  bool pgxp_position_fallback_set = false;
  bool pgxp_preserve_projection = false;
  bool pgxp_mod_only = false;
  bool pgxp_depth_buffer = false;
  bool fmv_chroma_smoothing = false;
  i32 texture_lod = 0;
  i32 anisotropy = 1;
  bool accurate_blending = true;
  i32 dithering = 1;
  bool pgxp_color_correction = false;
  i32 pgxp_seam = 0;
  float pgxp_depth_threshold = 4096.0f;
  i32 screen_colour_model = 0;  // crt_filter
  bool scanlines = false;
  float scanline_strength = 0.5f;
  i32 aspect_width = 4;
  i32 aspect_height = 3;
  double fov_scale = 1.0;
  bool low_latency_input = true;
  bool render_thread = false;
  bool frame_generation = false;
  i32 frame_generation_method = 0;
  bool present_thread = false;
  i32 vsync = 1;
  bool frame_interpolation = false;
  i32 frame_interpolation_fps = 0;
  bool auto_skip_fmv = false;
  i32 fmv_skip_total_table = 0;
  i32 fmv_skip_movie_id = 0;
  i32 fmv_skip_end_total = 3;
  bool fmv_skip_no_xa = false;
  i32 fmv_skip_no_xa_hold = 4;
  bool native_wide = true;
  u32 sprite_anchor_addr = 0;
  bool hud_sprt_squash = false;
  i32 auto_ui_size = 0;
  bool spu_hq = false;
  i32 hotkey_rewind_pad = k_hotkey_rewind_pad_default;
  i32 hotkey_save_state_menu_pad = k_hotkey_save_state_menu_pad_default;
  i32 hotkey_fast_forward_pad = k_hotkey_fast_forward_pad_default;
  i32 hotkey_fast_forward_toggle_pad = k_hotkey_fast_forward_toggle_pad_default;
  i32 anti_deadzone = 0;
  bool openbios = true;
  i32 fullscreen = 0;
  i32 audio_frequency = 44100;
  bool rewind = false;
  i32 rewind_depth = 50;
  i32 rewind_interval = 15;
  bool turbo_audio_sink_optin = false;  // the configured opt-in
  bool turbo_audio_sink = false;        // the switch the frame loop reads
  bool content_negotiation = false;
  bool local_viewport_vertical_split = false;
  i32 local_viewport_aspect = 0;  // 0 none, 1 16:9, 2 21:9, 3 adaptive, 4 fixed
  bool local_viewport_projection = false;
  bool smooth60 = false;
  bool force_cpu_present = false;
  std::string game_config_path;  // the game configuration in use, empty = none
};

// The values of this process; `frontend_values_reset` restores the
// built-in values (tests).
extern frontend_values fe;
void frontend_values_reset();

// One entry of the start-up input mapping table (the front end's static
// defaults; the host input module keeps its own, frontend/input_mapping.h):
// a pad button or stick direction with the host sources bound to it.
struct fe_input_mapping_entry {
  const char* name;
  u16 button_mask;   // bit of the digital pad report, 0 for stick directions
  u8 stick_dir;      // stick direction code, 0 for buttons
  std::vector<std::string> sources;  // bound host sources, empty at first
};
inline constexpr int k_fe_input_mapping_entries = 24;
extern fe_input_mapping_entry fe_input_mapping[k_fe_input_mapping_entries];
// Releases the bound-source lists of all entries.
void fe_input_mapping_destroy();

// Front-end run state that the operations below touch besides the frame
// body's own record (frontend/frame_state.h); the frame loop reads it.
struct frontend_run_state {
  bool audio_flush_request = false;  // the next audio pump empties the SPU ring
  double post_load_allowance = 0.0;  // consumed by the next host frame ("savestate load")
  u64 input_guard_deadline[2] = {};  // host milliseconds
  bool fast_forward_active = false;
  struct rumble_request {
    bool on = false;
    u8 level = 0;
    bool pending = false;
    u64 stamp = 0;
  };
  rumble_request rumble[2];
  u32 direct_shortcut_arm = 0;  // bit 0 rewind .. bit 3 fast-forward toggle
  std::vector<void (*)()>* frame_hooks = nullptr;
  i32 post_load_probe_setting = -1;  // -1 not read yet
  i32 post_load_probe_vblanks = 0;
  std::string last_notice;  // text and duration of the last notice shown
  i32 last_notice_ms = 0;
};
extern frontend_run_state fe_run;

// After a save-state slot operation: the notice text ("Saved slot %d",
// "Loaded slot %d", "Save failed slot %d", "Load failed slot %d", slot + 1)
// for 2000 ms; a successful load arms the two input guards (+90, +700 ms).
void frontend_notify_slot_result(bool is_load, int slot, bool ok);
// A refused save-state request: its note for 3000 ms.
void frontend_savestate_note(int, int, const char* note);
// Resets of the presentation state after a successful slot load.
void frontend_after_slot_load();
// After the rollback self-check restored its snapshot: keeps a playing movie
// smooth (24-bit display, a recent MDEC decode or a CD stream).
void frontend_after_check_load();
// The scanline switch and strength (a strength outside 0..1 keeps the stored one).
void frontend_set_scanlines(int on, float strength);
int frontend_scanlines_get(float* strength);
int frontend_fast_forward_active();
// The FMV-skip configuration: auto skip, total-table address, movie-id
// address, no-XA hold, game configuration path ("(null)" without one).
void fmv_skip_config_get(int* auto_skip, i32* total_table, i32* movie_id, i32* no_xa_hold,
                         std::string* config_path);
void frontend_register_frame_hook(void (*fn)());
// A texture filter above 2 is ignored; otherwise it becomes the front end's
// value and goes to the renderer.
void frontend_set_texture_filter(int mode);
int frontend_arm_direct_shortcut(int action);
int frontend_pad_rumble(int port, int small_motor, int large_level, u64 frame_count);
