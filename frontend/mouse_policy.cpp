/*
 * Turns raw mouse and key events into a left-button drag that captures the mouse and feeds a
 * registered policy, whose answer replaces the pad stick bytes while capture lasts. Both
 * mouse_policy_update and mouse_stick_update store what they know in one shared controller, and
 * then refresh checks whether capture may go on. Events run the same refresh before they are acted
 * on, so a press is judged on current focus and bindings. Any failed condition ends in reset or
 * drop, which release the mouse and tell the policy with a RESET event. Capture cannot start until
 * both update functions have supplied inputs that allow it.
 */
#include "frontend/mouse_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "frontend/keybinds.h"

namespace {

constexpr u64 k_fresh_ns = 250000000;  // events older than 250 ms are not acted on

// What the frame and the providers last said (12 bytes).
struct mouse_inputs {
  u32 buttons;         // the pad's active-low word
  u8 allowed;          // the frame allows capture
  u8 focused;          // the game window has focus and is shown
  u8 frame_valid;      // the providers produced a frame
  u8 analog_pad;       // the pad type is not digital
  u8 stick_deflected;  // the device already moves the right stick
  u8 start_held;       // Start pressed
  u8 hold_bound;       // the hold key is bound to a player-1 input
  u8 spare;
};
static_assert(sizeof(mouse_inputs) == 12);

host_window* s_window = nullptr;  // the game window (capture is switched on it)

bool real_set_capture(bool on) { return host_window_set_relative_mouse(s_window, on); }

void real_latch_key(u32 kind) {
  // Kinds 1..5 map to binding codes 513..517, so kind 3 gives 515; any other kind outside 6 and 7
  // gives 0 and latches nothing.
  const i32 code = kind == 6 ? 41 : kind == 7 ? 226 : kind >= 1 && kind <= 5 ? 512 + static_cast<i32>(kind) : 0;
  if (code != 0) keybinds_key_latch(1, code);
}

// On-screen notices have no surface: they are dropped.
void real_notice(const char*) {}

bool real_focused() { return host_window_input_focused(s_window); }

u32 real_window_id() { return host_window_id(s_window); }

constexpr mouse_host k_real_host = {real_set_capture, real_latch_key, real_notice,
                                    host_input_ticks_ns, real_focused, real_window_id};

struct controller {
  mouse_host host = k_real_host;
  mouse_policy policy{};
  // The pad word is active-low, so 0xFFFF means nothing pressed; the zero flags keep enabled()
  // false at first.
  mouse_inputs in{0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0};
  // last_event_ns counts only while event_seen is set; epoch_ns is the earliest event time still
  // accepted.
  u64 last_update_ns = 0, last_event_ns = 0, epoch_ns = 0;
  bool have_update = false, event_seen = false, captured = false, hold_down = false, hold_latched = false,
       left_down = false, release_pending = false, hold_active = false, bound_notice_shown = false,
       failure_notice_shown = false;
};

controller s_c;

bool registered() { return s_c.policy.struct_size != 0; }

bool enabled() {
  const mouse_inputs& i = s_c.in;
  return registered() && i.allowed && i.focused && i.frame_valid && i.analog_pad && !i.stick_deflected &&
         !i.start_held;
}

// The t <= now test must come first, because the unsigned subtraction would wrap for a later
// stamp. With now at 1000 ms, an event at 800 ms passes and one at 700 ms does not. Equal stamps
// pass, but an event older than the last accepted one or than the epoch is refused.
bool fresh(u64 t, u64 now) {
  return t <= now && now - t <= k_fresh_ns && t >= s_c.epoch_ns && (!s_c.event_seen || t >= s_c.last_event_ns);
}

bool query(u64 now, u64 event_ns) { return s_c.policy.active_query(s_c.in.buttons, now, event_ns); }

// The event lives on the stack, so the pointer given to the sink is valid only during the call.
void send(u32 kind, u64 time_ns, double dx = 0, double dy = 0) {
  if (!registered()) return;
  const mouse_event e = {32, kind, time_ns, dx, dy};
  s_c.policy.event_sink(&e);
}

// Can run repeatedly and without a policy, since send then returns early. Moving the epoch to the
// last update makes earlier queued events stale. hold_down and left_down survive because they
// track the buttons themselves, and a hold button still down is latched so that it must be
// released before it can start a hold.
void reset() {
  if (s_c.captured) s_c.host.set_capture(false);
  s_c.epoch_ns = s_c.last_update_ns;
  s_c.event_seen = s_c.captured = false;
  s_c.hold_latched = s_c.hold_down;
  s_c.hold_active = false;
  send(MOUSE_EVENT_RESET, 0);
}

// Unlike reset, switches host capture off even when the captured flag is already clear.
void drop() {
  s_c.host.set_capture(false);
  reset();
}

i32 hold_code() { return s_c.policy.hold_button == 1 ? 515 : s_c.policy.hold_button == 2 ? 226 : 0; }

bool hold_is_bound() {
  const i32 code = hold_code();
  if (code == 0) return false;
  for (i32 i = 0; i < KEYBINDS_INPUTS; ++i)
    if (keybinds_binding_get(1, i) == code || keybinds_binding2_get(1, i) == code) return true;
  return false;
}

void end_hold(u64 stamp) {
  s_c.hold_active = false;
  send(MOUSE_EVENT_HOLD_END, 0);
  // Takes the later stamp so that the event clock never moves back; events stamped before the end
  // of the hold are then refused.
  s_c.last_event_ns = std::max(s_c.last_event_ns, stamp);
  s_c.event_seen = true;
}

// The per-frame step with inputs already taken.
void step(u64 now) {
  // A clock that ran backwards or a gap above 250 ms ends capture without asking the policy.
  if (s_c.have_update && (now < s_c.last_update_ns || now - s_c.last_update_ns > k_fresh_ns)) {
    // Must be stored before reset, which copies it into the epoch.
    s_c.last_update_ns = now;
    reset();
  } else {
    s_c.last_update_ns = now;
    if (!(enabled() && query(now, 0))) reset();
  }
  s_c.have_update = true;
  if (!s_c.in.hold_bound) {
    s_c.bound_notice_shown = false;
    return;
  }
  if (!s_c.bound_notice_shown) {
    s_c.bound_notice_shown = true;
    s_c.host.notice("Mouse hold disabled: control is bound to P1");
  }
  if (s_c.captured && !s_c.hold_latched) {
    // Binding the hold key during capture ends a running hold, and the latch blocks a new one
    // until the key is released.
    s_c.hold_latched = true;
    if (s_c.hold_active) end_hold(now);
  }
}

void refresh(u64 now) {
  s_c.in.focused = s_c.host.window_focused() ? 1 : 0;
  s_c.in.hold_bound = hold_is_bound() ? 1 : 0;
  step(now);
}

bool left_press(u64 t, u64 now, bool repeat) {
  if (repeat || s_c.left_down || s_c.captured || !enabled() || !query(now, t)) return false;
  // Set before the freshness test, so even a stale press blocks further presses until its release.
  s_c.left_down = true;
  if (!fresh(t, now)) {
    reset();
    return false;
  }
  s_c.last_event_ns = t;
  s_c.event_seen = true;
  s_c.host.latch_key(1);  // the click never reaches the pad
  // Remembers that this press was consumed, so its release is reported as consumed too, even if
  // capture fails below.
  s_c.release_pending = true;
  if (s_c.host.set_capture(true)) {
    s_c.captured = true;
    s_c.hold_latched = s_c.hold_down;
    send(MOUSE_EVENT_CAPTURED, t);
  } else {
    // Called directly because captured is still false here and reset would skip it.
    s_c.host.set_capture(false);
    reset();
    if (!s_c.failure_notice_shown) {
      s_c.failure_notice_shown = true;
      s_c.host.notice("Mouse capture failed; native controls remain active");
    }
  }
  return true;
}

bool left_release(u64 t, u64 now) {
  s_c.left_down = false;
  // Worked out before reset, which clears captured and moves the epoch that fresh reads.
  const bool commit = s_c.captured && enabled() && query(now, t) && fresh(t, now) &&
                      (!s_c.have_update || (now >= s_c.last_update_ns && now - s_c.last_update_ns <= k_fresh_ns));
  const bool pending = s_c.release_pending;
  if (s_c.captured || s_c.release_pending) reset();
  s_c.release_pending = false;
  // Lowers the epoch from the last update to the release itself. For a release at 100 ms handled
  // at 105 ms, a new press stamped 102 ms is still accepted.
  if (commit) s_c.epoch_ns = t;
  return pending;
}

void hold_press(u64 t, u64 now, bool repeat) {
  if (repeat || s_c.hold_down) return;
  s_c.hold_down = true;
  // The press is recorded above but starts no hold, so a button pressed before capture has no
  // effect until pressed again.
  if (!s_c.captured || s_c.in.hold_bound || s_c.hold_latched) return;
  if (fresh(t, now)) {
    s_c.last_event_ns = t;
    s_c.event_seen = true;
    s_c.hold_active = true;
    send(MOUSE_EVENT_HOLD_BEGIN, t);
  } else {
    drop();
  }
}

void hold_release(u64 t, u64 now) {
  s_c.hold_down = false;
  s_c.hold_latched = false;
  // A release with an unusable stamp, such as the 0 passed by mouse_policy_update, normally falls
  // back to the last update time.
  if (s_c.captured && s_c.hold_active) end_hold(t <= now && now - t <= k_fresh_ns ? t : s_c.last_update_ns);
}

// A key or mouse-button transition; `kind` 1..5 mouse buttons, 6 Escape,
// 7 Left Alt.
bool transition(u32 kind, bool down, bool repeat, u64 t, u64 now) {
  const i32 code = kind == 6 ? 41 : kind == 7 ? 226 : 512 + static_cast<i32>(kind);
  // Read before the unlatch below, so that the release of a latched key is still reported as
  // consumed.
  const bool latched = keybinds_key_latched(1, code);
  if (!down) keybinds_key_unlatch(1, code);
  bool consumed = false;
  const bool is_hold = (kind == 3 && s_c.policy.hold_button == 1) || (kind == 7 && s_c.policy.hold_button == 2);
  if (kind == 1) {
    consumed = down ? left_press(t, now, repeat) : left_release(t, now);
  } else if (is_hold) {
    if (down)
      hold_press(t, now, repeat);
    else
      hold_release(t, now);
  } else if (kind == 6 && down && s_c.captured) {
    s_c.host.latch_key(6);
    drop();
    consumed = true;
  }
  return latched || consumed;
}

void motion(u64 t, u64 now, double dx, double dy) {
  if (!s_c.captured) return;
  // Infinite, NaN or larger values never reach the policy; they drop capture.
  const bool ok = std::isfinite(dx) && std::isfinite(dy) && std::fabs(dx) <= 1e9 && std::fabs(dy) <= 1e9;
  if (enabled() && query(now, t) && ok) {
    if (fresh(t, now)) {
      s_c.last_event_ns = t;
      s_c.event_seen = true;
      // Zero motion still advances the event clock but sends nothing.
      if (dx != 0 || dy != 0) send(MOUSE_EVENT_MOTION, t, dx, dy);
    } else {
      reset();
    }
    return;
  }
  drop();
}

}  // namespace

// Null brings back the real host. Either way the policy and window are forgotten and must be
// supplied again.
void mouse_controller_set_host(const mouse_host* host) {
  s_c = controller{};
  s_c.host = host != nullptr ? *host : k_real_host;
  s_window = nullptr;
}

bool mouse_policy_register(const mouse_policy* policy) {
  // The pointers checked here are later called without a null test, and a second policy is refused
  // until the first is cleared.
  const bool ok = policy != nullptr && policy->struct_size == 32 && policy->hold_button <= 2 &&
                  policy->active_query != nullptr && policy->event_sink != nullptr && policy->stick_query != nullptr &&
                  !registered();
  if (!ok) {
    std::fprintf(stderr,
                 "tarnwick: local mouse policy rejected (null/invalid, struct_size %u expected %u, or one is already "
                 "registered)\n",
                 policy != nullptr ? policy->struct_size : 0u, 32u);
    return false;
  }
  s_c.policy = *policy;
  reset();
  return true;
}

void mouse_policy_clear() {
  // Must come before the controller is replaced, while the captured flag and the event sink still
  // exist.
  reset();
  const mouse_host host = s_c.host;
  s_c = controller{};
  s_c.host = host;
  s_window = nullptr;
}

bool mouse_policy_registered() { return registered(); }

void mouse_release() {
  reset();
  // Keeps capture off until mouse_stick_update reports a valid frame from an analog pad again.
  s_c.in.frame_valid = 0;
  s_c.in.analog_pad = 0;
}

void mouse_policy_update(host_window* window, bool allowed) {
  if (!registered()) return;
  if (window != nullptr && window != s_window) {
    // Runs while s_window is still the old window, so that capture is released on that one.
    if (s_window != nullptr) reset();
    s_window = window;
  }
  s_c.in.allowed = allowed ? 1 : 0;
  refresh(s_c.host.now_ns());
  // Polls the real button state to catch a release whose event never arrived; the same is done for
  // the hold button below.
  if (s_c.left_down && (host_mouse_buttons() & 1u) == 0) left_release(0, s_c.host.now_ns());
  if (hold_code() != 0) {
    const bool held = s_c.policy.hold_button == 1 ? (host_mouse_buttons() & 4u) != 0 : host_keyboard_state()[226] != 0;
    if (!held && s_c.hold_down) hold_release(0, s_c.host.now_ns());
  }
}

bool mouse_handle_event(const host_input_event& e) {
  const bool key = e.type == HOST_EVENT_KEY_DOWN || e.type == HOST_EVENT_KEY_UP;
  const bool button = e.type == HOST_EVENT_MOUSE_BUTTON_DOWN || e.type == HOST_EVENT_MOUSE_BUTTON_UP;
  // Without a policy, latches left from earlier are still honoured and cleared on release.
  if (!registered()) {
    i32 code = 0;
    if (key) code = e.scancode;
    if (button && e.button >= 1 && e.button <= 5) code = 512 + e.button;
    if (code == 0) return false;
    const bool latched = keybinds_key_latched(1, code);
    if (e.type == HOST_EVENT_KEY_UP || e.type == HOST_EVENT_MOUSE_BUTTON_UP) keybinds_key_unlatch(1, code);
    return latched;
  }
  const u64 now = s_c.host.now_ns();
  refresh(now);
  const u32 game_window = s_c.host.window_id();
  // An id of 0 means no game window and must not match events that carry 0.
  const bool in_game = game_window != 0 && e.window_id == game_window;
  const bool real_mouse = e.mouse_id < HOST_TOUCH_MOUSE_ID;
  switch (e.type) {
    case HOST_EVENT_WINDOW_HIDDEN:
    case HOST_EVENT_WINDOW_MINIMIZED:
    case HOST_EVENT_WINDOW_FOCUS_LOST:
      if (in_game) drop();
      return false;
    case HOST_EVENT_MOUSE_REMOVED:
      drop();
      return false;
    case HOST_EVENT_KEY_DOWN:
    case HOST_EVENT_KEY_UP: {
      if (!in_game) return false;
      const u32 kind = e.scancode == 41 ? 6u : e.scancode == 226 ? 7u : 0u;
      if (kind == 0) return false;
      return transition(kind, e.type == HOST_EVENT_KEY_DOWN, e.repeat, e.time_ns, now);
    }
    case HOST_EVENT_MOUSE_BUTTON_DOWN:
    case HOST_EVENT_MOUSE_BUTTON_UP: {
      const bool down = e.type == HOST_EVENT_MOUSE_BUTTON_DOWN;
      // A press must be in the game window, but a release counts anywhere, so letting go outside
      // still ends capture.
      if (e.button < 1 || e.button > 5 || !real_mouse || (down && !in_game)) return false;
      return transition(static_cast<u32>(e.button), down, false, e.time_ns, now);
    }
    case HOST_EVENT_MOUSE_MOTION:
      if (in_game && real_mouse) motion(e.time_ns, now, e.dx, e.dy);
      return false;
    default:
      return false;
  }
}

void mouse_stick_update(bool frame_valid, bool analog_pad, u32 buttons, u8* x, u8* y) {
  if (!registered()) return;
  s_c.in.frame_valid = frame_valid ? 1 : 0;
  s_c.in.analog_pad = analog_pad ? 1 : 0;
  // 0x80 is the centre, so any other byte means the device moves the stick itself, which ends
  // capture.
  s_c.in.stick_deflected = (*x != 0x80 || *y != 0x80) ? 1 : 0;
  // Active-low: a word of 0xFFF7 reads as Start held.
  s_c.in.start_held = (buttons & 0x0008) == 0 ? 1 : 0;
  s_c.in.buttons = buttons;
  const u64 now = s_c.host.now_ns();
  refresh(now);
  if (!s_c.captured) return;
  if (enabled() && query(now, 0)) {
    mouse_stick_state st = {16, 0, 0x80, 0x80};
    s_c.policy.stick_query(now, &st);
    // An answer out of range drops capture and leaves the stick bytes alone; active 0 leaves them
    // alone but keeps capture.
    if (st.struct_size == 16 && st.x < 256 && st.y < 256 && st.active <= 1) {
      if (st.active == 1) {
        *x = static_cast<u8>(st.x);
        *y = static_cast<u8>(st.y);
      }
      return;
    }
  }
  drop();
}

bool mouse_captured() { return s_c.captured; }
