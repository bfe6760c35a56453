// The per-draw replacement lookup: for a textured draw (texture page,
// palette position, texel box, texture window) the RGBA image that stands in
// for the sampled texels, and how the draw's texel coordinates map onto it.
// It also takes the dump note of the draw. An image still being decoded
// answers "none for now"; a later draw finds it ready.
#pragma once

#include <memory>

#include "core/types.h"
#include "hdtex/hd_draw.h"
#include "hdtex/hd_loader.h"
#include "hdtex/hd_replacement_cache.h"

struct Composition;

// Keeps a result's pixels alive until it is released.
struct hd_lookup_holder {
  decoded_view decoded;          // a Hashes.ini image
  replacement_view yaml;         // a single config.yaml image
  std::shared_ptr<Composition> composition;
};

enum : i32 {
  HD_RESULT_HASHES_INI = 1,
  HD_RESULT_YAML = 2,
  HD_RESULT_YAML_SEMI = 3,
  HD_RESULT_COMPOSITION = 4,
};

struct hd_lookup_result {
  const u8* pixels = nullptr;  // RGBA; null when the renderer already holds the image
  i32 width = 0, height = 0, stride = 0;
  u64 key = 0;         // identity in the renderer's cache (with generation)
  u64 generation = 0;
  i32 origin_u = 0, origin_v = 0;  // texel of the image's top-left corner
  i32 size_u = 0, size_v = 0;      // texels the whole image spans
  i32 kind = 0;                    // HD_RESULT_*
  hd_lookup_holder* holder = nullptr;
};

// 1 with the result filled, else 0 with it cleared. box = {u_lo, v_lo,
// u_hi, v_hi} before the texture window. Release the result after the draw
// in every case.
int hd_lookup_replacement(u32 texpage, u32 clut_x, u32 clut_y, const i32* box, u32 window,
                          int semi, hd_lookup_result* out);
// The same without asking the renderer's texture cache.
void hd_lookup_result_release(hd_lookup_result* result);
