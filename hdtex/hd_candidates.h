// Replacement candidates of a draw for a config.yaml-kind pack: "texupload"
// entries found through the upload regions that the draw reads, "texpage"
// entries found by hashing the VRAM under each page placement, each checked
// against the draw's palette, clipped to what the draw can see, deduplicated
// and ordered; answers are memoised until VRAM under them changes.
//
// Bounds per lookup: 4,096 entries and 4,096 placements examined, 4 MiB of
// VRAM hashed, 256 candidates gathered; more than 64 distinct candidates is
// a failure. Runs on the thread that draws.
#pragma once

#include <cstddef>
#include <vector>

#include "core/types.h"
#include "hdtex/hd_dump_state.h"
#include "hdtex/hd_dump_track.h"

struct config_yaml_pack;

constexpr std::size_t HD_CANDIDATE_DELIVERED = 64;
constexpr std::size_t HD_CANDIDATE_GATHERED = 256;
constexpr u32 HD_CANDIDATE_EXAMINED = 4096;
constexpr u64 HD_CANDIDATE_HASHED_BYTES = 0x400000;

// What one lookup gathers.
struct hd_candidate_collector {
  const config_yaml_pack* pack = nullptr;
  const hd_draw_request* request = nullptr;
  std::vector<replacement_candidate> candidates;
  u8 budget_exceeded = 0;
};

// 1: count candidates (1..64, ordered) written to buffer; 0: none, or no
// valid draw box; 2: a candidate's entry is ambiguous; -1: a budget was
// exceeded, more than 64 candidates, capacity too small, or a null count.
// count is 0 unless the result is 1.
int hd_page_candidates(config_yaml_pack* pack, const hd_draw_request* request,
                       u8 semi_transparent, replacement_candidate* buffer, std::size_t capacity,
                       std::size_t* count);
// Checks one entry (position in the pack's entry list) against the palette
// and clips it to the rectangle r (VRAM units); appends it when it stays.
void hd_candidate_add(hd_candidate_collector* collector, u32 position, i32 origin_u,
                      i32 origin_v, const hd_vram_rect& r);
// The single candidate whose rectangle holds the request's whole texel box:
// 1 with out filled, 0 none, 2 more than one, else hd_page_candidates' code;
// -1 for null arguments. out is zeroed first.
int hd_unique_candidate(config_yaml_pack* pack, const hd_draw_request* request,
                        replacement_candidate* out);
int hd_unique_candidate_st(config_yaml_pack* pack, const hd_draw_request* request,
                           u8 semi_transparent, replacement_candidate* out);
