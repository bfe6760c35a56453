// The replacement image cache: requests, borrowing and the budget.
#include "hdtex/hd_replacement_cache.h"

#include <mutex>

#include "hdtex/hd_worker.h"
#include "hdtex/hd_yaml_pack.h"

int config_yaml_request_replacement(config_yaml_pack* pack, u64 entry) {
  // The checks run left to right, so entries[entry - 1] is read only once entry is known to lie
  // between 1 and the list size.
  if (pack == nullptr || entry == 0 || entry > pack->entries.size() ||
      pack->entries[entry - 1].ambiguous)
    return -1;
  config_yaml_worker& w = pack->worker;
  try {
    std::lock_guard<std::mutex> hold(w.lock);
    const auto found = w.slots.find(entry);
    if (found != w.slots.end()) {
      found->second.last_use = ++w.use_clock;
      // State 2 is loaded and 3 is failed; a lower state is still on its way and answers 0. A
      // known entry never queues a second load, so a failed one keeps answering -1 while its slot
      // exists.
      return found->second.state == 2 ? 1 : found->second.state == 3 ? -1 : 0;
    }
    if (w.budget == 0) return -1;
    if (w.load_requests.size() >= HD_CACHE_REQUEST_LIMIT) return 0;
    if (w.slots.size() >= HD_CACHE_SLOT_LIMIT) {
      auto oldest = w.slots.end();
      // Only settled slots (state 2 or 3) may make room. If all 512 are still waiting for the
      // worker, the request answers 0 and changes nothing.
      for (auto it = w.slots.begin(); it != w.slots.end(); ++it)
        if (it->second.state >= 2 &&
            (oldest == w.slots.end() || it->second.last_use < oldest->second.last_use))
          oldest = it;
      if (oldest == w.slots.end()) return 0;
      const Image* img = oldest->second.image.get();
      // The image's bytes leave the count with its slot: 256 x 128 gives back 131,072. A slot
      // without an image gives back nothing.
      if (img != nullptr) w.used -= static_cast<u64>(img->width) * img->height * 4;
      w.slots.erase(oldest);
    }
    config_yaml_worker_start(&w);
    replacement_slot slot;
    slot.entry = entry;
    slot.path = pack->entries[entry - 1].path;
    w.slots.emplace(entry, std::move(slot));
    w.load_requests.push_back(entry);
    // One condition variable serves the worker and the emitters: wake them
    // all so the worker is never the one left asleep.
    w.wake.notify_all();
    return 0;
  } catch (...) {
    return -1;
  }
}

int config_yaml_get_replacement(config_yaml_pack* pack, u64 entry, replacement_view* view) {
  if (view == nullptr) return -1;
  *view = replacement_view();
  if (pack == nullptr) return -1;
  config_yaml_worker& w = pack->worker;
  try {
    std::lock_guard<std::mutex> hold(w.lock);
    const auto found = w.slots.find(entry);
    if (found == w.slots.end()) return 0;
    replacement_slot& slot = found->second;
    if (slot.state == 3) return -1;
    if (slot.state != 2 || !slot.image) return 0;
    view->holder = slot.image;
    view->pixels = slot.image->rgba.data();
    view->width = slot.image->width;
    view->height = slot.image->height;
    view->stride = slot.image->width * 4;
    slot.last_use = ++w.use_clock;
    return 1;
  } catch (...) {
    *view = replacement_view();
    return -1;
  }
}

void config_yaml_release_replacement(replacement_view* view) {
  if (view != nullptr) *view = replacement_view();
}

void config_yaml_set_replacement_budget(config_yaml_pack* pack, u64 bytes) {
  if (pack == nullptr) return;
  std::lock_guard<std::mutex> hold(pack->worker.lock);
  pack->worker.budget = bytes;
  // Ends early when nothing more can be evicted, so used may stay above the budget. An evicted
  // image that a view still holds keeps its memory until that view is released.
  while (pack->worker.used > pack->worker.budget)
    if (!config_yaml_cache_evict_lru(&pack->worker)) break;
}
