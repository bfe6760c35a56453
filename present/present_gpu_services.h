// Services of presentation that the GPU calls: screen-preset colour tables
// and texture-bank selection.
//
// Stand-in header: the presentation subsystem replaces it.
#pragma once

#include "core/types.h"

struct crt_preset_record {
  i32 mode;
  double gamma;  // -1.0 = the preset's default
  i32 reserved;
};
// Nonzero when the name is a known preset ("raw", "crt", "composite",
// "trinitron"); the number through preset.
int crt_preset_by_name(const char* name, i32* preset);
// A 32,768-entry RGB table for the preset, or none.
const u8* crt_build_color_lut(const crt_preset_record* preset);
int crt_lut_is_identity(const u8* table);
void crt_lut_lookup(const u8* table, u16 color, u8* r, u8* g, u8* b);
int gl_texture_banks_allowed();
int select_texture_bank(u32 bank);
int select_texture_bank_live_clut(u32 bank);
