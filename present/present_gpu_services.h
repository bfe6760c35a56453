// Services of presentation that the GPU calls: screen-preset colour tables
// (crt_lut.h), texture-bank selection and the projected-oversize path.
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

// 1 when a widened textured polygon may be drawn in homogeneous coordinates
// (the OpenGL renderer is ready and native-wide, without HD textures, the
// dual raster or a 24-bit display).
int projected_oversize_enabled();
// Draws one triangle of such a polygon: its three vertices, the texture
// page bits, CLUT x and y in VRAM pixels, the raw-texture flag, the blend
// mode (-1 opaque) and perspective-correct texturing; returns 0.
struct projected_oversize_record;
int projected_oversize(const projected_oversize_record* rec, u16 texpage, u16 clut_x, u16 clut_y,
                       i32 raw, i32 semi, i32 perspective);

// Frame generation is on (the GPU then hands each triangle's provenance).
int framegen_enabled();
// Queues the provenance of the triangle about to be drawn for frame
// generation: the three vertices' source identities, view-space positions,
// projection distances and screen positions as the GPU received them.
void framegen_capture_primitive(const u32 ids[3], const i32 positions[9], const i32 h[3], const i32 xs[3],
                                const i32 ys[3]);
