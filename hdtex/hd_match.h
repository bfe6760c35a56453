// The Hashes.ini match of a draw: whether exactly one upload tracked by the
// pack's store still covers every texel the draw samples and has a
// replacement for the draw's palette. Two covering uploads with
// replacements, or an entry claimed by two image files, are ambiguous, and
// the draw keeps the game's texture.
#pragma once

#include "core/types.h"
#include "hdtex/hd_draw.h"

struct hashes_ini_pack;

struct hd_pack_match {
  u32 texture_crc = 0;
  u32 palette_crc = 0;
  const char* image_path = nullptr;  // into the pack's entry
  const char* ini_value = nullptr;
  u64 upload_id = 0;
  u16 upload_w = 0, upload_h = 0;  // the upload's size in VRAM pixels
  u16 offset_x = 0, offset_y = 0;  // where texel (u_min, v_min) lies in the upload
};

// -1 invalid request (or no pack), 0 no match, 1 one match (out filled), 2
// ambiguous. A box with u_max < u_min (or v_max < v_min) wraps at 255.
int hashes_ini_pack_match(const hashes_ini_pack* pack, const hd_draw_request* request,
                          hd_pack_match* out);
// The same from raw draw values without a texture window; depth 3 gives -1.
int hashes_ini_pack_match_args(const hashes_ini_pack* pack, u32 texpage, u32 clut_x, u32 clut_y,
                               u32 u_min, u32 u_max, u32 v_min, u32 v_max, const u16* vram,
                               u64 vram_words, hd_pack_match* out);
