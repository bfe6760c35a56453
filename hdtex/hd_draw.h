// What a textured draw asks of the texture packs: the draw request built from
// the console's draw attributes (texture page, palette position, texel box
// and texture window), shared by the per-draw lookup, the Hashes.ini match,
// compositions and texture-use notes.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "hdtex/hd_dump_state.h"  // hd_draw_request

// Builds the request of a draw: 1 on success, 0 without VRAM or box, for
// depth 3, or a box outside 0..255 or reversed. box = {u_lo, v_lo, u_hi,
// v_hi}; every coordinate of the box goes through the texture window
// (mask and offset in units of 8 texels) and the mapped extremes are kept.
int hd_draw_request_build(u32 texpage, u32 clut_x, u32 clut_y, const i32* box, u32 window,
                          const u16* vram, hd_draw_request* out);
// The smallest and largest of lo..hi after the window's mask and offset.
void hd_window_range(i32 lo, i32 hi, u32 mask, u32 offset, u8* out_min, u8* out_max);
