// The texture-pack session's port to the renderer, and its defaults.
#include "hdtex/hd_renderer_port.h"

namespace {

void no_sync(const char*) {}
void no_clear() {}
void no_mode(int) {}
// Returns 0 without writing the two outputs.
int nothing_cached(u64, u64, i32*, i32*) { return 0; }

const hd_renderer_port k_defaults = {no_sync, no_clear, no_mode, nothing_cached};
hd_renderer_port s_port = k_defaults;

}  // namespace

void hd_set_renderer_port(const hd_renderer_port* port) {
  // The port is copied before s_port changes, so passing the reference from hd_renderer_calls back
  // in works. Each null member gets its own default, so callers can call every member without a
  // null test.
  const hd_renderer_port p = port != nullptr ? *port : k_defaults;
  s_port.sync_named = p.sync_named != nullptr ? p.sync_named : no_sync;
  s_port.clear_cache = p.clear_cache != nullptr ? p.clear_cache : no_clear;
  s_port.set_mode = p.set_mode != nullptr ? p.set_mode : no_mode;
  s_port.cache_find = p.cache_find != nullptr ? p.cache_find : nothing_cached;
}

const hd_renderer_port& hd_renderer_calls() { return s_port; }
