// Simple modal message boxes of the host layer (SDL2 on this machine).
//
// A box has a title, a text, an icon and one OK button, no parent window; the
// call returns when the user closes it. Callers decide whether a box may be
// shown at all (headless and hidden-window runs show none).
#pragma once

enum class msgbox_icon {
  warning,      // refusals and errors
  information,  // notices that ask for nothing but attention
};

// Shows the box and waits until it is closed. False when no box could be
// shown (no display, video not available); nothing else is reported.
bool msgbox_show(msgbox_icon icon, const char* title, const char* text);

// What msgbox_choose answers when no box could be shown (SDL's error text
// says why).
constexpr int MSGBOX_NOT_SHOWN = -2;

// A box with one button per label (ids 0 .. count - 1 in the given order)
// and the information icon; Return presses button `return_id` and Escape
// button `escape_id` (-1 or out of range: that key presses none). Returns
// the id of the pressed button, -1 when the box was closed without one (also
// when the run's end closed it, see box_process.h), or MSGBOX_NOT_SHOWN.
int msgbox_choose(const char* title, const char* text, const char* const* labels, int count, int return_id,
                  int escape_id);
