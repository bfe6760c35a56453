// Services of presentation that the GPU calls: screen-preset colour tables
// (crt_lut.h) and texture-bank selection.
#pragma once

#include "core/types.h"
#include "present/crt_lut.h"  // the screen-preset colour tables

// OpenGL texture banks are usable: the renderer is ready and the
// CPU-authoritative dual raster is off.
int gl_texture_banks_allowed();
// Selects the bank of the index for the textured primitives that follow
// (low 16 bits 0: none, always accepted); 1 on success, 0 when banks are not
// allowed or the index has no pixels or its texture cannot be made.
int select_texture_bank(u32 bank);
// The same, and the bank keeps reading the live CLUT.
int select_texture_bank_live_clut(u32 bank);
