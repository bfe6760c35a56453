#include "frontend/frame_body.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "config/startup_flags.h"
#include "cdrom/cdrom.h"
#include "core/device_calls.h"
#include "cdrom/cdrom_state.h"
#include "core/bus.h"
#include "core/nested_clock.h"
#include "core/fn_entry_hook.h"
#include "core/sched.h"
#include "devices/mdec.h"
#include "devices/sio.h"
#include "devices/spu.h"
#include "diag/debug_frame_port.h"
#include "diag/frame_latency.h"
#include "diag/freeze_watchdog.h"
#include "diag/recorders.h"
#include "frontend/audio_output.h"
#include "gl/gl_diag_rings.h"
#include "frontend/display_aspect.h"
#include "frontend/frame_state.h"
#include "frontend/frame_telemetry.h"
#include "frontend/frontend_values.h"
#include "frontend/host_pads.h"
#include "frontend/frame_events.h"
#include "frontend/mouse_policy.h"
#include "frontend/pad_route.h"
#include "frontend/present_route.h"
#include "frontend/post_load_probe.h"
#include "frontend/window_cadence.h"
#include "gpu/gpu_vblank.h"
#include "platform/host_clock.h"
#include "platform/host_sdl.h"
#include "gl/present/present_startup.h"
#include "state/state_services.h"
#include "state/ui_services.h"
#include "platform/env_switches.h"

// Host frames begun; begin_frame counts each one (declared in diag/recorders.h
// so every layer's records can stamp it).
u32 frame_fast = 0;
u32 shortcut_reserved_buttons = 0;
u64 frame_pace_wait_ns = 0;
frame_deadline frame_body_deadline;
u64 frame_body_presents = 0;
u64 frame_body_skipped = 0;
load_accel_entry load_accel_ring[LOAD_ACCEL_RING_SIZE];
u64 load_accel_ring_seq = 0;
frame_body_settings frame_settings;

// ---- the host side, as the input, audio and hotkey modules give it ----
static void pump_audio(bool drain) { audio_pump(drain); }
// The window's events with the hotkeys and pages, then the shortcuts and
// the modal menus: each true when the window was closed.
static bool drain_events() { return !frame_handle_events(); }
static bool menus_step() { return !frame_menus_step(); }
static const frame_body_host_ops k_host_ops = {
    drain_events,          menus_step,           input_route_offline, input_hold_pads, pad_rumble_get,
    input_gamepad_present, input_gamepad_rumble, hotkey_turbo_held,   pump_audio,      ui_show_notice,
};
static const frame_body_host_ops* s_host = &k_host_ops;
void frame_body_set_host_ops(const frame_body_host_ops* ops) { s_host = ops != nullptr ? ops : &k_host_ops; }

static bool (*s_menu_blocks_mouse)() = nullptr;
void frame_body_set_menu_blocks_mouse(bool (*query)()) { s_menu_blocks_mouse = query; }

bool mouse_capture_allowed() {
  if (frame_settings.headless || net_session_active() || net_is_resimulating()) return false;
  if (selfcheck_window_active() || exec_sandbox_active != 0) return false;
  return s_menu_blocks_mouse == nullptr || !s_menu_blocks_mouse();
}

// The mouse controller follows the game window and whether capture is
// allowed now (before and after the events).
static void update_mouse_policy() { mouse_policy_update(window_current(), mouse_capture_allowed()); }

namespace {
// The rumble memory of one slot.
struct rumble_slot {
  bool seen = false;  // previous values exist
  u8 small = 0, large = 0;
  bool active = false;
  bool error_logged = false;
};
// What the body keeps between frames.
struct body_state {
  bool ff_toggle = false;        // fast-forward locked on
  bool ff_notice_shown = false;
  u32 ff_present_counter = 0;
  u32 accel_counter = 0;         // accelerated frames, modulo 30
  u32 fmv_present_counter = 0;   // FMV-skipping frames, modulo 30
  u32 loading_frames = 0;
  u32 linger_frames = 0;
  bool last_reading = false, last_loading = false, last_accelerated = false;
  u32 fmv_hold = 0;
  u32 last_mdec_count = 0;
  bool fmv_muted = false;        // the skip faded the audio out
  u32 fmv_resume_countdown = 0;
  bool turbo_sink = false;
  u64 turbo_frames = 0;          // frames accelerated by the turbo-loads switch
  u32 rumble_frames = 0;
  rumble_slot rumble[2];
  // Per-frame decisions.
  bool accelerated = false;
  bool fmv_skipping = false;
  bool presented = false;
  bool paced = false;
  bool ff_active = false;
  std::vector<void (*)()> hooks;
};
body_state s;
frame_body_result* s_result = nullptr;

// The turbo-loads switch (a debug command turns it on): loads accelerate
// unpaced, as with a load-acceleration mod of multiplier 0.
bool s_turbo_loads = false;

// Cached switches.
int s_ff_speed = 0;      // 0 not read; -1 unpaced; else 2..16
int s_rumble_trace = -1;  // -1 not read; 0 off; 1 on; PSX_RUMBLE_TRACE unset: 2
}  // namespace

void turbo_loads_set(bool on) { s_turbo_loads = on; }

void turbo_loads_state(u32* enabled, u64* frames) {
  if (enabled != nullptr) *enabled = s_turbo_loads ? 1u : 0u;
  if (frames != nullptr) *frames = s.turbo_frames;
}

void turbo_audio_sink_state(u32* enabled, u32* active, u64* discarded) {
  if (enabled != nullptr) *enabled = fe.turbo_audio_sink ? 1u : 0u;
  if (active != nullptr) *active = s.turbo_sink ? 1u : 0u;
  if (discarded != nullptr) *discarded = audio_drained_frames_get();
}

void frame_hook_register(void (*hook)()) {
  if (hook != nullptr) s.hooks.push_back(hook);
}

void frame_body_reset() {
  const std::vector<void (*)()> hooks = s.hooks;
  s = body_state{};
  s.hooks = hooks;
  frame_fast = 0;
  shortcut_reserved_buttons = 0;
  frame_pace_wait_ns = 0;
  frame_body_deadline = {};
  frame_body_presents = 0;
  frame_body_skipped = 0;
  load_accel_ring_seq = 0;
  s_turbo_loads = false;
  s_ff_speed = 0;
  s_rumble_trace = -1;
  frame_telemetry_reset();
}

bool frame_pacing_wanted() { return present_frame_period_ms[1] > 0.0; }

static int fast_forward_speed() {
  if (s_ff_speed == 0) {
    const char* v = env_switch_value("PSX_FAST_FORWARD_SPEED");
    s_ff_speed = 4;
    if (v != nullptr && (std::strcmp(v, "max") == 0 || std::strcmp(v, "MAX") == 0 || std::strcmp(v, "0") == 0)) {
      s_ff_speed = -1;
    } else if (v != nullptr && v[0] != '\0') {
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      if (*end == '\0' && n >= 2 && n <= 16) s_ff_speed = static_cast<int>(n);
    }
  }
  return s_ff_speed;
}

static void speed_notice(const char* fmt_speed, const char* fmt_max) {
  char text[64];
  const int speed = fast_forward_speed();
  if (speed < 0)
    std::snprintf(text, sizeof text, "%s", fmt_max);
  else
    std::snprintf(text, sizeof text, fmt_speed, speed);
  s_host->show_notice(text, 900);
}

void fast_forward_label() {
  s.ff_toggle = !s.ff_toggle;
  if (!s.ff_toggle)
    s_host->show_notice("Fast forward: off", 900);
  else
    speed_notice("Fast forward: %dx (locked)", "Fast forward: max (locked)");
}

// Ends the frame without presenting because it runs fast or headless.
static void skip_present() {
  s_result->present_skipped = 1;
  ++frame_body_skipped;
}

// ---- the steps ----

// A fresh result; the frame is counted first so every log stamps it.
static void begin_frame(frame_body_result* result) {
  *result = frame_body_result{};
  s_result = result;
  s.accelerated = s.fmv_skipping = s.presented = s.paced = s.ff_active = false;
  frame_fast = 0;
  sched_clear_restart();
  diag_frame_begin();
  gl_diag_frame_publish(host_frame_count);
  latency_frame_begin();
  watchdog_beat();
}

// The telemetry lines (each off unless its switch is set).
static void write_telemetry() { frame_telemetry_step(); }

// The emulation thread's stack depth.
static void sample_stack_depth() { stack_depth_sample(); }

// Buttons of one-button shortcuts that act without the modifier are
// withheld from the game. No shortcut is direct here, so none is withheld.
static void reserve_shortcut_buttons() { shortcut_reserved_buttons = 0; }

// Closing the window ends the run: the exit work (renderer and present
// threads joined, memory cards, exit trace) follows as after a normal end.
static void end_run_on_close() {
  std::printf("tarnwick: window closed; ending the run\n");
  std::fflush(stdout);
  sched_set_exit_origin("sdl_window_close");
  sched_request_exit();
}

// Window events, hotkeys and pages, then the controller shortcuts and
// the modal menus (windowed only).
static void handle_events() {
  if (frame_settings.headless) return;
  update_mouse_policy();
  if (s_host->events_drain() || s_host->hotkeys_and_menus()) end_run_on_close();
}

// Input into the console's pads: headless runs press nothing (active
// low), windowed runs take the host's controllers.
static void sample_input() {
  s_result->netplay_admit = net_session_active() ? 1u : 0u;
  s_result->net_frame = -1;
  if (s_result->netplay_admit) return;
  if (frame_settings.headless) {
    pad_set_buttons(0, 0xFFFF);
    pad_set_buttons(1, 0xFFFF);
  } else {
    s_host->input_route_offline();
  }
  s_host->input_hold_pads();
  debug_frame_pads();
}

static bool rumble_trace_on() {
  if (s_rumble_trace < 0) {
    const char* v = env_switch_value("PSX_RUMBLE_TRACE");
    s_rumble_trace = v == nullptr ? 2 : (v[0] != '\0' && v[0] != '0') ? 1 : 0;
  }
  return s_rumble_trace == 1;
}

// Rumble: what the game asks of each pad's motors goes to its controller;
// a running motor is re-sent every frame (100 ms), a stop once.
static void drive_rumble() {
  rumble_trace_on();
  if (frame_settings.headless && s_rumble_trace == 2) return;
  const bool trace = s_rumble_trace == 1;
  ++s.rumble_frames;
  for (u32 slot = 0; slot < 2; ++slot) {
    rumble_slot& r = s.rumble[slot];
    u8 small = 0, large = 0;
    s_host->rumble_get(slot, &small, &large);
    const bool changed = !r.seen || small != r.small || large != r.large;
    if (s_host->gamepad_present(slot)) {
      if (small != 0 || large != 0 || (changed && r.seen)) {
        const int rc = s_host->gamepad_rumble(slot, static_cast<u16>(large * 257), small ? 0xFFFF : 0,
                                              (small || large) ? 100 : 0);
        if (rc != 0 && !r.error_logged) {
          r.error_logged = true;
          std::fprintf(stderr, "tarnwick runtime: controller for slot %u rejected rumble: %s\n", slot + 1,
                       host_sdl_error());
        }
      }
      if (trace && changed) std::printf("tarnwick rumble: slot=%u small=%u large=%u\n", slot + 1, small, large);
    } else if (trace && changed) {
      std::printf("tarnwick rumble: slot=%u small=%u large=%u host=none\n", slot + 1, small, large);
    }
    r.seen = true;
    r.small = small;
    r.large = large;
    r.active = small != 0 || large != 0;
  }
}

// The save-state disc boost counts down once per host frame.
static void tick_disc_boost() { cdrom_savestate_boost_tick(); }

// Load acceleration (a mod selects it): the fourth consecutive loading
// frame on runs fast, and the release frames after loading stops.
static void decide_load_acceleration() {
  const bool loading = exec_game_started() && (cdrom_data_loading() != 0 || cdrom_savestate_boost_pending());
  const i32 multiplier = presentation_options.load_accel_multiplier;
  const u32 release = presentation_options.load_accel_release_frames >= 0
                          ? static_cast<u32>(presentation_options.load_accel_release_frames)
                          : 6u;
  bool accelerated = false;
  if ((multiplier >= 0 || s_turbo_loads) && !net_session_active()) {
    if (loading) {
      if (s.loading_frames < 0x100000u) ++s.loading_frames;
      if (s.loading_frames > 3 || s.linger_frames > 0) {
        accelerated = true;
        s.linger_frames = release;
      }
    } else {
      s.loading_frames = 0;
      if (s.linger_frames > 0) {
        --s.linger_frames;
        accelerated = true;
      }
    }
  } else {
    s.loading_frames = 0;
    s.linger_frames = 0;
  }
  s.accelerated = accelerated;
  if (accelerated && s_turbo_loads) ++s.turbo_frames;
  const bool reading = cdrom_reading_data();
  if (reading != s.last_reading || loading != s.last_loading || accelerated != s.last_accelerated) {
    load_accel_entry& e = load_accel_ring[load_accel_ring_seq % LOAD_ACCEL_RING_SIZE];
    e = {static_cast<u32>(host_frame_count), static_cast<u32>(plat_monotonic_ms()),
         static_cast<u16>(s.loading_frames > 0xFFFF ? 0xFFFF : s.loading_frames), reading, loading, accelerated};
    ++load_accel_ring_seq;
    s.last_reading = reading;
    s.last_loading = loading;
    s.last_accelerated = accelerated;
  }
}

// FMV skip ("auto_skip_fmv"): while a movie decodes, write its frame
// total so the game ends it, or press Start when no table is known.
static void skip_fmv() {
  if (presentation_options.auto_skip_fmv == 0 || net_session_active()) return;
  const u32 count = mdec_decode_count();
  const bool xa = cdrom_xa_stream_active();
  if (count != s.last_mdec_count) {
    if (xa)
      s.fmv_hold = 4;
    else if (frame_settings.fmv_skip_no_xa)
      s.fmv_hold = frame_settings.fmv_skip_no_xa_hold;
  } else if (s.fmv_hold > 0) {
    --s.fmv_hold;
  }
  s.last_mdec_count = count;
  if (s.fmv_hold == 0 || !(xa || frame_settings.fmv_skip_no_xa)) return;
  s.fmv_skipping = true;
  if (frame_settings.fmv_skip_total_table != 0) {
    const u32 index = bus_read8(frame_settings.fmv_skip_movie_id);
    bus_host_write16(frame_settings.fmv_skip_total_table + 2 * index, frame_settings.fmv_skip_value);
  } else {
    pad_set_buttons(0, 0xFFF7);
  }
}

// Output resumes after a hold: the pump fades in and does not report the
// underruns of the pause.
static void resume_audio() {
  frame_keep.audio_fade_in_frames = AUDIO_FADE_IN_FRAMES;
  audio_fade_in_frames = AUDIO_FADE_IN_FRAMES;
  audio_underrun_baseline_reset = true;
}

// The first frame of a movie skip fades the sound out: the SPU's output up
// to now, at most AUDIO_FADE_IN_FRAMES frames, with a gain falling linearly
// from where the fade-in stands (times the master volume) to 0, handed to
// the host stream as the pump would.
void fmv_fade_out_shape(spu_frame* block, u32 n, i32 fade_in_frames, i32 volume) {
  const double start = (1.0 - static_cast<double>(fade_in_frames) / AUDIO_FADE_IN_FRAMES) * volume / 100.0;
  for (u32 i = 0; i < n; ++i) {
    const double g = start * static_cast<double>(n - i) / n;
    block[i].left = static_cast<i16>(block[i].left * g);
    block[i].right = static_cast<i16>(block[i].right * g);
  }
}

static void fade_out_audio() {
  static spu_frame block[AUDIO_FADE_IN_FRAMES];
  spu_tick();
  const u32 n = spu_out_ring_read(block, AUDIO_FADE_IN_FRAMES);
  fmv_fade_out_shape(block, n, audio_fade_in_frames, master_volume_get());
  audio_fade_in_frames = 0;
  audio_event_note(AUDIO_EV_MUTE, n, 0);
  audio_output_hand_off(block, n);
}

// Audio: the SPU's output to the host stream. A skipped movie's sound
// is faded out and held back until the skip has ended for 8 frames.
static void pump_audio_step() {
  audio_events_set_tag(static_cast<u32>(host_frame_count));
  if (s.fmv_skipping) {
    audio_pump_mode = 1;  // the VBlank hook stops pumping; the SPU is muted
    if (!s.fmv_muted) fade_out_audio();
    s.fmv_muted = true;
    s.fmv_resume_countdown = 8;
    return;
  }
  if (s.fmv_muted) {
    if (s.fmv_resume_countdown > 0) {
      --s.fmv_resume_countdown;
      return;
    }
    s.fmv_muted = false;
    audio_pump_mode = 0;
    resume_audio();
    audio_event_note(AUDIO_EV_UNMUTE, AUDIO_FADE_IN_FRAMES, 0);
  }
  const bool sink = s.accelerated && (fe.turbo_audio_sink || presentation_options.load_accel_multiplier >= 2);
  if (sink && !s.turbo_sink) audio_event_note(AUDIO_EV_MUTE, 0, 2);
  if (!sink && s.turbo_sink) {
    resume_audio();
    audio_event_note(AUDIO_EV_UNMUTE, AUDIO_FADE_IN_FRAMES, 2);
  }
  s.turbo_sink = sink;
  audio_pump_mode = sink ? 2 : 0;
  s_host->audio_pump(sink);
}

// The frame's speed, then the hooks other components registered.
static void run_hooks() {
  frame_fast = (s.accelerated || s.fmv_skipping) ? 1u : 0u;
  for (void (*h)() : s.hooks) h();
}

// The window's shape chooses the aspect in adaptive mode.
static void follow_window_aspect() {
  if (!host_window_exists || !display_aspect_adaptive) return;
  i32 w = 0, h = 0;
  if (!host_window_size(window_current(), &w, &h)) return;
  display_ratio r{};
  if (!display_aspect_for_window(w, h, &r)) return;
  if (r.num == display_aspect.num && r.den == display_aspect.den) return;
  display_aspect = r;
  set_display_aspect(static_cast<i32>(r.num), static_cast<i32>(r.den));
  display_apply_aspect();
}

// The aspect is held at 4:3 until the game's entry point, then applied.
static void apply_aspect_after_boot() {
  if (display_aspect_boot_lock) {
    if (!exec_game_started()) return;
    display_aspect_boot_lock = 0;
    display_aspect_applied.mode = -1;
  }
  display_apply_aspect();
}

// Fast-forward: held Turbo, the toggle, or a shortcut. Paced to a part
// of the period; only every 2nd (below 5x) or 4th frame is presented.
// False when the frame ends here.
static bool fast_forward() {
  const bool active = s_host->turbo_held() || s.ff_toggle;
  if (!active) {
    s.ff_present_counter = 0;
    s.ff_notice_shown = false;
    return true;
  }
  frame_fast = 1;
  s.ff_active = true;
  if (!s.ff_notice_shown && !s.ff_toggle) speed_notice("Fast forward: %dx", "Fast forward: max");
  s.ff_notice_shown = true;
  const int speed = fast_forward_speed();
  if (speed >= 2 && present_frame_period_ms[1] > 0.0) {
    frame_pace_wait_ns += pace_to_deadline(&frame_body_deadline, present_frame_period_ms[1] / speed);
    latency_stamp(LATENCY_PACED);
    s.paced = true;
  }
  const u32 every = (speed >= 2 && speed < 5) ? 2u : 4u;
  const bool show = s.ff_present_counter % every == 0;
  ++s.ff_present_counter;
  if (!show) skip_present();
  return show;
}

// Accelerated loading and FMV skipping present every 30th frame.
static bool accelerated_frame() {
  if (s.accelerated) {
    const i32 factor = presentation_options.load_accel_multiplier;
    if (factor >= 2 && present_frame_period_ms[1] > 0.0 && !s.paced) {
      frame_pace_wait_ns += pace_to_deadline(&frame_body_deadline, present_frame_period_ms[1] / factor);
      latency_stamp(LATENCY_PACED);
      s.paced = true;
    }
    const bool show = s.accel_counter == 0;
    s.accel_counter = (s.accel_counter + 1) % 30;
    if (!show) skip_present();
    return show;
  }
  if (s.fmv_skipping) {
    const bool show = s.fmv_present_counter == 0;
    s.fmv_present_counter = (s.fmv_present_counter + 1) % 30;
    if (!show) skip_present();
    return show;
  }
  return true;
}

// The wall-clock pacer holds the frame to its deadline.
static void pace_frame() {
  if (net_session_active() || s.paced || s.ff_active || !frame_pacing_wanted()) return;
  const bool timed = perf_diag_on();
  const u64 t0 = timed ? telemetry_counter_now() : 0;
  frame_pace_wait_ns += pace_to_deadline(&frame_body_deadline, present_frame_period_ms[1]);
  latency_stamp(LATENCY_PACED);
  if (timed) perf_diag_add(PERF_TOTAL_PACER, telemetry_counter_now() - t0);
  if (frame_settings.low_latency_input) {
    latency_restamp_begin();
    if (mouse_policy_registered()) update_mouse_policy();
    if (s_host->events_drain() || s_host->hotkeys_and_menus()) return end_run_on_close();
    s_host->input_route_offline();
    s_host->input_hold_pads();
    debug_frame_pads();
  }
}

// A settling 24-bit picture is held back; otherwise present.
static void present_step() {
  if (gpu_fmv_settle_take() != 0) return;
  s.presented = present_frame();
  if (!s.presented) return;
  ++frame_body_presents;
  netplay_present_gap_note();
}

// Every way out of the frame ends here: the debug history keeps the frame
// (while a debug server runs), the guest work that follows is timed from
// now (runtime diagnostics), then the post-load probe.
static void end_frame() {
  debug_frame_tick();
  frame_perf_stamp();
  post_load_probe_tick(s.accelerated, s.presented);
}

void frame_body(frame_body_result* result) {
  begin_frame(result);                 // count the frame
  update_mouse_policy();               // the mouse follows the window
  write_telemetry();                   // frame report, diagnostics, FPS
  sample_stack_depth();                // host stack use
  reserve_shortcut_buttons();          // buttons that shortcuts keep from the game
  handle_events();                     // window close, hotkeys, menus
  sample_input();                      // host input into the pads
  drive_rumble();                      // the pads' motors to the controllers
  tick_disc_boost();                   // save-state disc boost countdown
  decide_load_acceleration();          // run loading screens fast
  skip_fmv();                          // end movies early when asked
  pump_audio_step();                   // SPU output to the host stream
  run_hooks();                         // frame speed, per-frame hooks
  follow_window_aspect();              // adaptive aspect from the window
  apply_aspect_after_boot();           // widescreen engages at game entry
  if (frame_settings.headless) {       // headless: everything but the present
    skip_present();
    return end_frame();
  }
  present_sync_host_refresh(0, 0);     // follow the panel's refresh
  if (!fast_forward() || !accelerated_frame()) return end_frame();
  pace_frame();                        // hold the frame to the wall clock
  present_step();                      // show the picture
  end_frame();
}
