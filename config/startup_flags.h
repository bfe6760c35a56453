// Process-wide start-up flags, set by the command line and `PSX_HEADLESS`.
// While `startup_headless` or `startup_hidden_window` is set, no message box
// and no file dialog is shown.
#pragma once

extern bool startup_headless;         // no window, no dialogs
extern bool startup_headless_opengl;  // headless run that still validates OpenGL
extern bool startup_hidden_window;    // a window exists but is never shown
