// Setting the port settings' display record in a test, as the start-up
// export or a settings page's save leaves it: one key's text ("fill",
// "aspect", "width", "height", "refresh"; null for unset) read by the
// program's own rule (config/port_ini.h), the other fields kept.
#pragma once

#include "config/port_ini.h"

inline void port_display_set(const char* key, const char* text) {
  port_display_settings s = port_display_now();
  port_display_take(&s, key, text);
  port_display_publish(s);
}

// Back to the record of a run that published nothing.
inline void port_display_reset() { port_display_publish(port_display_settings{}); }
