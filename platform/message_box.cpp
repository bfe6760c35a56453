/*
 * Shows modal SDL message boxes, each bracketed by box_process_begin and box_process_end. When
 * begin refuses, no box is shown. A true result from end overrides whatever SDL reported.
 */
#include "platform/message_box.h"

#include <SDL.h>

#include <vector>

#include "platform/box_process.h"

bool msgbox_show(msgbox_icon icon, const char* title, const char* text) {
  Uint32 flags = icon == msgbox_icon::information ? SDL_MESSAGEBOX_INFORMATION
                                                  : SDL_MESSAGEBOX_WARNING;
  if (!box_process_begin()) return false;
  const bool shown = SDL_ShowSimpleMessageBox(flags, title ? title : "", text ? text : "", nullptr) == 0;
  // The end call stands first so that it also runs when SDL failed to show the box.
  return !box_process_end() && shown;
}

int msgbox_choose(const char* title, const char* text, const char* const* labels, int count, int return_id,
                  int escape_id) {
  if (labels == nullptr || count <= 0) return MSGBOX_NOT_SHOWN;
  std::vector<SDL_MessageBoxButtonData> buttons(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Uint32 keys = 0;
    if (i == return_id) keys |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (i == escape_id) keys |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    // The button id is the label's index, so SDL's answer maps straight back to the caller's list.
    buttons[static_cast<size_t>(i)] = {keys, i, labels[i] ? labels[i] : ""};
  }
  SDL_MessageBoxData box{};
  box.flags = SDL_MESSAGEBOX_INFORMATION;
  box.title = title ? title : "";
  box.message = text ? text : "";
  box.numbuttons = count;
  box.buttons = buttons.data();
  int clicked = -1;
  if (!box_process_begin()) return -1;  // the run is ending
  const int shown = SDL_ShowMessageBox(&box, &clicked);
  if (box_process_end()) return -1;
  if (shown != 0) return MSGBOX_NOT_SHOWN;
  // SDL leaves an id outside the range when the box was closed without a button.
  return clicked >= 0 && clicked < count ? clicked : -1;
}
