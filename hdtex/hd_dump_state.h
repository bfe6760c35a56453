// Records of a config.yaml-kind pack's run-time side: the snapshots of VRAM
// uploads (Source) with their palette records, the regions and page
// snapshots that still show them, the candidate caches, the dump history,
// and the worker block that the pack's worker thread shares with the
// drawing thread (dump jobs, replacement image slots, their counters).
//
// Everything in hd_dump_state belongs to the thread that reports VRAM
// changes and draws; everything in config_yaml_worker is touched only under
// its lock.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/types.h"
#include "hdtex/hd_broken.h"
#include "hdtex/hd_names.h"

struct config_yaml_pack;

// An RGBA picture: 8 bits a channel, rows top to bottom without gaps.
struct Image {
  std::vector<u8> rgba;
  u32 width = 0;
  u32 height = 0;
};

// One palette a Source was drawn with, and the box drawn so far.
struct palette_record {
  i32 x = 0;  // box relative to the Source's top-left corner, VRAM units
  i32 y = 0;
  i32 w = 0;
  i32 h = 0;
  u16 palette[256] = {};  // the CLUT row as it was; entries past the count are 0
  u64 palette_hash = 0;   // XXH3-64 of entry_count colours; 0 at depth 2
  u16 entry_count = 0;    // 0 at depth 2
  u16 clut_x = 0;
  u16 clut_y = 0;
  u16 page_x = 0;
  u16 page_y = 0;
  u8 depth = 0;             // 0 4-bit, 1 8-bit, 2 15-bit
  u8 semi_transparent = 0;  // 1 once any draw through it blended
};

// A private copy of the VRAM words of one upload (kind 0) or one texture
// page (kind 1).
struct Source {
  u32 x = 0;
  u32 y = 0;
  u32 w = 0;
  u32 h = 0;
  u64 hash = 0;             // XXH3-64 of the words, rows top to bottom
  std::vector<u16> pixels;  // w x h words
  std::vector<palette_record> palette_records;
  const config_yaml_pack* owner = nullptr;  // not owning
  u8 kind = 0;
  u8 used = 0;   // a draw has read from it: never coalesced again
  u8 dirty = 0;  // holds records not dumped since the last checkpoint
  u64 held_mark = 0;  // the flush walk's stamp: held by a region or page snapshot
};

using source_ref = std::shared_ptr<Source>;

// A part of VRAM that still shows a Source's words.
struct dump_region {
  source_ref source;
  u32 x = 0;
  u32 y = 0;
  u32 w = 0;
  u32 h = 0;
  u32 split_depth = 0;  // 0 for a fresh snapshot, +1 per cut
};

struct page_snapshot {
  source_ref source;  // kind 1, the whole page
  u8 depth = 0;
  u16 clut_x = 0;
  u16 clut_y = 0;
};

// A region to snapshot again once the copy in progress is done.
struct copy_rewrite {
  u32 source_x = 0, source_y = 0, source_w = 0, source_h = 0;
  u32 region_x = 0, region_y = 0, region_w = 0, region_h = 0;
  u32 split_depth = 0;
};

// What a textured draw reads: the page, the texel box inside it (after the
// texture window), the palette position and the VRAM image.
struct hd_draw_request {
  u16 page_x = 0;  // multiple of 64
  u16 page_y = 0;  // 0 or 256
  u8 depth = 0;    // 0 4-bit, 1 8-bit, 2 15-bit
  u8 u_min = 0;
  u8 u_max = 0;
  u8 v_min = 0;
  u8 v_max = 0;
  u16 clut_x = 0;
  u16 clut_y = 0;
  const u16* vram = nullptr;  // 1024 x 512 words
  u64 vram_words = 0;
};

// A pack entry that may stand in for what a draw reads.
struct replacement_candidate {
  hd_texture_name name;
  u64 key = 0;                     // entry number: position + 1
  const char* file_name = nullptr;  // borrowed from the pack
  i32 origin_u = 0;                // texel of the page where the image begins
  i32 origin_v = 0;
  u16 size_u = 0;                  // the image's size in texels
  u16 size_v = 0;
  i32 rect_u = 0;                  // the part of the page the draw may take from it
  i32 rect_v = 0;
  u16 rect_w = 0;
  u16 rect_h = 0;
};

struct hash_cache_entry {
  i32 x = 0;
  i32 y = 0;
  i32 w = 0;
  i32 h = 0;
  u64 hash = 0;
  const u16* vram = nullptr;
};

struct lookup_memo_entry {
  hd_draw_request request;
  u8 semi_transparent = 0;
  i32 result = 0;
  std::vector<replacement_candidate> candidates;
};

// Names of dumps already written (without folder and ".png"), at most 8192,
// the oldest forgotten first.
struct DumpHistory {
  std::unordered_set<std::string> names;
  std::deque<std::string> order;
};

constexpr std::size_t HD_DUMP_REGION_LIMIT = 8192;
constexpr std::size_t HD_DUMP_PENDING_LIMIT = 8192;
constexpr u64 HD_DUMP_RECORD_LIMIT = 8192;
constexpr std::size_t HD_DUMP_HISTORY_LIMIT = 8192;
constexpr std::size_t HD_DUMP_QUEUE_JOBS = 8;
constexpr u64 HD_DUMP_QUEUE_BYTES = 0x2000000;
constexpr std::size_t HD_MEMO_LIMIT = 256;

// The dump engine and candidate caches of one pack object.
struct hd_dump_state {
  std::vector<dump_region> regions;  // insertion order
  std::vector<page_snapshot> page_snapshots;
  std::deque<source_ref> pending;    // oldest first
  std::vector<copy_rewrite> copy_rewrites;
  u32 copy_x = 0, copy_y = 0, copy_w = 0, copy_h = 0;
  u8 copy_pending = 0;
  std::deque<hash_cache_entry> hash_cache;
  std::deque<lookup_memo_entry> lookup_memo;
  std::shared_ptr<DumpHistory> history = std::make_shared<DumpHistory>();
  u64 held_bytes = 0;
  u64 palette_records = 0;
  u64 dumps_queued = 0;
  u64 vram_generation = 1;
  std::string engine_error;
  u32 texture_uses = 0;
  i64 next_checkpoint_ns = 0;  // steady clock
  u8 budget_warned = 0;        // the candidate budget warning was given
  u64 flush_stamp = 0;
};

struct dump_job {
  std::string path;
  std::string pack_root;  // the pack the dump must stay inside
  std::shared_ptr<const Image> image;
};

// A replacement image of the cache: 0 queued, 1 loading, 2 loaded, 3 failed.
struct replacement_slot {
  u64 entry = 0;
  u32 state = 0;
  std::string path;
  std::shared_ptr<const Image> image;  // state 2 only
  u64 last_use = 0;
};

constexpr std::size_t HD_CACHE_SLOT_LIMIT = 512;
constexpr std::size_t HD_CACHE_REQUEST_LIMIT = 32;

// Shared between the drawing thread and the pack's worker thread.
struct config_yaml_worker {
  std::mutex lock;
  std::condition_variable wake;  // work, queue room and completion alike
  std::unordered_map<u64, replacement_slot> slots;
  std::deque<u64> load_requests;
  std::deque<dump_job> dump_queue;
  std::thread thread;
  u64 budget = 64ull << 20;  // replacement cache bytes
  u64 used = 0;
  u64 queued_bytes = 0;  // queued and in-progress dump jobs
  u64 use_clock = 0;
  u64 loads = 0;
  u64 evictions = 0;
  u8 stop = 0;
  u8 busy = 0;  // a dump job is being written
  std::string error;  // of the most recent failed dump job
  hd_broken_images broken;  // replacements that failed their first decode, by entry
};
