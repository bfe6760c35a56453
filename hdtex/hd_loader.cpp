/*
 * Decodes replacement images on one background thread and keeps them in a cache bounded by a byte
 * budget. A request adds a slot and queues its key, the thread decodes it with the lock released
 * and marks the slot ready or failed, and a later fetch hands out a view that shares the pixels.
 * Slots, queue, clock and byte count are shared between the threads and used under the loader's
 * lock. Each view taken must be released by its holder.
 */
#include "hdtex/hd_loader.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <new>
#include <stdexcept>
#include <system_error>

#include "hdtex/hd_image.h"
#include "hdtex/hd_pack.h"

static u64 key_of(u32 hi, u32 lo) { return u64{hi} << 32 | lo; }

// The entry must exist and be unambiguous.
static bool usable(const hashes_ini_pack* pack, u64 key, const hashes_ini_entry** entry) {
  if (pack == nullptr || pack->entries.empty()) return false;
  const auto it = pack->entries.find(key);
  if (it == pack->entries.end() || it->second.ambiguous) return false;
  *entry = &it->second;
  return true;
}

// The clock rises with each use, so stamps are unique and the smallest marks the slot unused for
// longest. Call under the lock.
static void stamp(hd_loader_part* l, decoded_slot* slot) { slot->last_used = ++l->clock; }

// Drops least recently used ready slots until n more bytes fit (under lock).
static void evict_for(hd_loader_part* l, u64 n) {
  // With budget 100, 90 in use and n 30, dropping a 40-byte slot leaves 50 and the loop ends.
  // Slots still waiting or loading have no bytes counted and are passed over.
  while (l->bytes_in_use + n > l->budget) {
    auto victim = l->slots.end();
    for (auto it = l->slots.begin(); it != l->slots.end(); ++it)
      if (it->second.state == HD_SLOT_READY &&
          (victim == l->slots.end() || it->second.last_used < victim->second.last_used))
        victim = it;
    // Nothing is left to drop, so the caller must check the total itself.
    if (victim == l->slots.end()) return;
    l->bytes_in_use -= victim->second.bytes;
    l->slots.erase(victim);
  }
}

int hd_loader_request(hashes_ini_pack* pack, u32 hi, u32 lo) {
  const u64 key = key_of(hi, lo);
  const hashes_ini_entry* entry = nullptr;
  if (!usable(pack, key, &entry)) return -1;
  hd_loader_part* l = &pack->loader;
  std::lock_guard<std::mutex> guard(l->lock);
  const auto it = l->slots.find(key);
  if (it != l->slots.end()) {
    switch (it->second.state) {
      case HD_SLOT_READY:
        stamp(l, &it->second);
        return 1;
      case HD_SLOT_FAILED:
        return -1;
      default:
        return 0;
    }
  }
  // No slot is recorded here or for a full queue below, so the same key can be asked for again
  // later.
  if (l->budget == 0) return -1;
  if (l->queue.size() >= HD_LOADER_QUEUE) return 0;
  decoded_slot slot;
  slot.image_path = entry->image_path;
  l->slots.emplace(key, std::move(slot));
  l->queue.push_back(key);
  if (!l->started) {
    try {
      hd_loader_thread_start(l);
    } catch (...) {
      // Without a thread the slot would stay pending for good. The key was pushed last under this
      // same lock, so pop_back removes exactly it, and the next request tries to start the thread
      // again.
      l->queue.pop_back();
      l->slots.erase(key);
      throw;
    }
    l->started = true;
  }
  l->wake.notify_one();
  return 0;
}

int hd_loader_fetch(hashes_ini_pack* pack, u32 hi, u32 lo, decoded_view* out) {
  if (out == nullptr) return -1;
  *out = decoded_view{};
  if (pack == nullptr) return -1;
  hd_loader_part* l = &pack->loader;
  std::lock_guard<std::mutex> guard(l->lock);
  const auto it = l->slots.find(key_of(hi, lo));
  if (it == l->slots.end()) return 0;
  decoded_slot& slot = it->second;
  if (slot.state == HD_SLOT_FAILED) return -1;
  if (slot.state != HD_SLOT_READY || !slot.image) return 0;
  // The view's raw pixel pointer stays valid through this extra reference, even after the slot is
  // evicted or the loader stopped.
  auto* holder = new (std::nothrow) std::shared_ptr<const DecodedImage>(slot.image);
  if (holder == nullptr) return -1;
  stamp(l, &slot);
  out->pixels = slot.image->pixels.data();
  out->width = slot.image->width;
  out->height = slot.image->height;
  out->stride = slot.image->width * 4;
  out->holder = holder;
  return 1;
}

void hd_decoded_view_release(decoded_view* view) {
  if (view == nullptr) return;
  // Pixels are freed here if the slot has gone and no other view shares them. Clearing the view
  // makes a second release of it harmless, but a copy of the view must not be released too.
  delete view->holder;
  *view = decoded_view{};
}

void hd_loader_set_budget(hashes_ini_pack* pack, u64 bytes) {
  if (pack == nullptr) return;
  std::lock_guard<std::mutex> guard(pack->loader.lock);
  pack->loader.budget = bytes;
  // A smaller budget takes effect at once on ready slots; an image still being decoded meets it
  // when it finishes.
  evict_for(&pack->loader, 0);
}

i32 hd_loader_slot_state(hashes_ini_pack* pack, u32 hi, u32 lo) {
  if (pack == nullptr) return -1;
  std::lock_guard<std::mutex> guard(pack->loader.lock);
  const auto it = pack->loader.slots.find(key_of(hi, lo));
  return it == pack->loader.slots.end() ? -1 : it->second.state;
}

std::size_t hd_loader_waiting(hashes_ini_pack* pack) {
  if (pack == nullptr) return 0;
  std::lock_guard<std::mutex> guard(pack->loader.lock);
  // The key being decoded has already left the queue and is not counted.
  return pack->loader.queue.size();
}

// Reads, checks and decodes one file within the probe's limits; null on any
// failure, with the reason in *why.
static std::shared_ptr<DecodedImage> load_image(const std::string& path, u64 budget, std::string* why) {
  try {
    texture_image decoded;
    if (!texture_image_file_decode(path.c_str(), budget, &decoded, why)) return nullptr;
    auto image = std::make_shared<DecodedImage>();
    image->width = static_cast<i32>(decoded.width);
    image->height = static_cast<i32>(decoded.height);
    image->pixels.swap(decoded.pixels);
    return image;
  } catch (const std::bad_alloc&) {
    *why = "texture image allocation failed";
    return nullptr;
  }
}

void hd_loader_thread(hd_loader_part* l) {
  // Below normal priority: decoding must not compete with the emulation.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
  std::unique_lock<std::mutex> lock(l->lock);
  for (;;) {
    // The condition is tested under the lock, so a wake sent before the wait is not lost. Stop
    // comes before queued work, which is then left undone.
    l->wake.wait(lock, [l] { return l->stop || !l->queue.empty(); });
    if (l->stop) return;
    const u64 key = l->queue.front();
    l->queue.pop_front();
    auto it = l->slots.find(key);
    if (it == l->slots.end()) continue;
    it->second.state = HD_SLOT_LOADING;
    // Path and budget are copied because the lock is released for the slow decode, during which
    // requests and fetches go on.
    const std::string path = it->second.image_path;
    const u64 budget = l->budget;
    lock.unlock();
    std::string why;
    std::shared_ptr<DecodedImage> image = load_image(path, budget, &why);
    lock.lock();
    // Requests may have changed the map during the decode, so the slot is looked up afresh.
    it = l->slots.find(key);
    if (it == l->slots.end()) continue;
    decoded_slot& slot = it->second;
    if (!image) {
      // A broken file is found here, where it is read anyway: counted as
      // ignored and named once (a failed slot is never loaded again).
      slot.state = HD_SLOT_FAILED;
      const std::string line = hd_broken_note(&l->broken, key, why, path);
      if (!line.empty()) {
        // Printing happens outside the lock so that a slow stderr cannot hold up callers.
        lock.unlock();
        std::fprintf(stderr, "%s\n", line.c_str());
        lock.lock();
      }
      continue;
    }
    const u64 bytes = image ? static_cast<u64>(image->pixels.size()) : 0;
    // The budget may have shrunk since the decode began. Testing the image alone first keeps one
    // that can never fit from emptying the cache.
    if (image && bytes <= l->budget) {
      evict_for(l, bytes);
      // The slot may have been the victim only if ready; a loading one stays.
      it = l->slots.find(key);
      if (l->bytes_in_use + bytes <= l->budget) {
        it->second.image = std::move(image);
        it->second.bytes = bytes;
        stamp(l, &it->second);
        it->second.state = HD_SLOT_READY;
        l->bytes_in_use += bytes;
        continue;
      }
    }
    // A decoded image that does not fit ends here, and stays failed even if the budget grows
    // later.
    slot.state = HD_SLOT_FAILED;
  }
}

void hd_loader_thread_start(hd_loader_part* l) {
  try {
    l->thread = std::thread(hd_loader_thread, l);
  } catch (const std::system_error&) {
    throw std::runtime_error("thread constructor failed");
  }
}

void hd_loader_stop(hd_loader_part* l) {
  {
    std::lock_guard<std::mutex> guard(l->lock);
    // Set under the lock, so the thread cannot miss it between testing its condition and going to
    // sleep.
    l->stop = true;
  }
  l->wake.notify_all();
  // The join waits for a decode in progress, and must not hold the lock, which the thread needs to
  // finish. The thread is not joinable if no request ever started it.
  if (l->thread.joinable()) l->thread.join();
  std::lock_guard<std::mutex> guard(l->lock);
  l->queue.clear();
  l->slots.clear();
  l->bytes_in_use = 0;
}
