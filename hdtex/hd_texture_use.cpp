// Texture uses: draw boxes, palette records, page snapshots, checkpoints.
#include "hdtex/hd_texture_use.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <new>

#include "hdtex/hd_dump_emit.h"
#include "hdtex/hd_hash.h"
#include "hdtex/hd_yaml_pack.h"

namespace {

i64 steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The rectangles must meet; otherwise x1 - x0 or y1 - y0 would wrap to a huge size. The caller
// tests that with hd_rect_meets first.
hd_vram_rect overlap(const hd_vram_rect& a, const hd_vram_rect& b) {
  const u32 x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const u32 x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Frees room for one more record by dumping older Sources of this pack.
bool make_record_room(config_yaml_pack* pack) {
  hd_dump_state& d = pack->dump;
  if (d.palette_records < HD_DUMP_RECORD_LIMIT) return true;
  for (std::size_t i = 0; i < d.pending.size(); ++i) {
    const source_ref s = d.pending[i];
    if (s->owner != pack || s->palette_records.empty()) continue;
    if (!hd_dump_emit(pack, s, false)) return false;
    if (d.palette_records < HD_DUMP_RECORD_LIMIT) return true;
  }
  // The failure travels through this text: hd_palette_record_note just answers 0, and
  // hd_dump_record_texture_use looks at engine_error afterwards to answer -1.
  d.engine_error = "palette record budget exhausted";
  return false;
}

}  // namespace

bool hd_draw_vram_box(const hd_draw_request* q, hd_vram_rect* box) {
  if (q == nullptr || q->vram == nullptr || q->vram_words < 0x80000 || q->depth > 2 ||
      q->u_max < q->u_min || q->v_max < q->v_min || (q->page_x & ~0x3C0u) != 0 ||
      (q->page_y != 0 && q->page_y != 256) || q->page_x + hd_page_width(q->depth) > 1024)
    return false;
  // A VRAM word holds 4, 2 or 1 texels at depth 0, 1 or 2. Both ends are shifted before they are
  // subtracted: at depth 0, u 3 to 4 lies in words 0 and 1, so the width is 2, while shifting the
  // difference would give 1.
  const int s = q->depth == 0 ? 2 : q->depth == 1 ? 1 : 0;
  const hd_vram_rect b{q->page_x + (static_cast<u32>(q->u_min) >> s),
                       static_cast<u32>(q->page_y) + q->v_min,
                       (static_cast<u32>(q->u_max) >> s) - (static_cast<u32>(q->u_min) >> s) + 1,
                       static_cast<u32>(q->v_max) - q->v_min + 1};
  if (q->page_x + (static_cast<u32>(q->u_max) >> s) >= 1024 || b.y + b.h > 512) return false;
  if (box != nullptr) *box = b;
  return true;
}

int hd_palette_record_note(config_yaml_pack* pack, const source_ref& source,
                           const hd_vram_rect& box, const hd_draw_request* q,
                           u8 semi_transparent) {
  if (pack == nullptr || !source || q == nullptr) return 0;
  Source& s = *source;
  // Set before the checks below, so the Source counts as used even when no record is made.
  s.used = 1;
  const i32 rx = static_cast<i32>(box.x) - static_cast<i32>(s.x);
  const i32 ry = static_cast<i32>(box.y) - static_cast<i32>(s.y);
  const i32 rw = static_cast<i32>(box.w), rh = static_cast<i32>(box.h);
  palette_record fresh;
  palette_record* match = nullptr;
  // Depth 2 reads no palette, so such draws share a single record per Source.
  if (q->depth == 2) {
    for (palette_record& r : s.palette_records)
      if (r.depth == 2) {
        match = &r;
        break;
      }
  } else {
    if ((q->clut_x & 0xFC0F) != 0 || q->clut_y > 511) return 0;
    // The palette stops at the end of its VRAM row: 256 entries from clut_x 800 become 224, which
    // keeps the copy out of the next row.
    fresh.entry_count = static_cast<u16>(std::min<u32>(q->depth == 0 ? 16 : 256, 1024u - q->clut_x));
    std::memcpy(fresh.palette, q->vram + static_cast<std::size_t>(q->clut_y) * 1024 + q->clut_x,
                fresh.entry_count * sizeof(u16));
    fresh.palette_hash = hd_xxh3_u16(fresh.palette, fresh.entry_count);
    // The hash is a quick filter and the byte compare settles it, so a collision cannot merge two
    // palettes. The same colours at another CLUT position get their own record.
    for (palette_record& r : s.palette_records)
      if (r.depth == q->depth && r.palette_hash == fresh.palette_hash &&
          std::memcmp(r.palette, fresh.palette, sizeof r.palette) == 0 &&
          r.clut_x == q->clut_x && r.clut_y == q->clut_y) {
        match = &r;
        break;
      }
  }
  if (match != nullptr) {
    // Widens the record to cover both boxes: 4 wide at x 6 joined with 12 wide at x 8 becomes x 6
    // to 20, so 14 wide. A record with no area is replaced instead, as its origin means nothing.
    i32 x0 = rx, y0 = ry, x1 = rx + rw, y1 = ry + rh;
    if (match->w != 0 && match->h != 0) {
      x0 = std::min(x0, match->x);
      y0 = std::min(y0, match->y);
      x1 = std::max(x1, match->x + match->w);
      y1 = std::max(y1, match->y + match->h);
    }
    const bool changed = x0 != match->x || y0 != match->y || x1 - x0 != match->w ||
                         y1 - y0 != match->h || (semi_transparent && !match->semi_transparent);
    match->x = x0;
    match->y = y0;
    match->w = x1 - x0;
    match->h = y1 - y0;
    match->semi_transparent = static_cast<u8>(match->semi_transparent | (semi_transparent ? 1 : 0));
    // Repeating a draw changes nothing and does not make the Source dirty again.
    if (changed) s.dirty = 1;
    return changed ? 1 : 0;
  }
  // Asked only once no record matched, so widening still works at the limit.
  if (!make_record_room(pack)) return 0;
  fresh.x = rx;
  fresh.y = ry;
  fresh.w = rw;
  fresh.h = rh;
  fresh.clut_x = q->clut_x;
  fresh.clut_y = q->clut_y;
  fresh.page_x = q->page_x;
  fresh.page_y = q->page_y;
  fresh.depth = q->depth;
  fresh.semi_transparent = semi_transparent ? 1 : 0;
  s.palette_records.push_back(fresh);
  ++pack->dump.palette_records;
  s.dirty = 1;
  return 1;
}

int hd_dump_record_texture_use(config_yaml_pack* pack, const hd_draw_request* q,
                               u8 semi_transparent, char* text, std::size_t capacity) {
  if (pack == nullptr || q == nullptr) return -1;
  hd_vram_rect box;
  if (!hd_draw_vram_box(q, &box)) return 0;
  hd_dump_state& d = pack->dump;
  try {
    {
      std::lock_guard<std::mutex> hold(pack->worker.lock);
      if (!pack->worker.error.empty()) {
        hd_message_copy(text, capacity, pack->worker.error.c_str());
        return -1;
      }
    }
    // Comes before the depth 2 option test, so regions count as used even when such draws are not
    // dumped.
    for (const dump_region& r : d.regions)
      if (hd_rect_meets({r.x, r.y, r.w, r.h}, box)) r.source->used = 1;
    if (q->depth == 2 && !pack->options.dump_c16_textures) return 0;
    int result = 0;
    if (pack->options.dump_texture_pages) {
      source_ref page;
      // Matching goes by CLUT position, not content: a palette changed in place adds another
      // record to the same page Source instead of a second snapshot.
      for (const page_snapshot& p : d.page_snapshots)
        if (p.depth == q->depth && p.source->x == q->page_x && p.source->y == q->page_y &&
            (q->depth == 2 || (p.clut_x == q->clut_x && p.clut_y == q->clut_y))) {
          page = p.source;
          break;
        }
      if (!page) {
        page = hd_upload_snapshot(pack, {q->page_x, q->page_y, hd_page_width(q->depth), 256}, q->vram,
                                  1);
        if (page) d.page_snapshots.push_back(page_snapshot{page, q->depth, q->clut_x, q->clut_y});
      }
      if (page) result = hd_palette_record_note(pack, page, box, q, semi_transparent);
    } else {
      // Room-making may dump Sources but never changes the region list.
      for (std::size_t i = 0; i < d.regions.size(); ++i) {
        const dump_region& r = d.regions[i];
        const hd_vram_rect rr{r.x, r.y, r.w, r.h};
        if (!hd_rect_meets(rr, box)) continue;
        const source_ref s = r.source;
        // Each region receives only its own part of a draw that spans several.
        if (hd_palette_record_note(pack, s, overlap(rr, box), q, semi_transparent) == 1)
          result = 1;
      }
    }
    if (!d.engine_error.empty()) {
      hd_message_copy(text, capacity, d.engine_error.c_str());
      return -1;
    }
    ++d.texture_uses;
    // The clock is read on every 256th use only. A multiple that comes too early skips the
    // checkpoint, and the next chance is 256 uses later.
    if (d.texture_uses % 256 == 0) {
      const i64 now = steady_ns();
      if (now >= d.next_checkpoint_ns) {
        if (hd_dump_checkpoint(pack, text, capacity) != 1) return -1;
        d.next_checkpoint_ns = now + 1000000000;
      }
    }
    return result;
  } catch (const std::bad_alloc&) {
    hd_message_copy(text, capacity, "texture dump allocation failed");
  } catch (const std::exception& e) {
    hd_message_copy(text, capacity, e.what());
  }
  return -1;
}
