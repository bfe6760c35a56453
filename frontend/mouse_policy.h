// The local mouse controller: a mod may register a mouse policy, after
// which holding the left mouse button in the game window captures the mouse
// (relative mode) and feeds its motion, an optional "hold" key and a
// right-stick override to the policy. Every step is guarded by focus,
// freshness and ownership tests; at the slightest doubt the mouse is given
// back (a reset). Nothing registers a policy yet, so the controller stays
// idle: events then only serve the keyboard latches of player 1.
//
// Times are nanoseconds of the host clock (event times converted to it).
// Main thread only.
#pragma once

#include "core/types.h"
#include "platform/host_input.h"

struct host_window;

// What the sink receives (32 bytes).
enum : u32 {
  MOUSE_EVENT_RESET = 0,     // capture dropped or state reset
  MOUSE_EVENT_CAPTURED = 1,  // time_ns = the press time
  MOUSE_EVENT_MOTION = 2,    // relative motion dx, dy
  MOUSE_EVENT_HOLD_BEGIN = 3,
  MOUSE_EVENT_HOLD_END = 4,
};
struct mouse_event {
  u32 struct_size;  // 32
  u32 kind;         // MOUSE_EVENT_*
  u64 time_ns;
  double dx, dy;
};
static_assert(sizeof(mouse_event) == 32);

// The policy's right-stick answer (16 bytes).
struct mouse_stick_state {
  u32 struct_size;  // 16
  u32 active;       // 1: x and y replace the right stick
  u32 x, y;         // stick bytes 0..255
};
static_assert(sizeof(mouse_stick_state) == 16);

// A policy (32 bytes), supplied by the registering mod.
struct mouse_policy {
  u32 struct_size;  // must be 32
  u32 hold_button;  // 0 none, 1 right mouse button, 2 Left Alt
  // Whether the mouse may act now: the pad word, the time of the step and
  // the time of the event it handles (0 for none).
  bool (*active_query)(u32 buttons, u64 now_ns, u64 event_ns);
  void (*event_sink)(const mouse_event* event);
  void (*stick_query)(u64 now_ns, mouse_stick_state* state);
};
static_assert(sizeof(mouse_policy) == 32);

// The host side the controller drives: switching relative mouse mode of
// the game window, latching a key for player 1 (6 Escape, 7 Left Alt, 1..5
// mouse buttons), an on-screen notice, the clock, whether the game window
// has focus (and is shown) and its id. Replaceable for tests.
struct mouse_host {
  bool (*set_capture)(bool on);
  void (*latch_key)(u32 kind);
  void (*notice)(const char* text);
  u64 (*now_ns)();
  bool (*window_focused)();
  u32 (*window_id)();
};
// Installs `host` (null: the real host); also forgets any policy and state.
void mouse_controller_set_host(const mouse_host* host);

// ---- policy ----
// Accepts a complete policy (size 32, hold_button <= 2, three callbacks)
// when none is registered, then resets. Otherwise writes "tarnwick: local
// mouse policy rejected (null/invalid, struct_size %u expected %u, or one is
// already registered)" to standard error and returns false.
bool mouse_policy_register(const mouse_policy* policy);
// Resets, then forgets the policy, the state and the window.
void mouse_policy_clear();
bool mouse_policy_registered();
// Gives the mouse back (a menu or a controller change takes the input).
void mouse_release();

// ---- per frame ----
// Once or twice per frame: the game window and whether capture is allowed.
void mouse_policy_update(host_window* window, bool allowed);
// Every host event first: true when it is consumed (or its key is latched).
bool mouse_handle_event(const host_input_event& event);
// The pad providers' right-stick service: may replace `x` and `y`.
void mouse_stick_update(bool frame_valid, bool analog_pad, u32 buttons, u8* x, u8* y);
// Captured right now (for checks).
bool mouse_captured();
