// Start-up's open-file dialog and its message boxes.
//
// This host has no open-file dialog: every request is answered as a headless
// run answers it, with the line that names the option supplying the file.
// Tests replace the dialog through `file_dialog_hook`.
#pragma once

#include <string>

#include "platform/message_box.h"

// Asks for a file: `title`, the filter as description/pattern pairs, the
// chosen path in *out. False on cancel or refusal. Without a dialog (and
// always while the run is headless or the window hidden) it writes
// "tarnwick: headless — cannot prompt for '<title>'.\n  Supply it on the
// command line:  <option> <path>   (or set it in game.toml).\n" to standard
// error and returns false.
bool file_dialog_open(const std::string& title, const char* const* filter, std::string* out,
                      const char* option);

using file_dialog_fn = bool (*)(const std::string& title, const char* const* filter, std::string* out,
                                const char* option);
// The dialog start-up calls; file_dialog_open unless a test installs another.
extern file_dialog_fn file_dialog_hook;

// A titled start-up message with the given icon: "title: text" on standard
// error, then a modal box unless the run is headless or the window hidden.
void startup_show_message(msgbox_icon icon, const char* title, const char* text);
