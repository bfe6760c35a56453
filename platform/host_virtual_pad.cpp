/*
 * Creates a software gamepad through SDL's virtual joystick calls and drives it through a handle
 * of its own. Attach returns an object that the caller owns until detach deletes it. Button, axis
 * and instance calls accept a null pad, so a failed attach needs no check before them.
 */
#include "platform/host_virtual_pad.h"

#include <SDL.h>

struct host_virtual_pad {
  SDL_Joystick* joystick;  // our own handle, for setting its state
  SDL_JoystickID instance;
};

host_virtual_pad* host_virtual_pad_attach(const char* name) {
  SDL_VirtualJoystickDesc d;
  SDL_zero(d);
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = 15;
  d.name = name;
  int index = SDL_JoystickAttachVirtualEx(&d);
  if (index < 0) return nullptr;
  SDL_Joystick* j = SDL_JoystickOpen(index);
  if (j == nullptr) {
    SDL_JoystickDetachVirtual(index);
    return nullptr;
  }
  return new host_virtual_pad{j, SDL_JoystickInstanceID(j)};
}

void host_virtual_pad_button(host_virtual_pad* pad, i32 button, bool down) {
  if (pad != nullptr) SDL_JoystickSetVirtualButton(pad->joystick, button, down ? 1 : 0);
}

void host_virtual_pad_axis(host_virtual_pad* pad, i32 axis, i16 value) {
  if (pad != nullptr) SDL_JoystickSetVirtualAxis(pad->joystick, axis, value);
}

i32 host_virtual_pad_instance(host_virtual_pad* pad) { return pad != nullptr ? pad->instance : -1; }

void host_virtual_pad_detach(host_virtual_pad* pad) {
  if (pad == nullptr) return;
  // A device index shifts as other joysticks come and go, so only the instance id is kept and the
  // current index is looked up here.
  for (int i = 0; i < SDL_NumJoysticks(); ++i) {
    if (SDL_JoystickGetDeviceInstanceID(i) == pad->instance) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
  }
  SDL_JoystickClose(pad->joystick);
  delete pad;
}
