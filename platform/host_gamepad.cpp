/*
 * Wraps SDL2's game controller calls behind an opaque pointer that is SDL's own controller pointer
 * under another type, so no wrapper object exists. Calls that work on the device list first check
 * that the controller subsystem is up and otherwise give an empty answer; calls on an open gamepad
 * check for null instead. A device index can shift as devices come and go, while an instance id
 * stays with its device as long as it is connected.
 */
#include "platform/host_gamepad.h"

#include <SDL.h>

#include <algorithm>

namespace {

SDL_GameController* sdl(host_gamepad* pad) { return reinterpret_cast<SDL_GameController*>(pad); }

std::string guid_text(SDL_JoystickGUID g) {
  // SDL writes 32 hex digits and a terminator, 33 bytes in all.
  char text[40] = {};
  SDL_JoystickGetGUIDString(g, text, sizeof text);
  return text;
}

bool controllers_up() { return SDL_WasInit(SDL_INIT_GAMECONTROLLER) != 0; }

}  // namespace

// SDL reports failure as a negative count, which becomes an empty list.
i32 host_joystick_count() { return controllers_up() ? std::max(SDL_NumJoysticks(), 0) : 0; }

bool host_joystick_is_gamepad(i32 index) { return controllers_up() && SDL_IsGameController(index) == SDL_TRUE; }

i32 host_joystick_instance(i32 index) {
  return controllers_up() ? static_cast<i32>(SDL_JoystickGetDeviceInstanceID(index)) : -1;
}

std::string host_joystick_guid(i32 index) {
  return controllers_up() ? guid_text(SDL_JoystickGetDeviceGUID(index)) : std::string();
}

host_gamepad* host_gamepad_open(i32 index) {
  if (!controllers_up()) return nullptr;
  // SDL counts the opens of a device, and a second open gives the same pointer, so each successful
  // open needs its own close.
  return reinterpret_cast<host_gamepad*>(SDL_GameControllerOpen(index));
}

host_gamepad* host_gamepad_from_instance(i32 instance) {
  if (!controllers_up() || instance < 0) return nullptr;
  return reinterpret_cast<host_gamepad*>(SDL_GameControllerFromInstanceID(instance));
}

void host_gamepad_close(host_gamepad* pad) {
  if (pad != nullptr) SDL_GameControllerClose(sdl(pad));
}

bool host_gamepad_connected(host_gamepad* pad) {
  return pad != nullptr && SDL_GameControllerGetAttached(sdl(pad)) == SDL_TRUE;
}

i32 host_gamepad_instance(host_gamepad* pad) {
  SDL_Joystick* j = pad != nullptr ? SDL_GameControllerGetJoystick(sdl(pad)) : nullptr;
  return j != nullptr ? static_cast<i32>(SDL_JoystickInstanceID(j)) : -1;
}

// The text belongs to SDL and must not be freed.
const char* host_gamepad_name(host_gamepad* pad) {
  return pad != nullptr ? SDL_GameControllerName(sdl(pad)) : nullptr;
}

std::string host_gamepad_guid(host_gamepad* pad) {
  SDL_Joystick* j = pad != nullptr ? SDL_GameControllerGetJoystick(sdl(pad)) : nullptr;
  return j != nullptr ? guid_text(SDL_JoystickGetGUID(j)) : std::string();
}

u32 host_gamepad_buttons(host_gamepad* pad) {
  if (pad == nullptr) return 0;
  u32 bits = 0;
  // Buttons 0 and 3 held give 1 + 8 = 9. The bound of 32 keeps the shift within the width of the
  // mask.
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX && b < 32; ++b)
    if (SDL_GameControllerGetButton(sdl(pad), static_cast<SDL_GameControllerButton>(b)) != 0) bits |= 1u << b;
  return bits;
}

i16 host_gamepad_axis(host_gamepad* pad, i32 axis) {
  // Axis numbers outside SDL's range read as 0, the same as a centred stick.
  if (pad == nullptr || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return 0;
  return SDL_GameControllerGetAxis(sdl(pad), static_cast<SDL_GameControllerAxis>(axis));
}

bool host_gamepad_has_axis(host_gamepad* pad, i32 axis) {
  if (pad == nullptr || axis < 0 || axis >= SDL_CONTROLLER_AXIS_MAX) return false;
  return SDL_GameControllerHasAxis(sdl(pad), static_cast<SDL_GameControllerAxis>(axis)) == SDL_TRUE;
}

void host_gamepad_rumble_stop(host_gamepad* pad) {
  if (pad != nullptr) SDL_GameControllerRumble(sdl(pad), 0, 0, 0);
}

bool host_gamepad_rumble(host_gamepad* pad, u16 low, u16 high, u32 ms) {
  return pad != nullptr && SDL_GameControllerRumble(sdl(pad), low, high, ms) == 0;
}

void host_input_update() {
  if (controllers_up()) SDL_GameControllerUpdate();
  SDL_PumpEvents();
}

const char* host_joystick_gamepad_name(i32 index) {
  if (!controllers_up() || index < 0 || index >= host_joystick_count()) return nullptr;
  return SDL_GameControllerNameForIndex(index);
}
