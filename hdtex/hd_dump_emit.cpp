// Dump emission: pictures and names of palette records, the queue hand-over
// with back-pressure, checkpoints, finalisation and the history.
#include "hdtex/hd_dump_emit.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "hdtex/hd_hash.h"
#include "hdtex/hd_names.h"
#include "hdtex/hd_worker.h"
#include "hdtex/hd_yaml_pack.h"

namespace {

// Scales 5 bits to 8 with rounding: 0 stays 0, 1 becomes 270 / 31 = 8 and 31 becomes exactly 255.
u8 channel(u16 c, int shift) { return static_cast<u8>((((c >> shift) & 31) * 255 + 15) / 31); }

void copy_text(char* text, std::size_t capacity, const std::string& s) {
  hd_message_copy(text, capacity, s.c_str());
}

// Hands one picture to the worker: false when the worker has failed.
bool queue_job(config_yaml_pack* pack, const std::string& name,
               std::shared_ptr<const Image> image) {
  config_yaml_worker& w = pack->worker;
  const u64 bytes = static_cast<u64>(image->width) * image->height * 4;
  std::unique_lock<std::mutex> held(w.lock);
  config_yaml_worker_start(&w);
  for (;;) {
    // Tested on every pass, so a thread waiting for room gives up when the worker reports an error
    // instead of waiting for space that may not come.
    if (!w.error.empty()) {
      pack->dump.engine_error = w.error;
      return false;
    }
    // A picture larger than the whole byte limit is still admitted once nothing is queued; without
    // the second test it would wait here forever.
    if (w.dump_queue.size() < HD_DUMP_QUEUE_JOBS &&
        (w.queued_bytes + bytes <= HD_DUMP_QUEUE_BYTES || w.queued_bytes == 0))
      break;
    w.wake.wait(held);
  }
  // The name is recorded when the job is queued, not when the file is written, so a second record
  // with the same name is skipped while the first is still waiting.
  hd_dump_history_add(pack->dump.history.get(), name);
  w.dump_queue.push_back(dump_job{pack->dumps_dir + "/" + name + ".png", pack->root, std::move(image)});
  w.queued_bytes += bytes;
  ++pack->dump.dumps_queued;
  w.wake.notify_all();
  return true;
}

}  // namespace

// The set answers lookups and the deque gives the age; both must hold the same names. A repeated
// name returns early and keeps its old place, so reuse does not make it younger.
void hd_dump_history_add(DumpHistory* history, const std::string& name) {
  if (history->names.count(name) != 0) return;
  if (history->order.size() >= HD_DUMP_HISTORY_LIMIT) {
    history->names.erase(history->order.front());
    history->order.pop_front();
  }
  history->names.insert(name);
  history->order.push_back(name);
}

bool hd_dump_record_image(const config_yaml_pack* pack, const Source& s, const palette_record& r,
                          std::string* name_out, Image* image) {
  const config_yaml_options& o = pack->options;
  i32 bx = r.x, by = r.y, bw = r.w, bh = r.h;
  if (o.dump_full_texture_pages && s.kind == 1) {
    bx = 0;
    by = 0;
    bw = static_cast<i32>(s.w);
    bh = static_cast<i32>(s.h);
  }
  // The box is still in VRAM words here and must lie wholly inside the Source, because word_at
  // does no bounds check of its own.
  if (r.depth > 2 || bx < 0 || by < 0 || bw <= 0 || bh <= 0 ||
      static_cast<u32>(bx + bw) > s.w || static_cast<u32>(by + bh) > s.h)
    return false;
  // Texels per word are 1 << shift: 4 at depth 0, 2 at depth 1, 1 at depth 2. A box 16 words wide
  // is therefore 64 texels wide at depth 0, and the thresholds below compare texels, not words.
  const int shift = r.depth == 0 ? 2 : r.depth == 1 ? 1 : 0;
  const int per_word = 1 << shift;
  if (r.depth == 2 && !o.dump_c16_textures) return false;
  if ((bw << shift) < o.dump_texture_width_threshold || bh < o.dump_texture_height_threshold)
    return false;
  const u8 st = o.dump_texture_force_alpha_channel ? 0 : r.semi_transparent;
  auto word_at = [&](i32 col, i32 row) {
    return s.pixels[static_cast<std::size_t>(by + row) * s.w + static_cast<std::size_t>(bx + col)];
  };

  hd_texture_name n;
  // An upload is named by the hash of its whole snapshot, whatever box was drawn, and the box only
  // enters through x, y, width and height. A page is named by the hash of the box's words alone,
  // packed row by row.
  if (s.kind == 0) {
    n.texture_hash = s.hash;
  } else {
    std::vector<u16> words(static_cast<std::size_t>(bw) * bh);
    for (i32 row = 0; row < bh; ++row)
      for (i32 col = 0; col < bw; ++col)
        words[static_cast<std::size_t>(row) * bw + col] = word_at(col, row);
    n.texture_hash = hd_xxh3_u16(words.data(), words.size());
  }
  n.source_width = static_cast<u16>(s.w);
  n.source_height = static_cast<u16>(s.h);
  n.x = static_cast<u16>(bx << shift);
  n.y = static_cast<u16>(by);
  n.width = static_cast<u16>(bw << shift);
  n.height = static_cast<u16>(bh);
  n.kind = s.kind;
  n.mode = r.depth;
  n.semi_transparent = st;
  const int bits = r.depth == 0 ? 4 : 8;
  const u32 mask = r.depth == 0 ? 15 : 255;
  if (r.depth == 2) {
    n.palette_hash = r.palette_hash;
  } else if (!o.reduce_palette_range) {
    n.palette_min = 0;
    n.palette_max = static_cast<u8>(mask);
    n.palette_hash = r.palette_hash;
  } else {
    // Finds the smallest and largest palette index that the box really uses. Starting from lo =
    // mask and hi = 0 lets the first texel set both.
    u32 lo = mask, hi = 0;
    for (i32 row = 0; row < bh; ++row)
      for (i32 t = 0; t < (bw << shift); ++t) {
        const u32 index = (word_at(t >> shift, row) >> ((t % per_word) * bits)) & mask;
        lo = std::min(lo, index);
        hi = std::max(hi, index);
      }
    // Indexes past the recorded colours are pulled back to the last one, so with entry_count 8 an
    // index of 12 counts as 7. An entry_count of 0 gives last = 0 rather than wrapping around.
    const u32 last = r.entry_count == 0 ? 0 : r.entry_count - 1u;
    lo = std::min(lo, last);
    hi = std::min(hi, last);
    n.palette_min = static_cast<u8>(lo);
    n.palette_max = static_cast<u8>(hi);
    n.palette_hash = hd_xxh3_u16(r.palette, hi - lo + 1);
  }
  char buffer[HD_NAME_CAPACITY];
  if (!texture_dump_name(&n, buffer, sizeof buffer)) return false;
  *name_out = buffer;
  // A null image asks for the name only, which lets hd_dump_emit test the history before paying
  // for the pixels.
  if (image == nullptr) return true;

  const u32 width = static_cast<u32>(bw) << shift, height = static_cast<u32>(bh);
  image->width = width;
  image->height = height;
  image->rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
  u8* out = image->rgba.data();
  for (u32 row = 0; row < height; ++row)
    for (u32 t = 0; t < width; ++t, out += 4) {
      // The leftmost texel sits in the lowest bits: at depth 0, texel 5 comes from word 5 >> 2 =
      // 1, shifted by (5 % 4) * 4 = 4 bits.
      const u16 word = word_at(static_cast<i32>(t >> shift), static_cast<i32>(row));
      const u16 c =
          r.depth == 2 ? word : r.palette[(word >> ((t % per_word) * bits)) & mask];
      out[0] = channel(c, 0);
      out[1] = channel(c, 5);
      out[2] = channel(c, 10);
      // Colour 0 is fully transparent. Bit 15 gives the partial alpha 143 only when the record was
      // blended; the other colours are opaque, and the force option makes every texel 255.
      out[3] = o.dump_texture_force_alpha_channel ? 255
               : c == 0                           ? 0
               : ((c & 0x8000) != 0 && st == 1)   ? 143
                                                  : 255;
    }
  return true;
}

bool hd_dump_emit(config_yaml_pack* pack, const source_ref& source, bool keep_records) {
  if (pack == nullptr || !source) return false;
  Source& s = *source;
  // Another pack's Source counts as done, so callers that release Sources after a successful
  // emission are not held up by it.
  if (s.owner != pack) return true;
  bool ok = true;
  for (const palette_record& r : s.palette_records) {
    std::string name;
    if (!hd_dump_record_image(pack, s, r, &name, nullptr)) continue;
    if (pack->dump.history->names.count(name) != 0) continue;
    auto image = std::make_shared<Image>();
    hd_dump_record_image(pack, s, r, &name, image.get());
    // A failed hand-over does not end the loop, but it does keep the records and the dirty flag. A
    // later call tries again and skips the names that already reached the history.
    if (!queue_job(pack, name, std::move(image))) ok = false;
  }
  if (!ok) return false;
  s.dirty = 0;
  if (!keep_records) {
    // The subtraction is capped at the counter's value, since an unsigned count would otherwise
    // wrap below zero.
    pack->dump.palette_records -= std::min<u64>(pack->dump.palette_records,
                                                s.palette_records.size());
    s.palette_records.clear();
  }
  return true;
}

int hd_dump_checkpoint(config_yaml_pack* pack, char* text, std::size_t capacity) {
  if (pack == nullptr) return -1;
  hd_dump_state& d = pack->dump;
  if (d.pending.empty()) return 1;
  try {
    bool all = true;
    const std::vector<source_ref> pending(d.pending.begin(), d.pending.end());
    for (const source_ref& s : pending)
      if (s->dirty && !hd_dump_emit(pack, s, true)) all = false;
    // Success here means that the pictures were queued or needed no dump; the worker may still be
    // writing them. Only hd_dump_finalize waits for the files.
    if (all) return 1;
    copy_text(text, capacity, d.engine_error);
    return -1;
  } catch (const std::bad_alloc&) {
    copy_text(text, capacity, "texture dump checkpoint allocation failed");
  } catch (const std::exception& e) {
    copy_text(text, capacity, e.what());
  }
  return -1;
}

int hd_dump_finalize(config_yaml_pack* pack, char* text, std::size_t capacity) {
  if (pack == nullptr) return -1;
  hd_dump_state& d = pack->dump;
  bool all = true;
  try {
    const std::vector<source_ref> pending(d.pending.begin(), d.pending.end());
    for (const source_ref& s : pending)
      if (!hd_dump_emit(pack, s, false)) all = false;
  } catch (const std::bad_alloc&) {
    copy_text(text, capacity, "texture dump finalization allocation failed");
    return -1;
  } catch (const std::exception& e) {
    copy_text(text, capacity, e.what());
    return -1;
  }
  config_yaml_worker& w = pack->worker;
  std::unique_lock<std::mutex> held(w.lock);
  // Both conditions are needed: an empty queue alone does not cover the job being written at that
  // moment. The wait releases the lock, so the worker can go on.
  w.wake.wait(held, [&] { return w.dump_queue.empty() && !w.busy; });
  // The worker's own error is reported ahead of the hand-over error, and it fails the call even
  // when every Source was emitted.
  if (!w.error.empty()) {
    copy_text(text, capacity, w.error);
    return -1;
  }
  if (!all) {
    copy_text(text, capacity, d.engine_error);
    return -1;
  }
  return 1;
}

void hd_dump_history_reset(config_yaml_pack* pack) {
  if (pack == nullptr) return;
  // Runs before the history is replaced, so names queued by this last emission go into the old
  // history and can be dumped again afterwards. Its result is ignored: the reset goes ahead after
  // a failure too.
  hd_dump_finalize(pack, nullptr, 0);
  pack->dump.history = std::make_shared<DumpHistory>();
  pack->dump.engine_error.clear();
  // The worker's error text is shared with its thread, hence the lock. Until it is cleared,
  // queue_job refuses every new picture.
  std::lock_guard<std::mutex> hold(pack->worker.lock);
  pack->worker.error.clear();
}
