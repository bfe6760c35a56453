// Setting environment switches in a test.
//
// The runtime reads each PSX_* switch once and keeps it (platform/
// env_switches.h). A test that changes switches between reads in one process
// sets them through these: the environment changes as with setenv/unsetenv,
// and the switch table forgets what it has read, so the next read sees the
// environment as a freshly started process would. Readers that keep a value
// of their own still keep it until their own reset.
#pragma once

#include <cstdlib>

#include "platform/env_switches.h"

inline int switch_setenv(const char* name, const char* value, int overwrite) {
  const int r = ::setenv(name, value, overwrite);
  env_switches_reread();
  return r;
}

inline int switch_unsetenv(const char* name) {
  const int r = ::unsetenv(name);
  env_switches_reread();
  return r;
}
