// Dump tracking: regions, snapshots, copies and the pending FIFO.
#include "hdtex/hd_dump_track.h"

#include <algorithm>
#include <exception>
#include <new>
#include <utility>
#include <vector>

#include "hdtex/hd_dump_emit.h"
#include "hdtex/hd_hash.h"
#include "hdtex/hd_yaml_pack.h"

namespace {

// 1024 words a row times 512 rows; shorter images are refused because the snapshots index with
// that stride.
constexpr std::size_t VRAM_WORDS = 0x80000;

hd_vram_rect rect_of(const dump_region& r) { return {r.x, r.y, r.w, r.h}; }
hd_vram_rect rect_of(const Source& s) { return {s.x, s.y, s.w, s.h}; }

// Right and bottom edges are exclusive and shared edges count as covered, so a rectangle covers
// itself.
bool covers(const hd_vram_rect& outer, const hd_vram_rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// The CLUT row a palette of the given depth reads.
hd_vram_rect clut_row(u16 clut_x, u16 clut_y, u32 entries) { return {clut_x, clut_y, entries, 1}; }

// A remembered lookup depends on the texture page and, below depth 2, on the palette row, so a
// write to either one drops it.
bool memo_meets(const lookup_memo_entry& m, const hd_vram_rect& piece) {
  const hd_draw_request& q = m.request;
  if (hd_rect_meets({q.page_x, q.page_y, hd_page_width(q.depth), 256}, piece)) return true;
  if (q.depth > 1 || q.clut_x >= 1024) return false;
  // The row is cut at the right edge of VRAM: at depth 1 with clut_x 1008, only 16 of the 256
  // entries are tested.
  const u32 entries = std::min<u32>(1024u - q.clut_x, q.depth == 0 ? 16 : 256);
  return hd_rect_meets(clut_row(q.clut_x, q.clut_y, entries), piece);
}

// A page snapshot also goes stale when a palette it was drawn with is overwritten, even if the
// page's own words are unchanged.
bool snapshot_meets(const page_snapshot& p, const hd_vram_rect& piece) {
  if (hd_rect_meets(rect_of(*p.source), piece)) return true;
  for (const palette_record& r : p.source->palette_records)
    if (r.depth <= 1 && hd_rect_meets(clut_row(r.clut_x, r.clut_y, r.entry_count), piece))
      return true;
  return false;
}

// Rebuilds the region list around one written rectangle: untouched regions move over in their
// order, touched ones are replaced by what is left of them. Snapshots, hashes and lookups that
// read the written words are then dropped.
void write_piece(config_yaml_pack* pack, const hd_vram_rect& p) {
  hd_dump_state& d = pack->dump;
  std::vector<dump_region> out;
  out.reserve(std::min<std::size_t>(d.regions.size() + 4, HD_DUMP_REGION_LIMIT));
  const u32 max_splits = pack->options.max_vram_write_splits;
  for (dump_region& r : d.regions) {
    const hd_vram_rect rr = rect_of(r);
    if (!hd_rect_meets(rr, p)) {
      if (out.size() < HD_DUMP_REGION_LIMIT) out.push_back(std::move(r));
      continue;
    }
    // A region is given up when it is wholly overwritten, has been cut too often, or when its up
    // to four parts might not fit under the limit. Its Source stays pending, and the flush after
    // the write emits it if nothing else holds it.
    if (r.split_depth >= max_splits || covers(p, rr) || out.size() > HD_DUMP_REGION_LIMIT - 4)
      continue;
    const u32 ox0 = std::max(rr.x, p.x), ox1 = std::min(rr.x + rr.w, p.x + p.w);
    const u32 oy0 = std::max(rr.y, p.y), oy1 = std::min(rr.y + rr.h, p.y + p.h);
    // Strips above and below take the full width, and left and right only the rows between them,
    // so the parts never overlap. Cutting {16, 16, 16, 16} out of {0, 0, 64, 64} leaves {0, 0, 64,
    // 16}, {0, 32, 64, 32}, {0, 16, 16, 16} and {32, 16, 32, 16}.
    const hd_vram_rect parts[4] = {
        {rr.x, rr.y, rr.w, oy0 - rr.y},
        {rr.x, oy1, rr.w, rr.y + rr.h - oy1},
        {rr.x, oy0, ox0 - rr.x, oy1 - oy0},
        {ox1, oy0, rr.x + rr.w - ox1, oy1 - oy0},
    };
    for (const hd_vram_rect& part : parts)
      if (part.w != 0 && part.h != 0)
        out.push_back(dump_region{r.source, part.x, part.y, part.w, part.h, r.split_depth + 1});
  }
  d.regions = std::move(out);
  d.page_snapshots.erase(std::remove_if(d.page_snapshots.begin(), d.page_snapshots.end(),
                                        [&](const page_snapshot& s) { return snapshot_meets(s, p); }),
                         d.page_snapshots.end());
  d.hash_cache.erase(
      std::remove_if(d.hash_cache.begin(), d.hash_cache.end(),
                     [&](const hash_cache_entry& e) {
                       return hd_rect_meets({static_cast<u32>(e.x), static_cast<u32>(e.y),
                                             static_cast<u32>(e.w), static_cast<u32>(e.h)},
                                            p);
                     }),
      d.hash_cache.end());
  d.lookup_memo.erase(std::remove_if(d.lookup_memo.begin(), d.lookup_memo.end(),
                                     [&](const lookup_memo_entry& m) { return memo_meets(m, p); }),
                      d.lookup_memo.end());
}

// Appends a fresh region for a new snapshot of rect.
int track_snapshot(config_yaml_pack* pack, const hd_vram_rect& rect, const u16* vram) {
  source_ref s = hd_upload_snapshot(pack, rect, vram, 0);
  if (!s) return 0;
  // The region is added only after the snapshot exists, because making room for the snapshot may
  // itself remove regions from this list.
  pack->dump.regions.push_back(dump_region{std::move(s), rect.x, rect.y, rect.w, rect.h, 0});
  pack->dump.lookup_memo.clear();
  return 1;
}

// Emission from tracking: a failure to hand a dump over (no worker thread)
// is a failed emission here, with its text kept as the engine error.
bool emit(config_yaml_pack* pack, const source_ref& s) {
  try {
    return hd_dump_emit(pack, s, false);
  } catch (const std::exception& e) {
    // An earlier error text is kept, so the first cause is not hidden by what follows from it.
    if (pack->dump.engine_error.empty()) pack->dump.engine_error = e.what();
    return false;
  }
}

// Removes every region and page snapshot of a Source that is about to leave the pending list, so
// that no draw is matched to it afterwards.
void drop_holders(hd_dump_state& d, const Source* s) {
  d.regions.erase(std::remove_if(d.regions.begin(), d.regions.end(),
                                 [&](const dump_region& r) { return r.source.get() == s; }),
                  d.regions.end());
  d.page_snapshots.erase(
      std::remove_if(d.page_snapshots.begin(), d.page_snapshots.end(),
                     [&](const page_snapshot& p) { return p.source.get() == s; }),
      d.page_snapshots.end());
}

}  // namespace

// A page is 256 texels wide, so its width in VRAM words is 256 / 4, 256 / 2 or 256 / 1.
u32 hd_page_width(u8 depth) { return depth == 0 ? 64 : depth == 1 ? 128 : 256; }

// Rectangles that merely share an edge do not meet, and an empty one meets nothing.
bool hd_rect_meets(const hd_vram_rect& a, const hd_vram_rect& b) {
  if (a.w == 0 || a.h == 0 || b.w == 0 || b.h == 0) return false;
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Splits a write that runs over the right or bottom edge into up to four pieces that wrap to the
// other side. With x = 1000 and w = 48, w1 is 24, giving one piece at x 1000 and one at x 0, each
// 24 wide. A size beyond VRAM returns false with a count of 0.
bool hd_vram_write_pieces(u32 x, u32 y, u32 w, u32 h, hd_vram_rect out[4], int* count) {
  *count = 0;
  if (w > 1024 || h > 512) return false;
  x &= 0x3FF;
  y &= 0x1FF;
  const u32 w1 = std::min(1024 - x, w), h1 = std::min(512 - y, h);
  const hd_vram_rect all[4] = {
      {x, y, w1, h1}, {0, y, w - w1, h1}, {x, 0, w1, h - h1}, {0, 0, w - w1, h - h1}};
  for (const hd_vram_rect& r : all)
    if (r.w != 0 && r.h != 0) out[(*count)++] = r;
  return true;
}

void hd_dump_note_write(config_yaml_pack* pack, u32 x, u32 y, u32 w, u32 h) {
  if (pack == nullptr || w == 0 || h == 0) return;
  hd_vram_rect pieces[4];
  int n = 0;
  if (!hd_vram_write_pieces(x, y, w, h, pieces, &n)) {
    // A write larger than VRAM cannot be split into pieces, so all tracking is dropped instead.
    hd_dump_reset(pack);
    return;
  }
  hd_dump_state& d = pack->dump;
  ++d.vram_generation;
  try {
    // write_piece moves regions out of the list as it goes, so an allocation failure midway can
    // leave entries with a null source. The handler has to clear the list before
    // hd_dump_flush_pending follows those pointers.
    for (int i = 0; i < n; ++i) write_piece(pack, pieces[i]);
  } catch (const std::bad_alloc&) {
    // Tracking starts again from nothing; what is pending can still be dumped.
    d.regions.clear();
    d.page_snapshots.clear();
    d.hash_cache.clear();
    d.lookup_memo.clear();
  }
  hd_dump_flush_pending(pack);
}

int hd_dump_note_upload(config_yaml_pack* pack, u32 x, u32 y, u32 w, u32 h, const u16* vram,
                        std::size_t vram_len) {
  if (pack == nullptr) return 0;
  // The old contents are invalidated before anything is checked or copied, so even an upload that
  // cannot be snapshotted leaves no stale region. The image passed in must already hold the
  // uploaded words, as the snapshot reads them at once.
  hd_dump_note_write(pack, x, y, w, h);
  if (vram == nullptr || vram_len < VRAM_WORDS || x + w > 1024 || y + h > 512 || w == 0 ||
      h == 0)
    return 0;
  hd_dump_state& d = pack->dump;
  const hd_vram_rect up{x, y, w, h};
  try {
    if (!d.regions.empty()) {
      const dump_region& last = d.regions.back();
      // A counted reference of its own: the pop_back below destroys the region that `last` refers
      // to, while the Source's rectangle is still needed for the joined box.
      const source_ref s = last.source;
      const config_yaml_options& o = pack->options;
      // Joins an upload that continues the newest region to the right or downwards, so a picture
      // sent in strips becomes one Source. The region must be uncut and never drawn from. A strip
      // {16, 0, 16, 64} after {0, 0, 16, 64} gives {0, 0, 32, 64}. The limits apply to the new
      // strip, not to the joined size.
      const bool joins =
          last.split_depth == 0 && !s->used &&
          ((y == s->y && h == s->h && w <= o.max_vram_write_coalesce_width && x == s->x + s->w) ||
           (x == s->x && w == s->w && h <= o.max_vram_write_coalesce_height && y == s->y + s->h));
      if (joins) {
        d.regions.pop_back();
        hd_dump_flush_pending(pack);  // s was never drawn from: nothing to dump
        hd_vram_rect box = up;
        if (s->w != 0 && s->h != 0) {
          box.x = std::min(s->x, x);
          box.y = std::min(s->y, y);
          box.w = std::max(s->x + s->w, x + w) - box.x;
          box.h = std::max(s->y + s->h, y + h) - box.y;
        }
        return track_snapshot(pack, box, vram);
      }
    }
    return track_snapshot(pack, up, vram);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

source_ref hd_upload_snapshot(config_yaml_pack* pack, const hd_vram_rect& rect, const u16* vram,
                              u8 kind) {
  if (pack == nullptr || vram == nullptr || rect.w == 0 || rect.h == 0 ||
      rect.x + rect.w > 1024 || rect.y + rect.h > 512)
    return nullptr;
  hd_dump_state& d = pack->dump;
  const u64 bytes = static_cast<u64>(rect.w) * rect.h * 2;
  const u64 budget = pack->options.max_hash_cache_vram_bytes;
  // A snapshot above the whole budget could never fit; without this test the loop would evict
  // every pending Source for nothing.
  if (bytes > budget) {
    d.engine_error = "upload snapshot exceeds bounded authoring budget";
    return nullptr;
  }
  for (;;) {
    // Each pass either finds room or evicts the oldest pending Source, so the loop ends.
    // held_bytes must equal the bytes of all pending Sources for this sum to hold.
    if (budget >= d.held_bytes + bytes && d.regions.size() < HD_DUMP_REGION_LIMIT &&
        d.pending.size() < HD_DUMP_PENDING_LIMIT) {
      auto s = std::make_shared<Source>();
      s->x = rect.x;
      s->y = rect.y;
      s->w = rect.w;
      s->h = rect.h;
      s->kind = kind;
      s->owner = pack;
      s->pixels.resize(static_cast<std::size_t>(rect.w) * rect.h);
      for (u32 row = 0; row < rect.h; ++row)
        std::copy_n(vram + static_cast<std::size_t>(rect.y + row) * 1024 + rect.x, rect.w,
                    s->pixels.begin() + static_cast<std::ptrdiff_t>(row) * rect.w);
      s->hash = hd_xxh3_u16(s->pixels.data(), s->pixels.size());
      d.pending.push_back(s);
      d.held_bytes += bytes;
      return s;
    }
    if (d.pending.empty()) return nullptr;
    // Copied, not referenced, so the Source outlives its removal from the queue.
    const source_ref oldest = d.pending.front();
    // Emission comes before removal: if it fails, the oldest Source stays pending with its
    // records, and the new snapshot is refused.
    if (!emit(pack, oldest)) return nullptr;
    drop_holders(d, oldest.get());
    d.held_bytes -= static_cast<u64>(oldest->pixels.size()) * 2;
    d.pending.pop_front();
    d.lookup_memo.clear();
  }
}

void hd_dump_flush_pending(config_yaml_pack* pack) {
  if (pack == nullptr) return;
  hd_dump_state& d = pack->dump;
  // A new stamp for each run makes marks from earlier runs count as unheld without a pass to clear
  // them, and spares a search of all regions for each pending Source.
  const u64 stamp = ++d.flush_stamp;
  for (const dump_region& r : d.regions) r.source->held_mark = stamp;
  for (const page_snapshot& p : d.page_snapshots) p.source->held_mark = stamp;
  for (std::size_t i = 0; i < d.pending.size();) {
    const source_ref s = d.pending[i];
    if (s->held_mark == stamp) {
      ++i;
      continue;
    }
    // Stops at the first failure. This Source and those after it stay pending, and the next flush
    // tries them again.
    if (!emit(pack, s)) {
      if (d.engine_error.empty()) d.engine_error = "texture dump could not be finalized";
      return;
    }
    d.held_bytes -= static_cast<u64>(s->pixels.size()) * 2;
    // The index is not advanced after an erase, because the next Source has moved into this place.
    d.pending.erase(d.pending.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

int hd_dump_note_copy(config_yaml_pack* pack, u32 src_x, u32 src_y, u32 dst_x, u32 dst_y, u32 w,
                      u32 h, const u16* vram, std::size_t vram_len) {
  if (pack == nullptr || vram == nullptr || vram_len < VRAM_WORDS) return 0;
  hd_dump_state& d = pack->dump;
  // A copy that was announced but never committed is forgotten when the next one is announced.
  d.copy_rewrites.clear();
  d.copy_pending = 0;
  if (w == 0 || h == 0 || src_x + w > 1024 || src_y + h > 512 || dst_x + w > 1024 ||
      dst_y + h > 512) {
    // A copy that is empty or crosses an edge is treated as a plain write to the destination,
    // which handles wrapping. copy_pending stays 0, so a following hd_dump_commit does nothing.
    hd_dump_note_write(pack, dst_x, dst_y, w, h);
    return 0;
  }
  const hd_vram_rect dst{dst_x, dst_y, w, h};
  try {
    if (pack->options.convert_copies_to_writes) {
      for (const dump_region& r : d.regions) {
        if (!hd_rect_meets(rect_of(r), dst)) continue;
        // Emits what was drawn so far from each region the copy touches, while its palette records
        // still belong to the old words.
        if (!emit(pack, r.source)) return 0;
        // Only a region that contains the whole destination is kept for a new snapshot. It is
        // taken off the list before the write is noted, so it is not cut, and hd_dump_commit puts
        // it back with the same split depth. Regions only partly hit are cut as by any write.
        if (covers(rect_of(r), dst))
          d.copy_rewrites.push_back(copy_rewrite{r.source->x, r.source->y, r.source->w,
                                                 r.source->h, r.x, r.y, r.w, r.h, r.split_depth});
      }
      d.regions.erase(std::remove_if(d.regions.begin(), d.regions.end(),
                                     [&](const dump_region& r) { return covers(rect_of(r), dst); }),
                      d.regions.end());
    }
    hd_dump_note_write(pack, dst_x, dst_y, w, h);
    d.copy_x = dst_x;
    d.copy_y = dst_y;
    d.copy_w = w;
    d.copy_h = h;
    d.copy_pending = 1;
    return 1;
  } catch (const std::bad_alloc&) {
    d.copy_rewrites.clear();
    return 0;
  }
}

int hd_dump_commit(config_yaml_pack* pack, const u16* vram, std::size_t vram_len) {
  if (pack == nullptr || vram == nullptr || vram_len < VRAM_WORDS) return 0;
  hd_dump_state& d = pack->dump;
  if (!d.copy_pending) return 0;
  // Cleared first, so one announced copy is committed at most once, even if a snapshot below
  // fails.
  d.copy_pending = 0;
  try {
    std::vector<copy_rewrite> rewrites = std::move(d.copy_rewrites);
    d.copy_rewrites.clear();
    for (const copy_rewrite& c : rewrites) {
      // Reads the Source's full rectangle from the image, which must by now contain the result of
      // the copy, while the region gets back its own, possibly smaller, rectangle.
      source_ref s =
          hd_upload_snapshot(pack, {c.source_x, c.source_y, c.source_w, c.source_h}, vram, 0);
      if (!s) return 0;
      d.regions.push_back(
          dump_region{std::move(s), c.region_x, c.region_y, c.region_w, c.region_h, c.split_depth});
    }
  } catch (const std::bad_alloc&) {
    return 0;
  }
  d.lookup_memo.clear();
  ++d.vram_generation;
  return 1;
}

void hd_dump_reset(config_yaml_pack* pack) {
  if (pack == nullptr) return;
  // Runs while the pending Sources and their records still exist, since it works from them.
  const bool finalized = hd_dump_finalize(pack, nullptr, 0) == 1;
  hd_dump_state& d = pack->dump;
  d.regions.clear();
  d.page_snapshots.clear();
  d.copy_rewrites.clear();
  d.copy_pending = 0;
  // After a failed finalisation the pending Sources are kept, so the byte and record counts that
  // describe them must stay too. With no region holding them any more, the next flush tries to
  // emit them again.
  if (finalized) {
    d.pending.clear();
    d.held_bytes = 0;
    d.palette_records = 0;
  }
  // Hashes of VRAM rectangles cannot outlive a change that was not reported
  // as a write (a loaded state, a renderer reset).
  d.hash_cache.clear();
  d.lookup_memo.clear();
  ++d.vram_generation;
}
