// The OpenGL renderer's side of texture packs: the replacement-texture mode,
// the query of its replacement-texture cache, and the per-triangle step that
// asks the texture-pack session for a replacement and binds it at the
// internal scale. Context thread, except the mode switch (emulation thread).
#pragma once

#include "core/types.h"

struct gl_textured_vertex;

// Switches replacement drawing on or off (a named sync first when the render
// thread runs); switching off drops the replacements and re-reads the
// tracked uploads from VRAM.
void set_hd_texture_mode(int mode);
int gl_hd_texture_mode();
// 1 when the cache holds (key, generation), with the texture's size.
int gl_hd_texture_cache_find(u64 key, u64 generation, i32* width, i32* height);
// For one textured triangle: the replacement texture (0 none); on a
// replacement the three vertices carry the image's placement and kind.
u32 gl_hd_replace_triangle(gl_textured_vertex* tri, i32 cls);
