// Display-list packet tags and lookups, and the GPU's transfer histories.
//
// A packet is known by its key (bus_word_offset of its guest address) and a
// digest of its command words; tags attached to it stay valid for two frames
// after they were written and only while the words are unchanged.
#pragma once

#include "core/types.h"

// FNV-1a 64 over the first count words of gp0_cmd_buf (basis
// 0x14650fb0739d0383), finished as (h ^ count) * prime.
u64 gpu_packet_digest(const u32* words, u32 count);

struct prim_tag_entry {
  u32 key;     // packet key
  u32 frame;   // host frame when written
  i8 value;    // handed to the reader
  u8 valid;
  u32 count;   // command words
  u64 digest;
};
constexpr u32 PRIM_TAG_SLOTS = 4096;
struct prim_tag_table {
  prim_tag_entry slot[PRIM_TAG_SLOTS];
};

struct tile_tag_entry {
  u32 key;
  u32 frame;
  u32 tile_period;
  u8 valid;
  u32 count;
  u64 digest;
};
constexpr u32 TILE_TAG_SLOTS = 256;
struct tile_tag_table {
  tile_tag_entry slot[TILE_TAG_SLOTS];
};

// The four tag tables and the tile table (written by the widescreen
// services, cleared by gpu_reset).
extern prim_tag_table gpu_hud_tags;
extern prim_tag_table gpu_hud_class_tags;
extern prim_tag_table gpu_side_fill_tags;
extern prim_tag_table gpu_backdrop_quad_tags;
extern tile_tag_table gpu_tile_tags;

// 1 found, 0 no slot, -1 stale, -2 words changed (0 for a null table).
i32 gpu_prim_tag_lookup(const prim_tag_table* table, u32 key, u32 count, u32 frame, i32* value);
// Writes a tag into the first free or matching slot of its probe run; false
// when all eight are taken (used by the widescreen services and tests).
bool gpu_prim_tag_write(prim_tag_table* table, u32 key, u32 frame, i8 value, const u32* words,
                        u32 count);
// The current command in the HUD tag table.
u32 gpu_packet_tag_lookup(i32* value);
struct gpu_packet_tag_stats_record {
  u64 hits, changed, stale;
  u32 last_hit_frame;
  i32 last_value;
};
extern gpu_packet_tag_stats_record gpu_packet_tag_stats;

// Sprite record region (base masked to 0x1FFFFFFF, size in bytes); a base
// not a multiple of 32 or a size below 32 leaves none.
void gpu_sprite_region_configure(u32 base, u32 size);
bool gpu_sprite_region_configured();
// The record address (A - 4) of a tagged sprite packet, else 0; the tag
// word's low 31 bits through tag (when given).
u32 gpu_sprite_tag_addr();
u32 gpu_sprite_tag_word();
constexpr u32 SPRITE_TAG_FIRST = 0x58364247;
constexpr u32 SPRITE_TAG_SECOND = 0x58364248;

// ---- transfer histories ----
struct gpu_upload_record {
  u16 x, y, w, h;
  u32 words[4];
  u32 count;
  u32 dispatch_key;
  u32 sp, ra, s1, s2, a0, a1;
  u32 frame;
  u32 stack[10];
};
struct gpu_download_record {
  u16 x, y, w, h;
  u32 dispatch_key;
  u32 sp, s1;
  u32 words[4];
  u32 count;
  u32 frame;
};
constexpr i32 GPU_UPLOAD_RECORDS = 128;
constexpr u32 GPU_DOWNLOAD_RECORDS = 256;
// A new record for a starting transfer; -1 when the upload history is full.
i32 gpu_upload_record_begin(u16 x, u16 y, u16 w, u16 h);
i32 gpu_download_record_begin(u16 x, u16 y, u16 w, u16 h);
void gpu_upload_record_note_word(i32 index, u32 word);
void gpu_download_record_note_word(i32 index, u32 word, int ended);
i32 gpu_upload_history_count();
u32 gpu_upload_history_entry(i32 i, u32* x, u32* y, u32* w, u32* h, u32* word0, u32* word1,
                             u32* count);
u32 gpu_upload_history_words(i32 i, u32* key, u32* sp, u32* ra, u32* s1, u32 stack[10]);
u32 gpu_upload_history_extra(i32 i, u32* s2, u32* a0, u32* a1, u32* frame);
u64 gpu_download_history_total();
u64 gpu_download_history_count();
u32 gpu_download_history_entry(u64 i, u32* x, u32* y, u32* w, u32* h, u32* key, u32* sp,
                               u32* s1, u32* word0, u32* word1, u32* count);
u32 gpu_download_history_time(u64 i);

// ---- quad capture ----
struct gpu_quad_record {
  i32 x[4], y[4];
  u32 color[4];
};
constexpr i32 GPU_QUAD_CAPTURE = 32;
void gpu_capture_quads_arm();
bool gpu_capture_quads_armed();
void gpu_capture_quads_note(const i32 x[4], const i32 y[4], const u32 c[4]);
i32 gpu_capture_quads_take(const gpu_quad_record** out);

// ---- comparators and stubs for the debug commands ----
u32 gpu_ring_stats_none();
u32 gpu_ring_stats_none2();
u32 gpu_ring_capacity();
u32 gpu_frame_dump_none();
void gpu_ring_range_none(u32* a, u32* b);
// The display-list marker the DMA controller keeps in step (nothing reads
// it): -1 at a list start, +1 for each empty node, or a saved value.
void gpu_dma_marker_reset_list();
void gpu_dma_marker_bump(u32 node, u32 count);
void gpu_dma_marker_reset();
void gpu_dma_marker_set(i32 marker);

// For tests: histories, capture and the sprite region back to start.
void gpu_tags_test_reset();
