// Services of presentation that the GPU calls: screen-preset colour tables
// (crt_lut.h) and texture-bank selection.
#pragma once

#include "core/types.h"
#include "present/crt_lut.h"  // the screen-preset colour tables

int gl_texture_banks_allowed();
int select_texture_bank(u32 bank);
int select_texture_bank_live_clut(u32 bank);
