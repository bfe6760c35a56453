#include "platform/message_box.h"

#include <SDL.h>

bool msgbox_show(msgbox_icon icon, const char* title, const char* text) {
  Uint32 flags = icon == msgbox_icon::information ? SDL_MESSAGEBOX_INFORMATION
                                                  : SDL_MESSAGEBOX_WARNING;
  return SDL_ShowSimpleMessageBox(flags, title ? title : "", text ? text : "", nullptr) == 0;
}
