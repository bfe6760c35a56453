// Texture uses of a config.yaml-kind pack: which Sources a textured draw
// reads from, and one palette record per distinct palette on each of them
// (the CLUT row as VRAM held it, its hash and the box drawn with it). With
// DumpTexturePages a draw snapshots its whole texture page instead, once per
// page and CLUT. Every 256 uses, at most once a second, dirty Sources are
// checkpointed. Runs on the thread that draws.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "hdtex/hd_dump_state.h"
#include "hdtex/hd_dump_track.h"

struct config_yaml_pack;

// The VRAM rectangle a draw reads; false for a request that names no valid
// page, box or VRAM image.
bool hd_draw_vram_box(const hd_draw_request* request, hd_vram_rect* box);
// 1 when a palette record was added or widened, 0 when nothing new was
// recorded, -1 on error with the text copied into text (truncated to
// capacity; nothing written for a null text or capacity 0).
int hd_dump_record_texture_use(config_yaml_pack* pack, const hd_draw_request* request,
                               u8 semi_transparent, char* text, std::size_t capacity);
// Records the draw box (absolute VRAM units) with the request's palette on
// the Source: 1 when a record was added or changed, else 0.
int hd_palette_record_note(config_yaml_pack* pack, const source_ref& source,
                           const hd_vram_rect& box, const hd_draw_request* request,
                           u8 semi_transparent);
