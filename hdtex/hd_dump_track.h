// Dump tracking of VRAM uploads for a config.yaml-kind pack: every
// CPU-to-VRAM upload is snapshotted into a Source, the regions of VRAM that
// still show each Source are kept and cut by later writes, VRAM-to-VRAM
// copies are followed, and Sources nothing can draw from any more are handed
// to the dump emitter (hdtex/hd_dump_emit.h). Bounded: 8,192 regions, 8,192
// pending Sources and the snapshot byte budget (MaxHashCacheVRAMUsageMB).
//
// Runs on the thread that reports VRAM changes. Every call takes the pack
// first and does nothing (returning 0) for a null pack.
#pragma once

#include <cstddef>

#include "core/types.h"
#include "hdtex/hd_dump_state.h"

struct config_yaml_pack;

struct hd_vram_rect {
  u32 x = 0;
  u32 y = 0;
  u32 w = 0;
  u32 h = 0;
};

// VRAM columns of a texture page: 64, 128 or 256 for depths 0, 1, 2.
u32 hd_page_width(u8 depth);
// 1 when both rectangles have area and overlap.
bool hd_rect_meets(const hd_vram_rect& a, const hd_vram_rect& b);
// The pieces of a write rectangle after wrapping at the VRAM edges (x & 0x3FF,
// y & 0x1FF; cut at columns 1024 and rows 512), empty pieces left out. False
// when w > 1024 or h > 512 (the write is too big to track).
bool hd_vram_write_pieces(u32 x, u32 y, u32 w, u32 h, hd_vram_rect out[4], int* count);

// A CPU-to-VRAM write or transfer rectangle.
void hd_dump_note_write(config_yaml_pack* pack, u32 x, u32 y, u32 w, u32 h);
// An upload whose words are now in vram (1024 x 512 words, vram_len words):
// 1 when a Source was registered (possibly joined with the previous upload).
int hd_dump_note_upload(config_yaml_pack* pack, u32 x, u32 y, u32 w, u32 h, const u16* vram,
                        std::size_t vram_len);
// Copies rect out of vram into a new pending Source of the given kind, first
// dumping the oldest pending Sources while the budget or the lists are full.
// Empty when the snapshot cannot be made (the reason may be in the engine
// error).
source_ref hd_upload_snapshot(config_yaml_pack* pack, const hd_vram_rect& rect, const u16* vram,
                              u8 kind);
// Start of a VRAM-to-VRAM copy: 1 when hd_dump_commit must follow.
int hd_dump_note_copy(config_yaml_pack* pack, u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 w,
                      u32 h, const u16* vram, std::size_t vram_len);
// The copy was carried out: 1 on success, 0 when nothing was pending, the
// arguments were invalid or a snapshot failed.
int hd_dump_commit(config_yaml_pack* pack, const u16* vram, std::size_t vram_len);
// Emits every pending Source that no region and no page snapshot holds.
void hd_dump_flush_pending(config_yaml_pack* pack);
// Forgets all tracking (after finalising what is pending).
void hd_dump_reset(config_yaml_pack* pack);
