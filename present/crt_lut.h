// Screen presets: the colour response of a television imitated by a
// 32,768-entry RGB table indexed by the 15-bit VRAM colour, which the
// software presenter's pixel fetch looks each displayed pixel up in. Pure
// functions; any thread.
#pragma once

#include "core/types.h"

// What a table is built from.
struct crt_lut_params {
  i32 preset;       // 0 raw, 1 crt, 2 composite, 3 trinitron
  double strength;  // below 0: the preset's default
  i32 gamut;        // 1 Display P3, anything else sRGB
};

// Bytes of a table: 32,768 entries of red, green, blue, then the identity
// byte (1 for the plain 5-to-8-bit expansion).
constexpr u32 CRT_LUT_ENTRIES = 32768;
constexpr u32 CRT_LUT_BYTES = CRT_LUT_ENTRIES * 3 + 1;

// 1 and the preset's number for "raw", "crt", "composite" or "trinitron"
// (case-sensitive); 0 for anything else or no name (*out unchanged).
int crt_preset_by_name(const char* name, i32* out);
// The table of the params (no params: the identity table); null when
// memory runs out. The caller frees it with crt_color_lut_free.
u8* crt_build_color_lut(const crt_lut_params* params);
// The identity byte (0 for no table).
int crt_lut_is_identity(const u8* table);
// The entry of colour & 0x7FFF.
void crt_lut_lookup(const u8* table, u16 colour, u8* r, u8* g, u8* b);
void crt_color_lut_free(u8* table);
