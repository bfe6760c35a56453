/*
 * Points the texture-pack session's port at the OpenGL renderer's own functions, clearing the
 * whole struct first so unassigned members stay zero.
 */
#include "app/hd_ports.h"

#include "gl/draw/gl_hd_textures.h"
#include "gl/thread/gl_threads.h"
#include "gl/draw/textured_path.h"
#include "hdtex/hd_renderer_port.h"

void app_hd_renderer_fill(hd_renderer_port* p) {
  *p = {};
  p->sync_named = gl_sync_named;
  p->clear_cache = clear_hd_texture_cache;
  p->set_mode = set_hd_texture_mode;
  p->cache_find = gl_hd_texture_cache_find;
}
