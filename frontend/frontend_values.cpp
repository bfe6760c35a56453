/*
 * Holds the process-wide settings and run state together with the small operations that change
 * them. Many operations only leave a flag, deadline or request in the run state for a later
 * reader, while the load resets also write the frame body's record and call the renderers
 * directly. Nothing here takes a lock.
 */
#include "frontend/frontend_values.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cdrom/cdrom.h"
#include "devices/mdec.h"
#include "frontend/audio_output.h"
#include "frontend/frame_state.h"
#include "frontend/present_route.h"
#include "gpu/gpu_vblank.h"
#include "gpu/renderer.h"
#include "gl/present/present_commands.h"
#include "modrt/mod_patches.h"
#include "gl/gl_setting_commands.h"
#include "gl/present/present_gl.h"
#include "platform/env_switches.h"

frontend_values fe;
frontend_run_state fe_run;

// Only the settings return to their defaults; the run state and the input mapping table keep their
// contents.
void frontend_values_reset() { fe = frontend_values{}; }

// The left stick codes equal the low byte of the matching direction masks, such as 0x10 for up.
// The right stick entries have neither mask nor code, so only the name tells them apart.
fe_input_mapping_entry fe_input_mapping[k_fe_input_mapping_entries] = {
    {"up", 0x0010, 0, {}},       {"down", 0x0040, 0, {}},     {"left", 0x0080, 0, {}},
    {"right", 0x0020, 0, {}},    {"cross", 0x4000, 0, {}},    {"circle", 0x2000, 0, {}},
    {"square", 0x8000, 0, {}},   {"triangle", 0x1000, 0, {}}, {"l1", 0x0400, 0, {}},
    {"r1", 0x0800, 0, {}},       {"l2", 0x0100, 0, {}},       {"r2", 0x0200, 0, {}},
    {"l3", 0x0002, 0, {}},       {"r3", 0x0004, 0, {}},       {"start", 0x0008, 0, {}},
    {"select", 0x0001, 0, {}},   {"ls_up", 0, 0x10, {}},      {"ls_down", 0, 0x40, {}},
    {"ls_left", 0, 0x80, {}},    {"ls_right", 0, 0x20, {}},   {"rs_up", 0, 0, {}},
    {"rs_down", 0, 0, {}},       {"rs_left", 0, 0, {}},       {"rs_right", 0, 0, {}},
};

void fe_input_mapping_destroy() {
  // Swapping with an empty temporary releases the storage too; clear() would keep the capacity
  // allocated.
  for (fe_input_mapping_entry& e : fe_input_mapping) std::vector<std::string>().swap(e.sources);
}

static u64 host_ms() {
  using namespace std::chrono;
  // A steady clock keeps deadlines unaffected by changes to the system time, but they can only be
  // compared with readings of this same clock.
  return static_cast<u64>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The on-screen notice. The overlay that draws it is not built, so the text
// is only kept (the last one) for whoever asks.
static void show_notice(const char* text, int ms) {
  fe_run.last_notice = text;
  fe_run.last_notice_ms = ms;
}

void frontend_notify_slot_result(bool is_load, int slot, bool ok) {
  const char* fmt;
  if (ok && !is_load) {
    fmt = "Saved slot %d";
  } else if (ok) {
    u64 now = host_ms();
    // A load finishing at 10000 sets the deadlines to 10090 and 10700. Saves and failed loads
    // leave earlier deadlines as they are.
    fe_run.input_guard_deadline[0] = now + 90;
    fe_run.input_guard_deadline[1] = now + 700;
    fmt = "Loaded slot %d";
  } else {
    fmt = is_load ? "Load failed slot %d" : "Save failed slot %d";
  }
  char text[64];
  // Slots count from 0 internally and from 1 on screen, so slot 0 reads "Saved slot 1".
  std::snprintf(text, sizeof text, fmt, slot + 1);
  show_notice(text, 2000);
}

// A null note becomes an empty text, because a std::string must not be assigned a null pointer.
void frontend_savestate_note(int, int, const char* note) { show_notice(note != nullptr ? note : "", 3000); }

void frontend_after_slot_load() {
  // The mods' RAM patches and after-restore handlers over the loaded RAM.
  mod_reapply_after_restore();
  frame_body_state& b = frame_keep;
  fe_run.post_load_allowance = 2.0;
  b.present_pending = false;
  b.present_pending_restage = true;
  // Smoothing restarts from the current buffer with cleared keys and invalid history, so frames
  // from before the load are not treated as its past.
  b.smooth_prev_frame = frame_current_buffer;
  std::memset(b.smooth_frame_key, 0, sizeof b.smooth_frame_key);
  b.smooth_history_valid = false;
  b.period_estimate_ms = 0.0;
  b.period_estimate_samples = 0;
  b.fps_start_ms = 0;
  b.fps_start_frame = 0;
  fe_run.audio_flush_request = true;
  audio_flush_pending = true;
  gpu_fmv_settle_clear();
  b.display_active = false;
  b.display_blank_seen = false;
  b.display_activity_logged = gpu_display_is_24bit() != 0;
  vk_invalidate_present();
  present_invalidate();
  if (gl_renderer_created) {
    // The loaded VRAM reaches the OpenGL surfaces before the next present.
    restage_vram_after_savestate();
    invalidate_present();
  }
  // The environment is consulted on the first load only, as -1 means not read yet. Any value
  // starting with '1' enables the probe.
  if (fe_run.post_load_probe_setting < 0) {
    const char* v = env_switch_value("PSX_POST_LOAD_PROBE");
    fe_run.post_load_probe_setting = v != nullptr && v[0] == '1' ? 1 : 0;
  }
  if (fe_run.post_load_probe_setting == 0) {
    fe_run.post_load_probe_vblanks = 0;
    return;
  }
  // Each load sets the count back to 300 instead of adding to what remains.
  fe_run.post_load_probe_vblanks = 300;
  std::fprintf(stderr,
               "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n");
}

// Lighter than the reset after a slot load: mod patches, smoothing history, timing estimates and
// the OpenGL surfaces are left alone.
void frontend_after_check_load() {
  frame_body_state& b = frame_keep;
  const bool wide24 = gpu_display_is_24bit() != 0;
  const bool mdec = mdec_active_within(8);
  fe_run.audio_flush_request = true;
  audio_flush_pending = true;
  gpu_fmv_settle_clear();
  b.display_active = false;
  // A movie keeps playing across the check: the display stays as it was.
  if (wide24 || mdec || cdrom_streaming() || cdrom_xa_stream_active()) {
    b.display_blank_seen = false;
    // A CD or XA stream alone enters this branch but stores false here; only 24-bit output or
    // recent MDEC work stores true.
    b.display_activity_logged = wide24 || mdec;
    b.present_pending = false;
    b.present_pending_restage = true;
  }
  vk_invalidate_present();
}

void frontend_set_scanlines(int on, float strength) {
  fe.scanlines = on != 0;
  // NaN fails both comparisons, so it also keeps the stored strength.
  if (strength >= 0.0f && strength <= 1.0f) fe.scanline_strength = strength;
  // Both renderers draw from the same switch: the software present reads it
  // here, the OpenGL present from its own setting.
  set_scanlines(fe.scanlines ? 1 : 0, fe.scanline_strength);
}

int frontend_scanlines_get(float* strength) {
  if (strength != nullptr) *strength = fe.scanline_strength;
  return fe.scanlines ? 1 : 0;
}

int frontend_fast_forward_active() { return fe_run.fast_forward_active ? 1 : 0; }

void fmv_skip_config_get(int* auto_skip, i32* total_table, i32* movie_id, i32* no_xa_hold,
                         std::string* config_path) {
  // Each output is optional; a null pointer skips that value.
  if (auto_skip != nullptr) *auto_skip = fe.auto_skip_fmv ? 1 : 0;
  if (total_table != nullptr) *total_table = fe.fmv_skip_total_table;
  if (movie_id != nullptr) *movie_id = fe.fmv_skip_movie_id;
  if (no_xa_hold != nullptr) *no_xa_hold = fe.fmv_skip_no_xa_hold;
  if (config_path != nullptr) *config_path = fe.game_config_path.empty() ? "(null)" : fe.game_config_path;
}

void frontend_register_frame_hook(void (*fn)()) {
  if (fn == nullptr) return;
  // The list is created by the first registration. Duplicates are not filtered, so a function
  // registered twice is stored twice.
  if (fe_run.frame_hooks == nullptr) fe_run.frame_hooks = new std::vector<void (*)()>();
  fe_run.frame_hooks->push_back(fn);
}

void frontend_set_texture_filter(int mode) {
  if (mode < 0 || mode > 2) return;
  fe.texture_filter = mode;
  renderer_set_texture_filter(mode);
}

int frontend_arm_direct_shortcut(int action) {
  if (action < 0 || action > 3) return 0;
  // Requests accumulate: action 0 followed by action 3 gives 0x9.
  fe_run.direct_shortcut_arm |= 1u << action;
  return 1;
}

int frontend_pad_rumble(int port, int small_motor, int large_level, u64 frame_count) {
  if (port < 0 || port > 1) return 0;
  frontend_run_state::rumble_request& r = fe_run.rumble[port];
  r.on = small_motor != 0;
  // Clamping comes before the narrowing cast, so 300 becomes 255 instead of wrapping to 44. A new
  // request overwrites the port's previous one, even if it is still pending.
  r.level = static_cast<u8>(large_level < 0 ? 0 : large_level > 255 ? 255 : large_level);
  r.pending = true;
  r.stamp = frame_count;
  return 1;
}
