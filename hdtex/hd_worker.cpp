// The pack worker thread: its loop, dump job writing and replacement loads.
#include "hdtex/hd_worker.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "hdtex/hd_dump_file.h"
#include "hdtex/hd_image.h"

namespace {

// The worker yields to the emulation and render threads.
void lower_priority() {
  // Linux keeps a nice value per thread, so passing the thread id with PRIO_PROCESS affects this
  // thread and not the whole process.
  const id_t tid = static_cast<id_t>(syscall(SYS_gettid));
  // A nice value of -1 is a valid answer from getpriority, so only errno, cleared beforehand,
  // tells it from a failure.
  errno = 0;
  const int now = getpriority(PRIO_PROCESS, tid);
  if (errno == 0 && now < 19) setpriority(PRIO_PROCESS, tid, now + 1);
}

// Entered and left with the lock held, but the file is written without it so that other threads
// can go on queueing. Exceptions become an error text here, because one that left the thread body
// would end the process.
void write_job(config_yaml_worker* w, dump_job job, std::unique_lock<std::mutex>* held) {
  const Image* img = job.image.get();
  const u64 bytes = img != nullptr ? static_cast<u64>(img->width) * img->height * 4 : 0;
  held->unlock();
  std::string error;
  bool failed = false;
  try {
    if (img == nullptr ||
        hd_dump_file_write(job.path, img->rgba.data(), static_cast<i32>(img->width),
                           static_cast<i32>(img->height), &error, job.pack_root) != 1)
      failed = true;
    if (failed && error.empty()) error = "cannot write texture dump PNG";
  } catch (const std::bad_alloc&) {
    failed = true;
    error = "texture dump allocation failed";
  } catch (const std::exception& e) {
    failed = true;
    error = e.what();
  }
  // The job's pixels are released before its bytes come off queued_bytes, so the count does not
  // drop while the job still holds them.
  job.image.reset();
  held->lock();
  w->queued_bytes -= bytes;
  w->busy = 0;
  if (failed) w->error = error;
  w->wake.notify_all();
}

void load_request(config_yaml_worker* w, u64 entry, std::unique_lock<std::mutex>* held) {
  const auto slot = w->slots.find(entry);
  if (slot == w->slots.end()) return;
  slot->second.state = 1;
  // Path and budget are copied because the slot may be erased, and the iterator with it, once the
  // lock is released.
  const std::string path = slot->second.path;
  const u64 budget = w->budget;
  held->unlock();
  std::shared_ptr<const Image> image;
  std::string why;
  try {
    image = config_yaml_load_image(path, budget, &why);
  } catch (...) {
    image.reset();
    why = "texture image allocation failed";
  }
  held->lock();
  // Has to be worked out before the move below empties image. A slot that vanished during the
  // decode is not reported as broken.
  const bool broken = !image && w->slots.find(entry) != w->slots.end();
  config_yaml_cache_admit(w, entry, std::move(image));
  if (!broken) return;
  // Found broken where it is read anyway: counted as ignored and named once,
  // even when its failed slot is dropped and the entry asked for again.
  const std::string line = hd_broken_note(&w->broken, entry, why, path);
  if (line.empty()) return;
  held->unlock();
  std::fprintf(stderr, "%s\n", line.c_str());
  held->lock();
}

}  // namespace

std::shared_ptr<const Image> config_yaml_load_image(const std::string& path, u64 rgba_budget,
                                                   std::string* error) {
  texture_image decoded;
  std::string why;
  if (texture_image_file_decode(path.c_str(), rgba_budget, &decoded, &why) != 1) {
    if (error != nullptr) *error = why;
    return nullptr;
  }
  auto image = std::make_shared<Image>();
  image->width = decoded.width;
  image->height = decoded.height;
  image->rgba = std::move(decoded.pixels);
  return image;
}

// Slots that are loading (1) or failed (3) are passed over, so the caller's own loading slot
// survives. Erasing drops the cache's reference only; a shared_ptr held elsewhere keeps the pixels
// alive.
bool config_yaml_cache_evict_lru(config_yaml_worker* w) {
  auto oldest = w->slots.end();
  for (auto it = w->slots.begin(); it != w->slots.end(); ++it)
    if (it->second.state == 2 && (oldest == w->slots.end() ||
                                  it->second.last_use < oldest->second.last_use))
      oldest = it;
  if (oldest == w->slots.end()) return false;
  const Image* img = oldest->second.image.get();
  if (img != nullptr) w->used -= static_cast<u64>(img->width) * img->height * 4;
  ++w->evictions;
  w->slots.erase(oldest);
  return true;
}

void config_yaml_cache_admit(config_yaml_worker* w, u64 entry,
                             std::shared_ptr<const Image> image) {
  if (w->slots.find(entry) == w->slots.end()) return;
  if (!image) {
    w->slots.find(entry)->second.state = 3;
    return;
  }
  const u64 bytes = static_cast<u64>(image->width) * image->height * 4;
  // An exact fit is allowed: with a budget of 64 MiB and 60 MiB used, a 1024x1024 image (4 MiB)
  // evicts nothing, while a 2048x2048 one (16 MiB) evicts until at most 48 MiB is used.
  while (w->budget < w->used + bytes)
    if (!config_yaml_cache_evict_lru(w)) break;
  replacement_slot& slot = w->slots.find(entry)->second;  // never evicted: it is loading
  if (w->budget < w->used + bytes) {
    slot.state = 3;
    return;
  }
  w->used += bytes;
  slot.image = std::move(image);
  slot.state = 2;
  ++w->loads;
  // The clock only counts up, so a fresh image is the last candidate for eviction.
  slot.last_use = ++w->use_clock;
}

void config_yaml_worker_thread(config_yaml_worker* w) {
  lower_priority();
  std::unique_lock<std::mutex> held(w->lock);
  for (;;) {
    // The order of the tests sets the priorities: dumps come before the stop test, so the queue
    // drains before the thread ends, and loads come after it, so they are abandoned. Both kinds of
    // work release the lock, hence the restart from the top after each.
    if (!w->dump_queue.empty()) {
      dump_job job = std::move(w->dump_queue.front());
      w->dump_queue.pop_front();
      w->busy = 1;
      w->wake.notify_all();
      write_job(w, std::move(job), &held);
      continue;
    }
    if (w->stop) break;
    if (!w->load_requests.empty()) {
      const u64 entry = w->load_requests.front();
      w->load_requests.pop_front();
      load_request(w, entry, &held);
      continue;
    }
    // Needs no predicate: a spurious wake merely repeats the tests above.
    w->wake.wait(held);
  }
}

void config_yaml_worker_start(config_yaml_worker* w) {
  if (w->thread.joinable()) return;
  try {
    w->thread = std::thread(config_yaml_worker_thread, w);
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("thread constructor failed: ") + e.what());
  }
}

void config_yaml_worker_stop(config_yaml_worker* w) {
  {
    // The lock is confined to this block because the thread needs it to finish; joining while
    // holding it would deadlock.
    std::lock_guard<std::mutex> hold(w->lock);
    w->stop = 1;
    w->wake.notify_all();
  }
  if (w->thread.joinable()) w->thread.join();
}
