// Hand-over of a config.yaml-kind pack object to its replacement on reload
// (every tracked Source is cloned into the new object, and a reopen of the
// same root keeps the dump history, so nothing is dumped twice), the release
// of a pack object, its statistics and the small option queries.
#pragma once

#include <deque>
#include <string>
#include <vector>
#include <unordered_map>

#include "core/types.h"
#include "hdtex/hd_dump_state.h"

struct config_yaml_pack;

struct config_yaml_stats {
  std::string root;
  std::string message;  // warnings, broken images, engine error, worker error, joined by "; "
  // The warnings of the open, then the engine and worker errors, one each;
  // and the count of warnings counted but not kept.
  std::vector<std::string> open_lines;
  u64 unshown_warnings = 0;
  u64 replacements = 0;
  u64 ambiguous = 0;
  u64 ignored = 0;
  u64 dumped_textures = 0;
  u64 pending_dump_sources = 0;     // dirty pending Sources
  u64 pending_palette_records = 0;  // records on those
  u64 held_bytes = 0;
  u64 decoded_images = 0;
  u64 decode_evictions = 0;
  u64 decoded_bytes = 0;
};

// The dump options in the order of config.yaml's table.
struct hd_dump_options {
  u16 max_vram_write_splits = 0;
  u16 max_vram_write_coalesce_width = 0;
  u16 max_vram_write_coalesce_height = 0;
  u16 dump_texture_width_threshold = 0;
  u16 dump_texture_height_threshold = 0;
  u16 dump_vram_write_width_threshold = 0;
  u16 dump_vram_write_height_threshold = 0;
  u8 dump_texture_pages = 0;
  u8 dump_full_texture_pages = 0;
  u8 dump_texture_force_alpha_channel = 0;
  u8 dump_vram_write_force_alpha_channel = 0;
  u8 dump_c16_textures = 0;
  u8 reduce_palette_range = 0;
  u8 convert_copies_to_writes = 0;
  u8 replacement_scale_linear_filter = 0;
};

// Clones made during one hand-over, by the old Source's identity.
struct hd_clone_memo {
  const config_yaml_pack* target = nullptr;
  bool roots_differ = false;
  std::unordered_map<const Source*, source_ref> clones;
  std::deque<source_ref> fifo;  // each clone once, in order of first use
  u64 bytes = 0;
  u64 records = 0;
};

// Moves the old object's tracking into the new one; false (new unchanged)
// when either is null, the clones exceed the new snapshot budget, or the new
// object's own pending dumps cannot be finalised.
bool hd_dump_carry_over(config_yaml_pack* next, config_yaml_pack* old);
// The clone of a Source for the memo's target (one per old Source). With
// another root, a Source with palette records is marked dirty so its dumps
// are written into the new folder too.
source_ref hd_source_clone(hd_clone_memo* memo, const source_ref& source);
// Finalises the pending dumps, stops the worker after its queue and frees the
// object. Null is fine.
void config_yaml_pack_free(config_yaml_pack* pack);
void hd_dump_stats(config_yaml_pack* pack, config_yaml_stats* stats);
bool config_yaml_linear_filter(const config_yaml_pack* pack);
void hd_dump_options_get(const config_yaml_pack* pack, hd_dump_options* out);
u64 hd_dump_vram_generation(const config_yaml_pack* pack);
