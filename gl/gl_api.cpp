/*
 * Looks up every entry point into a local table, then publishes it whole, even when a required
 * name is missing. The renaming macros stay off, as they would turn t.glClear into
 * t.gl_api.glClear.
 */
#define GL_API_NO_NAMES
#include "gl/gl_api.h"

gl_api_table gl_api;

const char* gl_api_load(void* (*lookup)(void* user, const char* name), void* user) {
  gl_api_table t{};
  const char* missing = nullptr;
// Remembers the first missing name but keeps looking up the rest.
#define GL_API_NEED(type, name)                                   \
  t.name = reinterpret_cast<type>(lookup(user, #name));           \
  if (t.name == nullptr && missing == nullptr) missing = #name;
#define GL_API_MAY(type, name) t.name = reinterpret_cast<type>(lookup(user, #name));
  GL_API_REQUIRED(GL_API_NEED)
  GL_API_SYSTEM(GL_API_NEED)
  GL_API_OPTIONAL(GL_API_MAY)
#undef GL_API_NEED
#undef GL_API_MAY
  gl_api = t;
  return missing;
}

void gl_api_clear() { gl_api = gl_api_table{}; }
