/*
 * Storage for the start-up flags; each one starts out false.
 */
#include "config/startup_flags.h"

bool startup_headless = false;
bool startup_headless_opengl = false;
bool startup_hidden_window = false;
