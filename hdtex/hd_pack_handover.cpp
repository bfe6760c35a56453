// Pack object hand-over, release, statistics and option queries.
#include "hdtex/hd_pack_handover.h"

#include <mutex>
#include <utility>
#include <vector>

#include "hdtex/hd_dump_emit.h"
#include "hdtex/hd_yaml_pack.h"

source_ref hd_source_clone(hd_clone_memo* memo, const source_ref& source) {
  if (memo == nullptr || !source) return nullptr;
  // Looking up the old pointer first means regions and page snapshots that shared a Source share
  // its one clone afterwards, and its bytes are counted once.
  const auto found = memo->clones.find(source.get());
  if (found != memo->clones.end()) return found->second;
  auto c = std::make_shared<Source>(*source);
  // The copy still names the old pack as owner. hd_dump_stats skips pending Sources whose owner is
  // not the pack asked about, so this must be changed.
  c->owner = memo->target;
  if (memo->roots_differ && !c->palette_records.empty()) c->dirty = 1;
  memo->clones.emplace(source.get(), c);
  memo->fifo.push_back(c);
  // Each element of pixels counts as 2 bytes: 65,536 of them add 131,072 to the total.
  memo->bytes += static_cast<u64>(c->pixels.size()) * 2;
  memo->records += c->palette_records.size();
  return c;
}

bool hd_dump_carry_over(config_yaml_pack* next, config_yaml_pack* old) {
  if (next == nullptr || old == nullptr) return false;
  if (next == old) return true;
  try {
    // The cloning works on copies of the lists, so a failure at any later step leaves the old
    // pack's tracking as it was.
    std::vector<dump_region> regions = old->dump.regions;
    std::vector<page_snapshot> pages = old->dump.page_snapshots;
    hd_clone_memo memo;
    memo.target = next;
    memo.roots_differ = next->root != old->root;
    for (dump_region& r : regions) r.source = hd_source_clone(&memo, r.source);
    for (page_snapshot& p : pages) p.source = hd_source_clone(&memo, p.source);
    // The budget is checked before the finalising below, the first step that acts on next, so
    // clones that are too large leave its pending dumps alone.
    if (next->options.max_hash_cache_vram_bytes < memo.bytes) return false;
    // The assignments below replace next's pending queue, so its own dumps must be finalised first
    // or they would be lost.
    if (hd_dump_finalize(next, nullptr, 0) != 1) return false;
    hd_dump_state& d = next->dump;
    d.regions = std::move(regions);
    d.page_snapshots = std::move(pages);
    // The queue follows first use: Sources of regions come first, then those met only in page
    // snapshots. The byte and record totals below describe exactly these clones.
    d.pending = std::move(memo.fifo);
    d.held_bytes = memo.bytes;
    d.palette_records = memo.records;
    if (next->root == old->root) d.history = old->dump.history;
    // Copy rewrites and cached lookups belong to the tracking next had before, so they are
    // dropped, and the new generation number lets callers notice the change.
    d.copy_rewrites.clear();
    d.copy_pending = 0;
    d.hash_cache.clear();
    d.lookup_memo.clear();
    ++d.vram_generation;
    return true;
  } catch (...) {
    return false;
  }
}

void config_yaml_pack_free(config_yaml_pack* pack) {
  if (pack == nullptr) return;
  // This needs the pack alive, so it comes before the destroy. Its result is not used: the object
  // is freed even when finalising fails.
  hd_dump_finalize(pack, nullptr, 0);
  config_yaml_pack_destroy(pack);
}

void hd_dump_stats(config_yaml_pack* pack, config_yaml_stats* s) {
  if (s == nullptr) return;
  *s = config_yaml_stats();
  if (pack == nullptr) return;
  s->root = pack->root;
  // The order of parts matters: the message joins them in this order, and open_lines picks the
  // engine error as index 1 and the worker error as index 3.
  std::vector<std::string> parts{pack->warnings, pack->dump.engine_error};
  u64 broken = 0;
  {
    // Worker fields are copied under the lock, and the message is joined only after it is
    // released.
    std::lock_guard<std::mutex> hold(pack->worker.lock);
    parts.push_back(pack->worker.broken.kept);
    parts.push_back(pack->worker.error);
    s->decoded_images = pack->worker.loads;
    s->decode_evictions = pack->worker.evictions;
    s->decoded_bytes = pack->worker.used;
    broken = pack->worker.broken.count;
  }
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!s->message.empty()) s->message += "; ";
    s->message += p;
  }
  // Broken images were named on their own lines when found.
  s->open_lines = pack->warning_lines;
  for (const std::string* e : {&parts[1], &parts[3]})
    if (!e->empty()) s->open_lines.push_back(*e);
  s->unshown_warnings = pack->warning_count - pack->warning_lines.size();
  // A replacement its first decode found broken is ignored from then on.
  s->replacements = pack->entries.size() - broken;
  s->ambiguous = pack->ambiguous_count;
  s->ignored = pack->warning_count + broken;
  s->dumped_textures = pack->dump.dumps_queued;
  for (const source_ref& src : pack->dump.pending) {
    // With three pending Sources, one of them clean and one owned by another pack, only the third
    // is counted, along with its palette records.
    if (src->owner != pack || !src->dirty) continue;
    ++s->pending_dump_sources;
    s->pending_palette_records += src->palette_records.size();
  }
  s->held_bytes = pack->dump.held_bytes;
}

bool config_yaml_linear_filter(const config_yaml_pack* pack) {
  return pack != nullptr && pack->options.replacement_scale_linear_filter != 0;
}

void hd_dump_options_get(const config_yaml_pack* pack, hd_dump_options* out) {
  if (out == nullptr) return;
  *out = hd_dump_options();
  if (pack == nullptr) return;
  const config_yaml_options& o = pack->options;
  out->max_vram_write_splits = o.max_vram_write_splits;
  out->max_vram_write_coalesce_width = o.max_vram_write_coalesce_width;
  out->max_vram_write_coalesce_height = o.max_vram_write_coalesce_height;
  out->dump_texture_width_threshold = o.dump_texture_width_threshold;
  out->dump_texture_height_threshold = o.dump_texture_height_threshold;
  out->dump_vram_write_width_threshold = o.dump_vram_write_width_threshold;
  out->dump_vram_write_height_threshold = o.dump_vram_write_height_threshold;
  out->dump_texture_pages = o.dump_texture_pages;
  out->dump_full_texture_pages = o.dump_full_texture_pages;
  out->dump_texture_force_alpha_channel = o.dump_texture_force_alpha_channel;
  out->dump_vram_write_force_alpha_channel = o.dump_vram_write_force_alpha_channel;
  out->dump_c16_textures = o.dump_c16_textures;
  out->reduce_palette_range = o.reduce_palette_range;
  out->convert_copies_to_writes = o.convert_copies_to_writes;
  out->replacement_scale_linear_filter = o.replacement_scale_linear_filter;
}

u64 hd_dump_vram_generation(const config_yaml_pack* pack) {
  return pack != nullptr ? pack->dump.vram_generation : 0;
}
