// What the texture-pack session asks of the renderer above it: the named
// render-thread sync, the clearing of the renderer's replacement-texture
// cache, the switch of the replacement-texture mode, and the cache query.
// The OpenGL layer fills it at start-up; until then, and for a null member,
// the call does nothing (or answers 0), as with the software renderer.
#pragma once

#include "core/types.h"

struct hd_renderer_port {
  void (*sync_named)(const char* label);
  void (*clear_cache)();
  void (*set_mode)(int mode);
  // 1 when the renderer holds the image (key, generation), with its size.
  int (*cache_find)(u64 key, u64 generation, i32* width, i32* height);
};

// Installs a copy of the calls; null restores the defaults.
void hd_set_renderer_port(const hd_renderer_port* port);

// The installed calls (no member is null).
const hd_renderer_port& hd_renderer_calls();
