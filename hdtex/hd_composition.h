// Compositions of partial replacements: one RGBA image covering exactly a
// draw's texel box, made of the game's own texels (VRAM through the palette)
// with every ready replacement drawn over its part at the replacement's
// resolution. Compositions are cached on the session, keyed by everything
// that decides their pixels and the set of replacements that were ready,
// and evicted least recently used (at most 256 of them and 64 MiB).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/types.h"
#include "hdtex/hd_draw.h"
#include "hdtex/hd_dump_state.h"         // replacement_candidate
#include "hdtex/hd_replacement_cache.h"  // replacement_view

struct Composition {
  std::vector<u64> key;
  std::vector<u8> pixels;  // width x height x 4, RGBA
  u32 width = 0, height = 0;
  u64 id = 0;         // serial number with bit 63 set
  u64 last_used = 0;
  u64 ready_mask = 0; // bit j: candidate j was ready
};

constexpr u32 HD_COMP_MAX_SIDE = 8192;
constexpr u64 HD_COMP_MAX_BYTES = 0x4000000;
constexpr std::size_t HD_COMP_MAX_ENTRIES = 256;

// The session's composition cache and its counters.
struct hd_composition_cache {
  std::vector<std::shared_ptr<Composition>> list;
  u64 bytes = 0;
  u64 clock = 0;
  u64 hits = 0, builds = 0, pixels = 0;
};

// The key words of a composition; palette (256 entries) receives the
// palette row read for the request, zero beyond the entries read.
std::vector<u64> hd_composition_key(const hd_draw_request& request,
                                    const replacement_candidate* candidates, std::size_t n,
                                    bool linear_filter, u16 palette[256]);
// A cached composition with this key and ready mask (stamped as used), or
// empty.
std::shared_ptr<Composition> hd_composition_find(hd_composition_cache* cache,
                                                 const std::vector<u64>& key, u64 mask);
// Builds (or finds) the composition of the candidates whose view has pixels
// (a view without pixels is a candidate not yet ready); empty when the
// box crosses VRAM's edge or the image would pass 8192 pixels a side or
// 64 MiB.
std::shared_ptr<Composition> hd_composition_build(hd_composition_cache* cache,
                                                  const hd_draw_request& request,
                                                  const replacement_candidate* candidates,
                                                  const replacement_view* images, std::size_t n,
                                                  std::vector<u64> key, const u16 palette[256],
                                                  bool linear_filter);
// Drops every composition.
void hd_composition_clear(hd_composition_cache* cache);
// The 8-bit colour of a console colour word: 0 transparent black, bit 15
// alpha 128, else alpha 255.
void hd_composition_texel_rgba(u16 c, u8 out[4]);
