// Host keyboard, mouse and key names through SDL2: the thin layer the input
// code reads so that nothing outside platform/ includes SDL.
#pragma once

#include "core/types.h"

struct host_window;

// The keyboard state: 512 bytes indexed by scancode, non-zero while held:
// SDL's own state joined with the keys of the key events queued so far (so
// that events pushed by a script or a test count as key presses). All zero
// before SDL is up. Valid until the next call.
const u8* host_keyboard_state();
// Queues a key event (SDL_PushEvent) as a keyboard would send it.
void host_input_push_key(i32 scancode, bool down);
// The same with the keycode, the modifier bits and the repeat flag given
// (keycode 0: the key of the scancode in the current layout).
void host_input_push_key_event(i32 keycode, i32 scancode, u32 modifiers, bool repeat, bool down);
// Queues a quit request, as closing the window does.
void host_input_push_quit();
// The modifier keys held now (SDL's bits: 0x0003 Shift, 0x00C0 Ctrl,
// 0x0300 Alt, 0x0C00 GUI, then Num Lock, Caps Lock and the mode keys).
u32 host_modifier_state();
// SDL's key names: the keycode of a name (0 unknown) and the name of a
// keycode ("" for none).
i32 host_key_from_name(const char* name);
const char* host_key_name(i32 keycode);
// SDL's mouse button mask: bit n - 1 for button n (1 left, 2 middle,
// 3 right, 4 and 5 the side buttons).
u32 host_mouse_buttons();

// SDL's own names, for checking the program's name table against the
// library: the name of a scancode ("" for none), the scancode of a name
// (0 unknown), the name of gamepad button / axis n (null past the last).
const char* host_scancode_name(i32 code);
i32 host_scancode_from_name(const char* name);
const char* host_gamepad_button_name(i32 button);
const char* host_gamepad_axis_name(i32 axis);

// ---- events ----
// An SDL event in the form the input code reads. Type numbers are the
// platform's own (SDL3's values), so code outside platform/ needs no SDL.
enum : u32 {
  HOST_EVENT_OTHER = 0,
  HOST_EVENT_QUIT = 0x100,  // the window's close button or a quit request
  HOST_EVENT_WINDOW_HIDDEN = 0x203,
  HOST_EVENT_WINDOW_MINIMIZED = 0x209,
  HOST_EVENT_WINDOW_FOCUS_LOST = 0x20F,
  HOST_EVENT_KEY_DOWN = 0x300,
  HOST_EVENT_KEY_UP = 0x301,
  HOST_EVENT_MOUSE_MOTION = 0x400,
  HOST_EVENT_MOUSE_BUTTON_DOWN = 0x401,
  HOST_EVENT_MOUSE_BUTTON_UP = 0x402,
  HOST_EVENT_MOUSE_REMOVED = 0x405,
  HOST_EVENT_GAMEPAD_ADDED = 0x653,
  HOST_EVENT_GAMEPAD_REMOVED = 0x654,
};
constexpr u32 HOST_TOUCH_MOUSE_ID = 0xFFFFFFFEu;  // ids from here up are touch or pen

struct host_input_event {
  u32 type;       // HOST_EVENT_*
  u32 window_id;  // window it belongs to (0 none)
  u64 time_ns;    // on host_input_ticks_ns's clock
  i32 scancode;   // key events
  i32 keycode;    // key events: the key in the current layout
  u32 modifiers;  // key events: the modifier bits (host_modifier_state)
  i32 device;     // gamepad events: the joystick instance id
  i32 button;     // mouse button events: 1 left .. 5
  bool repeat;    // a key repeat
  u32 mouse_id;   // mouse events: the device (HOST_TOUCH_MOUSE_ID and up: not a mouse)
  double dx, dy;  // motion
};
// Reads an SDL_Event (given as `const SDL_Event*`); false for null.
bool host_input_event_from_sdl(const void* sdl_event, host_input_event* out);
// Takes the next queued SDL event, translated; false when none is left.
bool host_input_poll_event(host_input_event* out);
// The clock of event times, in nanoseconds (SDL's ticks).
u64 host_input_ticks_ns();
// The window's id (0 for null), whether it has keyboard focus and is
// neither hidden nor minimised, and switching its relative mouse mode
// (without a window switching off succeeds, on fails).
u32 host_window_id(host_window* w);
bool host_window_input_focused(host_window* w);
bool host_window_set_relative_mouse(host_window* w, bool on);
