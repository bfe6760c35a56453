#include "platform/host_input.h"

#include <SDL.h>

const u8* host_keyboard_state() {
  static const u8 k_none[SDL_NUM_SCANCODES] = {};
  int n = 0;
  const Uint8* keys = SDL_GetKeyboardState(&n);
  // Callers index 512 bytes; a shorter array (never on SDL2) reads as released.
  return keys != nullptr && n >= SDL_NUM_SCANCODES ? keys : k_none;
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
