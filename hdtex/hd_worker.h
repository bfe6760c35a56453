// The worker thread of a config.yaml-kind pack: it writes the dump jobs the
// emitter queues (hdtex/hd_dump_file.h) and decodes the replacement images
// the cache asks for, dump jobs first. It starts with the first job and runs
// until the pack object goes, writing every dump still queued before it ends.
#pragma once

#include <memory>

#include "hdtex/hd_dump_state.h"

// Starts the thread unless it runs; the caller holds worker->lock. A thread
// that cannot be made throws std::runtime_error("thread constructor failed: ...").
void config_yaml_worker_start(config_yaml_worker* worker);
// The thread body.
void config_yaml_worker_thread(config_yaml_worker* worker);
// Sets stop, wakes every waiter and joins the thread (which first writes the
// queued dumps; queued loads are abandoned). Takes the lock itself.
void config_yaml_worker_stop(config_yaml_worker* worker);

// Enters a finished load into the slot of entry (dropped when the slot is
// gone): no image or one that does not fit the budget after evicting the
// least recently used loaded images leaves the slot failed. Caller holds the
// lock.
void config_yaml_cache_admit(config_yaml_worker* worker, u64 entry,
                             std::shared_ptr<const Image> image);
// Removes the least recently used slot in state 2 (counted as an eviction);
// false when there is none. Caller holds the lock.
bool config_yaml_cache_evict_lru(config_yaml_worker* worker);
// Reads, checks and decodes one replacement file (texture_image_file_decode)
// with rgba_budget as the limit of decoded bytes; null on any failure, with
// the reason in *error when given.
std::shared_ptr<const Image> config_yaml_load_image(const std::string& path, u64 rgba_budget,
                                                   std::string* error = nullptr);
