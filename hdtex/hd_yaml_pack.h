// config.yaml-kind texture packs: a folder with "replacements" (images named
// by the grammar of hdtex/hd_names.h, in any sub-folders), "dumps" (filled by
// the dump writer) and an optional "config.yaml" of options and aliases.
//
// Opening a pack walks the replacements folder with fixed bounds, turns every
// acceptable image into an entry of the replacement index (per texel mode: an
// upload index by texture hash, a page index by box and texture hash, and a
// name map by canonical name), then reads the small YAML subset of
// config.yaml. Every path an entry keeps, whether walked or named by an
// alias, resolves inside the pack folder. No image is opened: one that is
// empty, cut or not an image is found by the worker when it is first
// decoded, and counted as ignored and named then (hdtex/hd_broken.h).
//
// Entries, indexes and options are fixed once the open returns; readers on
// other threads use them without a lock.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/types.h"
#include "hdtex/hd_dump_state.h"
#include "hdtex/hd_names.h"

struct config_yaml_entry {
  hd_texture_name name;
  std::string path;   // the image file's full path
  u8 ambiguous = 0;   // a second file claimed the same canonical name
};

// A page-kind box, in texels.
struct page_placement {
  u32 x = 0;
  u32 y = 0;
  u32 width = 0;
  u32 height = 0;
  std::unordered_map<u64, std::vector<u32>> by_texture;  // texture_hash -> positions
};

struct config_yaml_options {
  u16 max_vram_write_splits = 0;
  u16 max_vram_write_coalesce_width = 0;
  u16 max_vram_write_coalesce_height = 0;
  u16 dump_texture_width_threshold = 16;
  u16 dump_texture_height_threshold = 16;
  u16 dump_vram_write_width_threshold = 128;
  u16 dump_vram_write_height_threshold = 128;
  u8 dump_texture_pages = 0;
  u8 dump_full_texture_pages = 0;
  u8 dump_texture_force_alpha_channel = 0;
  u8 dump_vram_write_force_alpha_channel = 1;
  u8 dump_c16_textures = 0;
  u8 reduce_palette_range = 1;
  u8 convert_copies_to_writes = 0;
  u8 replacement_scale_linear_filter = 0;
  u32 max_hash_cache_entries = 256;                  // at most 4096
  u64 max_hash_cache_vram_bytes = 64ull << 20;       // at most 64 MiB
  u64 max_replacement_cache_vram_bytes = 64ull << 20;
};

constexpr std::size_t HD_YAML_ENTRY_LIMIT = 262144;
constexpr std::size_t HD_YAML_FILE_LIMIT = 262144;
constexpr u64 HD_YAML_WALK_LIMIT = 1048576;
constexpr int HD_YAML_DEPTH_LIMIT = 16;
constexpr u64 HD_YAML_CONFIG_LIMIT = 0x100000;
constexpr std::size_t HD_YAML_LINE_LIMIT = 4096;
constexpr std::size_t HD_YAML_WARNINGS_KEPT = 2047;

struct config_yaml_pack {
  std::string root;
  std::string warnings;  // joined by "; ", kept while at most 2047 characters
  std::vector<std::string> warning_lines;  // the kept warnings, one each
  std::string replacements_dir;
  std::string dumps_dir;
  std::vector<config_yaml_entry> entries;
  // Per mode 0, 1, 2: texture_hash -> positions of upload-kind entries.
  std::unordered_map<u64, std::vector<u32>> upload_index[3];
  // Per mode: box key (x << 48 | y << 32 | width << 16 | height) -> placement.
  std::unordered_map<u64, page_placement> page_index[3];
  std::unordered_map<std::string, u32> name_map;  // canonical name -> position
  config_yaml_options options;
  u64 warning_count = 0;
  u64 ambiguous_count = 0;
  hd_dump_state dump;        // the drawing thread's dump tracking and caches
  config_yaml_worker worker;  // shared with the worker thread
  // Destruction stops the worker thread after it wrote its queued dumps.
  config_yaml_pack();
  ~config_yaml_pack();
  config_yaml_pack(const config_yaml_pack&) = delete;
  config_yaml_pack& operator=(const config_yaml_pack&) = delete;
};

// Opens the pack at root: 1 with *out set to a new pack the caller owns
// (release it with config_yaml_pack_destroy), or 0 with *out null and the
// reason copied into the buffer when one is given. The pack's replacement
// cache takes its budget from MaxReplacementCacheVRAMUsage.
int texture_pack_scan(const char* root, config_yaml_pack** out, char* buffer,
                      std::size_t capacity);
// Empties the entries, indexes, warnings and options of a fresh object.
void config_yaml_pack_init(config_yaml_pack* pack);
void config_yaml_pack_destroy(config_yaml_pack* pack);

// The entry for the record's canonical name: the existing one (then marked
// ambiguous) or a new one; null when the entry list is full or the record
// has no canonical name.
config_yaml_entry* hd_entry_table_add(config_yaml_pack* pack, const hd_texture_name* name,
                                      const std::string& path);
void config_yaml_pack_warn(config_yaml_pack* pack, const std::string& text);
void hd_message_copy(char* buffer, std::size_t capacity, const char* text);

// Without spaces, tabs, CR and LF at both ends.
std::string hd_yaml_trim(const std::string& text);
// Trimmed; a value quoted at both ends with the same quote loses its quotes
// and nothing else; otherwise " #" starts a comment that is cut off.
std::string hd_yaml_scalar(const std::string& text);
// Reads config.yaml text line by line into the pack's options and aliases.
void config_yaml_read(config_yaml_pack* pack, const std::string& text);
// 1 when an alias target may name a file: relative, no root name or drive
// prefix, no ".." element (either separator), an image extension.
int hd_alias_path_ok(const std::string& target);
