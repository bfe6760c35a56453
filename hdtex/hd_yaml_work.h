// The config.yaml-kind pack's running work as the session reaches it: dump
// tracking of VRAM changes, texture-use notes, dump finalisation and reset,
// replacement candidates of a draw, the replacement image cache, statistics
// and the hand-over of tracking to a reopened pack. The modules that do this
// work fill the table; a null member does nothing (or answers failure), and
// the statistics then come from the pack's index alone.
#pragma once

#include <cstddef>
#include <string>

#include "core/types.h"

struct config_yaml_pack;
struct hd_draw_request;
struct hd_comp_candidate;

struct hd_yaml_stats {
  u64 replacements = 0;
  u64 ambiguous = 0;
  u64 ignored = 0;
  u64 dumped_textures = 0;
  u64 pending_dump_sources = 0;
  u64 decoded_images = 0;
  u64 decode_evictions = 0;
  u64 decoded_bytes = 0;
  std::string message;
};

// A replacement image handed out by the pack's cache.
struct hd_yaml_view {
  const u8* pixels = nullptr;  // RGBA
  i32 width = 0, height = 0, stride = 0;
  void* holder = nullptr;      // the cache's reference, released through the table
};

struct hd_yaml_ops {
  int (*dump_finalize)(config_yaml_pack* pack, char* error, std::size_t capacity);  // 1 ok
  void (*dump_reset)(config_yaml_pack* pack);
  void (*note_write)(config_yaml_pack* pack, u16 x, u16 y, u32 w, u32 h);
  // > 0 when the copy leaves a change to commit after it has run.
  int (*note_copy)(config_yaml_pack* pack, u16 sx, u16 sy, u16 dx, u16 dy, u32 w, u32 h,
                   const u16* vram, u64 words);
  int (*commit)(config_yaml_pack* pack, const u16* vram, u64 words);
  void (*note_upload)(config_yaml_pack* pack, u16 x, u16 y, u32 w, u32 h, const u16* vram,
                      u64 words);
  // < 0 on failure, with the reason in the buffer.
  int (*record_texture_use)(config_yaml_pack* pack, const hd_draw_request* request, int semi,
                            char* error, std::size_t capacity);
  // 1 with *n candidates (at most room), else failure.
  int (*page_candidates)(config_yaml_pack* pack, const hd_draw_request* request, int semi,
                         hd_comp_candidate* out, std::size_t room, std::size_t* n);
  void (*request_replacement)(config_yaml_pack* pack, u64 key);
  int (*get_replacement)(config_yaml_pack* pack, u64 key, hd_yaml_view* view);  // 1 ready
  void (*release_replacement)(config_yaml_pack* pack, hd_yaml_view* view);
  void (*stats)(const config_yaml_pack* pack, hd_yaml_stats* out);
  int (*carry_over)(config_yaml_pack* from, config_yaml_pack* to);  // 1 ok
};

extern hd_yaml_ops hd_yaml_work;

// The statistics: the table's when it has them, else the index's counts
// (replacements, ambiguous names, warnings as ignored, the warning text).
void hd_yaml_stats_of(const config_yaml_pack* pack, hd_yaml_stats* out);
