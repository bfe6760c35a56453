// Netplay start-up report, admission wait, end of match, teardown and the
// runtime shutdown.
#include "state/startup_services.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sched.h"
#include "devices/sio.h"
#include "widescreen/ws_margin.h"
#include "modrt/mod_netplay_services.h"
#include "native/ovl_capture.h"
#include "state/net_mod_plan.h"
#include "state/net_policy.h"
#include "state/netplay_config.h"
#include "state/run_restart.h"
#include "state/shutdown_host_port.h"
#include "platform/env_switches.h"

// Carries a netplay run from its mods step to the end of the process. net_end_match settles the
// reason, closes the session, then calls runtime_shutdown and exits with the code
// net_end_match_exit_code picks. net_session_teardown does a similar clean-up but returns to its
// caller. runtime_shutdown is guarded by a static flag, so several exit paths may call it. This
// string keeps the text of the match end.
static std::string s_end_message;

// 2 for 21:9, 1 for 16:9, else 0.
static i32 aspect_mode(i32 w, i32 h) {
  // Without this test a 0 x 0 size would satisfy the 21:9 comparison below, as both products are
  // 0. The comparisons are exact: 1920x1080 gives 17280 on both sides and counts as 16:9, while
  // 2560x1080 gives 23040 against 22680 and yields 0.
  if (w < 1) return 0;
  if (w * 9 == h * 21) return 2;
  if (w * 9 == h * 16) return 1;
  return 0;
}

int net_startup_mods(bool mods_enabled, i32 aspect_width, i32 aspect_height, std::FILE* err) {
  std::string error;
  bool ok = true;
  const net_host_offer_record* offer = net_host_offer();
  if (title_profile_registered()) {
    // A host's offer overrides the local aspect, so the mode follows the host's dimensions when
    // one is present.
    const i32 mode = offer->present ? aspect_mode(offer->aspect_width, offer->aspect_height)
                                    : aspect_mode(aspect_width, aspect_height);
    // A profile that refuses the mode falls back to mode 0; the refusal itself does not fail
    // start-up.
    if (!title_profile_select_aspect(mode)) title_profile_select_aspect(0);
    ok = apply_title_netplay_profile(&error) != 0;
  } else if (mods_enabled) {
    ok = offer->present ? net_apply_mod_plan(offer, &error) : net_lan_mods_fingerprint(&error);
  } else {
    ok = mod_netplay_own_view(&error);
  }
  if (!ok) {
    std::fprintf(err,
                 mods_enabled ? "tarnwick: cannot apply netplay mods: %s\n"
                              : "tarnwick: cannot clear mods for netplay: %s\n",
                 error.c_str());
    return 1;
  }
  // Reached only after the mods step succeeded, since the answer depends on what was applied.
  ws_set_activation_required(net_mods_applied_nonempty() ? 1 : 0);
  return 0;
}

void net_report_start_failure(int code, const netplay_config* cfg) {
  char text[192];
  net_start_failure_text(code, 0, cfg != nullptr ? cfg->bind : "", cfg != nullptr ? cfg->peer : "",
                         -1, 0, "", text, sizeof text);
  const char* system_text = "";  // the session layer's system text (none here)
  const bool bracket = system_text[0] != '\0';
  std::fprintf(stderr, "tarnwick: netplay start failed (%d) — %s%s%s%s (slot=%d bind=%s peer=%s)\n",
               code, text, bracket ? " [system: " : "", system_text, bracket ? "]" : "",
               cfg != nullptr ? cfg->slot : 0, cfg != nullptr ? cfg->bind : "",
               cfg != nullptr ? cfg->peer : "");
  std::fflush(stderr);
}

int net_end_match_exit_code(const char* reason) {
  // The player's own ways out of a match are no failure.
  static const char* const k_own[] = {"sdl_window_close", "netplay_escape", "netplay_barrier_escape"};
  // No reason given counts as a normal end.
  if (reason == nullptr) return 0;
  for (const char* r : k_own)
    if (!std::strcmp(r, reason)) return 0;
  return 1;
}

void net_end_match(const char* reason) {
  // A lost peer is reported as a boot mismatch if one was recorded. The swap comes first so that
  // the message, exit origin and exit code all use the same reason.
  if (reason != nullptr && !std::strcmp(reason, "netplay_peer_disconnect") &&
      rb_boot_mismatch_ms() != 0)
    reason = "netplay_boot_mismatch";
  const char* text = net_end_reason_text(reason);
  s_end_message = text != nullptr ? text : "";
  sched_set_exit_origin(reason);
  // No session ever turns vsync off, so there is no swap interval
  // to put back.
  net_session_close();
  if (text != nullptr) std::fprintf(stderr, "tarnwick: %s\n", text);
  runtime_shutdown();
  std::exit(net_end_match_exit_code(reason));
}

u32 net_admit_stall_limit_ms() {
  static u32 cached = 0;
  // 0 marks the value as not yet read, which works because the accepted range excludes it.
  // Out-of-range values are replaced, not clamped: 1500 gives 20000, not 2000.
  if (cached == 0) {
    const u32 v = env_get_uint("PSX_NET_ADMIT_STALL_MS", 20000);
    cached = v >= 2000 && v <= 600000 ? v : 20000;
  }
  return cached;
}

i32 net_session_teardown() {
  net_session_close();
  rewind_shutdown();
  card_flush();
  shutdown_host().audio_close();
  shutdown_host().gamepad_close();
  // Taken before net_teardown_done and returned after the remaining steps, so the caller gets the
  // result of the presentation step.
  const i32 rc = net_teardown_present();
  net_teardown_done();
  sched_clear_exit();
  return rc;
}

u32 env_get_uint(const char* name, u32 fallback) {
  const char* v = name != nullptr ? env_switch_value(name) : nullptr;
  if (v == nullptr || *v == '\0') return fallback;
  // Base 0 follows C prefixes: "0x10" is 16 and "010" is 8. Parsing stops at the first character
  // that does not fit, so "12x" gives 12.
  return static_cast<u32>(std::strtoul(v, nullptr, 0));
}

void runtime_shutdown() {
  static bool done = false;
  if (done) return;
  // Set before the work starts, so a call made from within one of the steps returns at once.
  done = true;
  ovl_native_shutdown();  // the overlay compiler and capture writers first
  shutdown_host().mouse_release();
  net_session_close();
  rewind_shutdown();
  card_flush();
  // The host audio stream is cleared and closed (its thread ends) and the
  // resampler freed.
  shutdown_host().audio_close();
  shutdown_host().gamepad_close();
  std::fflush(stdout);
  std::fflush(stderr);
}

int run_restart_query(cpu_state* ctx, u32* pc) { return rb_restart_query(ctx, pc); }
