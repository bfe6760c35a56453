/*
 * Puts SDL2's keyboard state, key and button names and event queue into the plain types the input
 * code reads. Key state has two sources: SDL's device state, and a private copy that an event
 * watch updates as key events are queued. host_keyboard_state registers that watch and joins the
 * two, and the key-pushing functions make sure it is registered before they queue anything.
 * host_input_poll_event reads the same SDL queue as host_events_drain_to, so an event taken by one
 * is gone for the other.
 */
#include "platform/host_input.h"

#include <SDL.h>

#include <cstring>

namespace {

// Keys held according to the key events SDL has queued. SDL's own state
// follows the keyboard device only; events pushed by a script or a test
// (SDL_PushEvent) reach the pads through this copy.
u8 s_event_keys[SDL_NUM_SCANCODES];
// The buffer host_keyboard_state hands out, rebuilt on each call, so a caller comparing two
// moments must copy the first.
u8 s_merged[SDL_NUM_SCANCODES];
bool s_watching = false;

// SDL runs this while an event is being queued, not when it is polled, so a key counts as held
// before anyone drains the queue. SDL ignores what a watch returns.
int SDLCALL key_watch(void*, SDL_Event* e) {
  if (e->type == SDL_KEYDOWN || e->type == SDL_KEYUP) {
    const int sc = e->key.keysym.scancode;
    // Scancode 0 is SDL's unknown key. The upper bound keeps a pushed event with an arbitrary
    // scancode from writing past the array.
    if (sc > 0 && sc < SDL_NUM_SCANCODES) s_event_keys[sc] = e->type == SDL_KEYDOWN ? 1 : 0;
  }
  return 0;
}

}  // namespace

const u8* host_keyboard_state() {
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0) s_watching = false;  // SDL_Quit drops watches
  if (!s_watching && SDL_WasInit(SDL_INIT_EVENTS) != 0) {
    SDL_AddEventWatch(key_watch, nullptr);
    s_watching = true;
  }
  int n = 0;
  const Uint8* keys = SDL_GetKeyboardState(&n);
  // Copying the event keys first wipes the previous merge, so a released key does not linger. The
  // OR below then counts a key as held if either source has it.
  std::memcpy(s_merged, s_event_keys, sizeof s_merged);
  if (keys != nullptr)
    for (int i = 0; i < n && i < SDL_NUM_SCANCODES; ++i) s_merged[i] |= keys[i];
  return s_merged;
}

void host_input_push_key(i32 scancode, bool down) {
  // The watch must exist before the push, or this event would miss s_event_keys and the key would
  // not show as held.
  if (!s_watching) (void)host_keyboard_state();
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  SDL_PushEvent(&e);
}

void host_input_push_key_event(i32 keycode, i32 scancode, u32 modifiers, bool repeat, bool down) {
  if (!s_watching) (void)host_keyboard_state();
  SDL_Event e;
  SDL_zero(e);
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
  e.key.keysym.sym = keycode != 0 ? keycode : SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
  e.key.keysym.mod = static_cast<Uint16>(modifiers);
  SDL_PushEvent(&e);
}

void host_input_push_quit() {
  SDL_Event e;
  SDL_zero(e);
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
}

u32 host_modifier_state() { return static_cast<u32>(SDL_GetModState()); }

i32 host_key_from_name(const char* name) {
  if (name == nullptr) return 0;
  return static_cast<i32>(SDL_GetKeyFromName(name));
}

const char* host_key_name(i32 keycode) {
  // SDL may build the name in a buffer it reuses, so the text should be used or copied before the
  // next call.
  const char* name = SDL_GetKeyName(static_cast<SDL_Keycode>(keycode));
  return name != nullptr ? name : "";
}

u32 host_mouse_buttons() { return SDL_GetMouseState(nullptr, nullptr); }

const char* host_scancode_name(i32 code) {
  if (code < 0 || code >= SDL_NUM_SCANCODES) return "";
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
  return name != nullptr ? name : "";
}

i32 host_scancode_from_name(const char* name) {
  if (name == nullptr) return 0;
  return static_cast<i32>(SDL_GetScancodeFromName(name));
}

const char* host_gamepad_button_name(i32 button) {
  if (button < 0 || button >= SDL_CONTROLLER_BUTTON_MAX) return nullptr;
  return SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
}

const char* host_gamepad_axis_name(i32 axis) {
  if (axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return nullptr;
  return SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
}

bool host_input_event_from_sdl(const void* sdl_event, host_input_event* out) {
  if (sdl_event == nullptr) return false;
  const SDL_Event& e = *static_cast<const SDL_Event*>(sdl_event);
  *out = host_input_event{};
  // SDL2 stamps events in milliseconds: 5000 becomes 5,000,000,000 ns. The cast comes first
  // because that product no longer fits in 32 bits.
  out->time_ns = static_cast<u64>(e.common.timestamp) * 1000000u;
  switch (e.type) {
    case SDL_QUIT:
      out->type = HOST_EVENT_QUIT;
      break;
    case SDL_WINDOWEVENT:
      out->window_id = e.window.windowID;
      // Closing a window counts as a quit request. Window events not matched here keep type
      // HOST_EVENT_OTHER from the reset above, with the window id filled in.
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) out->type = HOST_EVENT_QUIT;
      if (e.window.event == SDL_WINDOWEVENT_HIDDEN) out->type = HOST_EVENT_WINDOW_HIDDEN;
      if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) out->type = HOST_EVENT_WINDOW_MINIMIZED;
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) out->type = HOST_EVENT_WINDOW_FOCUS_LOST;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      out->type = e.type == SDL_KEYDOWN ? HOST_EVENT_KEY_DOWN : HOST_EVENT_KEY_UP;
      out->window_id = e.key.windowID;
      out->scancode = e.key.keysym.scancode;
      out->keycode = e.key.keysym.sym;
      out->modifiers = e.key.keysym.mod;
      out->repeat = e.key.repeat != 0;
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      out->type = e.type == SDL_MOUSEBUTTONDOWN ? HOST_EVENT_MOUSE_BUTTON_DOWN : HOST_EVENT_MOUSE_BUTTON_UP;
      out->window_id = e.button.windowID;
      out->button = e.button.button;
      // The touch id lies above HOST_TOUCH_MOUSE_ID, so a reader testing for ids from there up
      // sees that no real mouse sent this.
      out->mouse_id = e.button.which == SDL_TOUCH_MOUSEID ? 0xFFFFFFFFu : e.button.which;
      break;
    case SDL_MOUSEMOTION:
      out->type = HOST_EVENT_MOUSE_MOTION;
      out->window_id = e.motion.windowID;
      out->mouse_id = e.motion.which == SDL_TOUCH_MOUSEID ? 0xFFFFFFFFu : e.motion.which;
      out->dx = e.motion.xrel;
      out->dy = e.motion.yrel;
      break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
      out->type = e.type == SDL_CONTROLLERDEVICEADDED ? HOST_EVENT_GAMEPAD_ADDED : HOST_EVENT_GAMEPAD_REMOVED;
      // SDL2 names an arrival by its device index, a removal by its instance.
      out->device = e.type == SDL_CONTROLLERDEVICEADDED ? SDL_JoystickGetDeviceInstanceID(e.cdevice.which)
                                                        : e.cdevice.which;
      break;
    default:
      // Untranslated events still return true, so a loop on host_input_poll_event does not stop
      // early with events left in the queue.
      out->type = HOST_EVENT_OTHER;
      break;
  }
  return true;
}

bool host_input_poll_event(host_input_event* out) {
  SDL_Event e;
  if (SDL_WasInit(SDL_INIT_EVENTS) == 0 || SDL_PollEvent(&e) == 0) return false;
  return host_input_event_from_sdl(&e, out);
}

u64 host_input_ticks_ns() { return SDL_GetTicks64() * 1000000u; }
