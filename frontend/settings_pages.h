// The in-game settings pages: a small tree of native message boxes, each a
// title, a text and one button per choice. Display settings (resolution
// preset, screen mode, image fit, refresh rate, picture quality) and
// Controllers (device, pad mode, deadzone, button capture) store every
// choice in the port settings table under a flat key and write the file at
// once; choices that can take effect now are applied (screen mode, image fit
// through the environment, controller changes), the rest apply next launch.
//
// Main thread only; the game is stopped while a box is open.
#pragma once

#include <initializer_list>

#include "core/types.h"

// The buttons the Return and Escape keys press on a page (ids as the
// labels'; -1 none). A page that only leads on takes its first choice on
// Return; a page of values takes the value in force (its Cancel when none of
// its choices is in force), so Return never changes a setting; Escape takes
// the last button, the page's Back, Cancel, Close or OK.
struct menu_keys {
  int return_id;
  int escape_id;
};
// Return on the first button, Escape on the last.
menu_keys menu_keys_first(int count);

// What shows a page: title, text, button labels in order and the buttons of
// the Return and Escape keys; returns the id of the pressed button
// (0 .. count - 1), -1 when the box was closed, or MSGBOX_NOT_SHOWN
// (platform/message_box.h) when it could not be shown.
using menu_chooser_fn = int (*)(const char* title, const char* text, const char* const* labels, int count,
                                menu_keys keys);
// Replaces the chooser (tests script the clicks); null restores the
// platform's message boxes.
void menu_set_chooser(menu_chooser_fn chooser);
// Replaces the sleep between two polls of a button capture (10 ms); null
// restores the real sleep.
void menu_set_capture_sleep(void (*sleep_ms)(u32 ms));

// One page; the pressed id or -1. A page that could not be shown is
// printed to standard output instead (title, text and the choices), and
// counts as closed. Without `keys`, Return presses the first button and
// Escape the last.
int menu_show_choices(const char* title, const char* text, std::initializer_list<const char*> labels);
int menu_show_choices(const char* title, const char* text, const char* const* labels, int count);
int menu_show_choices(const char* title, const char* text, const char* const* labels, int count, menu_keys keys);
// A message in a box titled "Hollowmere" with the one button "OK".
void menu_message_box(const char* text);
// Writes the port settings file. On success with `show`, says that the
// choices apply next launch; on failure says the folder is not writable
// (whatever `show` is). The result of the write.
bool menu_saved_notice(bool show);

// The Display settings tree (F2).
void menu_display_settings();
// The Controllers tree (F8).
void menu_controller_settings();

// The deadzone (0..32767) as the player page shows it: a percentage of the
// stick's travel, rounded to the nearest whole (4915, the 15% choice, is 15).
i32 menu_deadzone_percent(i32 deadzone);

// Whether the window was closed while a page waited for input (a button
// capture); the request is cleared by taking it.
bool menu_take_close_request();

// The fullscreen mode the Fullscreen hotkey goes to: the stored screen mode
// at start-up, then the last Screen mode choice (1 borderless, 2 exclusive;
// 0, windowed, counts as 1).
extern i32 menu_fullscreen_mode;
