// Texture banks: 16-bit images that a mod's texture-bank word selects for
// the textured primitives that follow, made into OpenGL textures on first
// use from the pixels the HD texture slots hold for the bank index, and
// kept until the renderer goes away. Context thread.
#pragma once

#include "core/types.h"
#include "present/present_gpu_services.h"  // gl_texture_banks_allowed, select_texture_bank

// Where a bank's pixels come from: 1 with the 16-bit pixels (row-major,
// width x height) of the index, 0 when it has none. Installed by the HD
// texture slots; null: no bank has pixels.
using texture_bank_pixels_fn = int (*)(u32 index, const u16** pixels, i32* width, i32* height);
extern texture_bank_pixels_fn texture_bank_source;

struct gl_texture_bank_state {
  u32 current;     // texture of the selected bank, 0 = none
  u8 live_clut;    // the selected bank keeps reading the live CLUT
  u32 textures[65536];  // by the low 16 bits of the bank index; 0 = not made
};
extern gl_texture_bank_state gl_texture_banks;

// Deletes every bank texture and deselects (renderer teardown).
void gl_texture_banks_release();
