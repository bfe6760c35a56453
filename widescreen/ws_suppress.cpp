// The 2D-screen suspension (see ws_suppress.h).
#include "widescreen/ws_suppress.h"

#include <cstdlib>

#include "core/bus.h"
#include "devices/mdec.h"
#include "diag/recorders.h"
#include "gte/geom_correction.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen_services.h"
#include "widescreen/ws_config.h"
#include "widescreen/ws_local_viewport.h"
#include "widescreen/ws_margin.h"
#include "widescreen/ws_tuning.h"
#include "gpu/gpu_dispatch.h"
#include "gpu/gpu_display.h"
#include "gpu/gpu_vblank.h"
#include "platform/env_switches.h"

// Decides, each time it is asked, whether widescreen steps aside for the current host frame.
// Vertex and sprite-tag notes stamp frame numbers into ws_suppress_state; ws_suppressed weighs
// them against the configured gates, the split-screen view and the GPU's coverage records, then
// checks for a movie. Asking is not free of effects: it moves the hysteresis and caches the movie
// verdict. Ages are unsigned differences, so a stamp ahead of the current frame counts as very
// old.
ws_suppress_record ws_suppress_state;

namespace {

ws_force_2d_fn s_force_2d = nullptr;
int s_force_env = -1;  // PSX_WS_FORCE_2D: -1 unread, else 0 or 1

u32 frame_now() { return static_cast<u32>(host_frame_count); }

void reset_for(u32 frame) {
  ws_suppress_record& r = ws_suppress_state;
  // Markers are set back by k_ws_marker_past frames, because a plain 0 would look recent when the
  // frame counter is itself near 0.
  const u32 past = frame - k_ws_marker_past;
  r.rtp_frame = 0xFFFFFFFFu;
  r.rtp_count = r.rtp_prev_count = 0;
  r.last_gte_frame = r.last_3d_frame = r.consecutive_3d_frame = r.last_sprite_tag_frame = past;
  r.hyst_last_evaluated = 0;
  r.fmv_frame = 0xFFFFFFFFu;
  r.fmv_verdict = 0;
  r.fmv_valid = 0;
}

struct init {
  // Runs during static initialisation so the markers are backdated before the first query. A
  // callback installed by another file's static constructor could be wiped by it.
  init() { ws_suppress_reset(); }
} s_init;

// PSX_WS_FORCE_2D, read once: on when the value begins with '1'.
bool force_env() {
  if (s_force_env < 0) {
    const char* v = env_switch_value("PSX_WS_FORCE_2D");
    s_force_env = v != nullptr && v[0] == '1' ? 1 : 0;
  }
  return s_force_env != 0;
}

bool word_in(u32 addr, const u32* values, int count) {
  const u32 v = bus_read32(addr);
  for (int i = 0; i < count; ++i)
    if (values[i] == v) return true;
  return false;
}

// The split-screen view drawn native-wide is on screen: 1 it lets
// widescreen run, 0 its state word says no, -1 not in split-screen.
int split_screen_answer() {
  const ws_local_viewport_record& lv = ws_local_viewport;
  if (!ws_local_viewport_enabled() || !lv.native_wide) return -1;
  // Both halves must have been drawn recently; one old half is enough to answer -1.
  if (gpu_half_screen_ages.left > k_ws_half_screen_recent || gpu_half_screen_ages.right > k_ws_half_screen_recent)
    return -1;
  if (lv.state_addr == 0 || lv.state_value_count <= 0) return 1;
  return word_in(lv.state_addr, lv.state_values, lv.state_value_count) ? 1 : 0;
}

// Whether the game state lets widescreen run this frame.
bool game_state_ok(u32 f) {
  const ws_suppress_record& r = ws_suppress_state;
  // Only a yes counts here. An answer of 0 falls through to the other gates and does not refuse by
  // itself.
  if (split_screen_answer() == 1) return true;
  const ws_config_record& c = ws_config;
  // A configured state word settles the matter alone, ahead of full_2d and the environment switch.
  if (c.gameplay_state_addr != 0 && !c.gameplay_state_values.empty())
    return word_in(c.gameplay_state_addr, c.gameplay_state_values.data(),
                   static_cast<int>(c.gameplay_state_values.size()));
  // PSX_WS_FORCE_2D keeps widescreen running on 2D screens, the opposite of the s_force_2d
  // callback, which suspends it.
  if (c.full_2d || force_env()) return true;
  if (c.gte_game_mode && f - r.last_gte_frame < k_ws_gte_activity_frames) return true;
  return f - r.last_sprite_tag_frame < k_ws_sprite_tag_frames;
}

}  // namespace

int ws_game_state_ok() { return game_state_ok(frame_now()) ? 1 : 0; }

namespace {

// The 3D-evidence test with its hysteresis: 1 suspends.
int evidence_candidate(u32 f) {
  ws_suppress_record& r = ws_suppress_state;
  const gpu_coverage_record& cov = gpu_coverage;
  // Widened side areas left uncovered twice within a few frames: a flat
  // 4:3 screen.
  if (cov.confirmed && cov.confirmed_frame == cov.last_reveal_frame &&
      f - cov.last_reveal_frame <= k_ws_marker_recent_frames) {
    r.hyst_active = 0;
    return 1;
  }
  // A negative signed difference means the frame number went back, so hysteresis from the later
  // time is dropped.
  if (r.hyst_started && static_cast<i32>(f - r.hyst_last_evaluated) < 0) r.hyst_active = 0;
  r.hyst_started = 1;
  r.hyst_last_evaluated = f;
  if (f - gpu_offscreen_stats.consecutive_frame <= k_ws_marker_recent_frames) {
    r.hyst_active = 1;
    r.hyst_last_good = f;
    return 0;
  }
  // A frame with enough vertices can prolong an active state but not start one; only the offscreen
  // evidence above does that.
  if (r.hyst_active && f - r.last_3d_frame < k_ws_3d_recent_frames) {
    r.hyst_last_good = f;
    return 0;
  }
  if (!r.hyst_active) return 1;
  // With 7 frames of hysteresis and the last evidence at frame 100, frame 106 still runs and 107
  // suspends.
  if (f - r.hyst_last_good < k_ws_hysteresis_frames) return 0;
  r.hyst_active = 0;
  return 1;
}

// A movie or 24-bit still is on screen; computed once per frame.
int fmv_verdict(u32 f) {
  ws_suppress_record& r = ws_suppress_state;
  // The valid flag is needed because 0xFFFFFFFF, the reset value of fmv_frame, is also a possible
  // frame number.
  if (r.fmv_valid && r.fmv_frame == f) return r.fmv_verdict;
  gpu_display_state d;
  gpu_display_state_snapshot(&d);
  r.fmv_verdict = d.depth24 ? 1 : (mdec_active_within(k_ws_fmv_mdec_frames) ? 1 : 0);
  r.fmv_frame = f;
  r.fmv_valid = 1;
  return r.fmv_verdict;
}

}  // namespace

int ws_suppressed() {
  if (ws_mode() == 0) return 0;
  if (s_force_2d != nullptr && s_force_2d() != 0) return 1;
  const u32 f = frame_now();
  const ws_config_record& c = ws_config;
  int candidate;
  if (!game_state_ok(f)) {
    // Leaving gameplay ends the hysteresis, so coming back needs fresh evidence.
    ws_suppress_state.hyst_active = 0;
    candidate = 1;
  } else if (split_screen_answer() == 1) {
    candidate = 0;
  } else if (c.full_2d || force_env() || c.gte_game_mode) {
    candidate = 0;
  } else {
    candidate = evidence_candidate(f);
  }
  if (candidate) return 1;
  return fmv_verdict(f);
}

void ws_note_rtp_activity(int vertices) {
  ws_suppress_record& r = ws_suppress_state;
  const u32 f = frame_now();
  if (f != r.rtp_frame) {
    // The old count survives only if it belongs to the frame directly before; after a gap it
    // becomes 0.
    r.rtp_prev_count = r.rtp_frame + 1 == f ? r.rtp_count : 0;
    r.rtp_frame = f;
    r.rtp_count = 0;
  }
  r.rtp_count += static_cast<u32>(vertices);
  if (ws_config.gte_game_mode && r.rtp_count >= k_ws_gte_frame_vertices) r.last_gte_frame = f;
  if (r.rtp_count >= k_ws_3d_frame_vertices && r.last_3d_frame != f) {
    // Must read last_3d_frame before it is overwritten: 3D frames 20 and 21 mark 21, while 23
    // after a gap marks nothing.
    if (r.last_3d_frame + 1 == f) r.consecutive_3d_frame = f;
    r.last_3d_frame = f;
  }
}

void ws_note_sprite_tag() { ws_suppress_state.last_sprite_tag_frame = frame_now(); }

int ws_precise_nclip_active() { return ws_config.precise_nclip && ws_cull_margin() > 0 ? 1 : 0; }

// Precision tracking follows whoever needs it: the GPU's geometry
// correction, the geometry correction table or precise NCLIP; otherwise the
// GPU's native-wide geometry switch decides.
void ws_update_pgxp_need() {
  if (gpu_geometry_correction_enabled() != 0 || geom_correction_enabled() != 0 ||
      ws_config.precise_nclip) {
    pgxp_set_tracking(1);
    return;
  }
  u64 native_wide = 0;
  // Only the return value matters; native_wide just receives the statistic.
  pgxp_set_tracking(gpu_native_wide_stats(&native_wide) != 0 ? 1 : 0);
}

void ws_set_force_2d_callback(ws_force_2d_fn fn) { s_force_2d = fn; }

void ws_gpu_reset_state(u32 frame) { reset_for(frame); }

void ws_suppress_reset() {
  // Clearing comes first, as reset_for then writes the nonzero past stamps.
  ws_suppress_state = {};
  reset_for(frame_now());
  s_force_2d = nullptr;
  s_force_env = -1;
}
