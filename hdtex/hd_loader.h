// The replacement image loader of a Hashes.ini-kind pack: a cache of decoded
// images keyed by entry key ((texture_crc << 32) | palette_crc), a queue of
// at most 32 requested keys, and one background thread that reads and
// decodes them, so a draw never waits for a file.
//
// A key's slot goes 0 queued -> 1 loading -> 2 ready or 3 failed. Ready
// images stay within a byte budget (64 MiB) and are evicted least recently
// used; a view handed out keeps its image alive after eviction. A failed
// slot stays failed for the life of the pack. Every file goes through the
// texture image file read (hdtex/hd_image.h) before it is decoded: one that
// is empty, cut, not an image or past the limits is counted as ignored and
// named on one line of standard error when it first fails.
//
// The thread starts with the first queued key and is joined when the pack is
// destroyed (hashes_ini_pack_free). All slot, queue and budget access is
// under the loader's lock; reading and decoding run outside it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/types.h"
#include "hdtex/hd_broken.h"

struct hashes_ini_pack;

// A decoded replacement, shared by the cache and the views handed out.
struct DecodedImage {
  std::vector<u8> pixels;  // width x height x 4, RGBA, rows top to bottom
  i32 width = 0;
  i32 height = 0;
};

enum : i32 {
  HD_SLOT_QUEUED = 0,
  HD_SLOT_LOADING = 1,
  HD_SLOT_READY = 2,
  HD_SLOT_FAILED = 3,
};

struct decoded_slot {
  i32 state = HD_SLOT_QUEUED;
  std::string image_path;  // copied from the entry when the slot is made
  std::shared_ptr<const DecodedImage> image;  // set when ready
  u64 bytes = 0;      // the image's pixel bytes
  u64 last_used = 0;  // stamp of the loader's clock
};

constexpr std::size_t HD_LOADER_QUEUE = 32;
constexpr u64 HD_LOADER_BUDGET = 0x4000000;  // 64 MiB of decoded pixels
constexpr std::size_t HD_LOADER_MAX_FILE = 0x4000000;

struct hd_loader_part {
  mutable std::mutex lock;  // taken by const readers of the counts too
  std::condition_variable wake;
  std::unordered_map<u64, decoded_slot> slots;
  std::deque<u64> queue;  // keys waiting, oldest first
  std::thread thread;
  u64 budget = HD_LOADER_BUDGET;
  u64 bytes_in_use = 0;  // bytes of ready slots
  u64 clock = 0;         // last stamp given
  bool started = false;
  bool stop = false;
  hd_broken_images broken;  // files that failed their first decode
  hd_loader_part() { slots.max_load_factor(1.0f); }
};

// What a fetch hands out; release it with hd_decoded_view_release.
struct decoded_view {
  const u8* pixels = nullptr;
  i32 width = 0;
  i32 height = 0;
  i32 stride = 0;  // width x 4
  std::shared_ptr<const DecodedImage>* holder = nullptr;
};

// 1 ready, 0 queued or loading (or the queue was full: ask again later), -1
// unusable (no pack or entry, ambiguous entry, failed load, budget 0).
int hd_loader_request(hashes_ini_pack* pack, u32 hi, u32 lo);
// 1 with *out filled, 0 not ready, -1 failed (or no pack or out, or no
// memory for the holder). *out is cleared first.
int hd_loader_fetch(hashes_ini_pack* pack, u32 hi, u32 lo, decoded_view* out);
void hd_decoded_view_release(decoded_view* view);
// Sets the budget and evicts until the ready images fit.
void hd_loader_set_budget(hashes_ini_pack* pack, u64 bytes);
// The slot's state (HD_SLOT_*), or -1 when the key has no slot.
i32 hd_loader_slot_state(hashes_ini_pack* pack, u32 hi, u32 lo);
// Keys waiting in the queue.
std::size_t hd_loader_waiting(hashes_ini_pack* pack);

// The thread body and its start ("thread constructor failed" on failure).
void hd_loader_thread(hd_loader_part* loader);
void hd_loader_thread_start(hd_loader_part* loader);
// Stops and joins the thread, then drops queue and slots (pack teardown).
void hd_loader_stop(hd_loader_part* loader);
