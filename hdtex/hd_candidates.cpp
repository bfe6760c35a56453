// Replacement candidates: gathering, palette check, clipping, order, memo.
#include "hdtex/hd_candidates.h"

#include <algorithm>
#include <new>

#include "hdtex/hd_hash.h"
#include "hdtex/hd_texture_use.h"
#include "hdtex/hd_yaml_pack.h"

namespace {

// Compares vram as a pointer, not by contents, so a memo entry answers correctly only while the
// VRAM it was computed from is unchanged.
bool same_request(const hd_draw_request& a, const hd_draw_request& b) {
  return a.page_x == b.page_x && a.page_y == b.page_y && a.depth == b.depth &&
         a.u_min == b.u_min && a.u_max == b.u_max && a.v_min == b.v_min && a.v_max == b.v_max &&
         a.clut_x == b.clut_x && a.clut_y == b.clut_y && a.vram == b.vram;
}

// Leaves out the semi-transparent flag and the key, so entries that differ only in those collapse
// into one; hd_page_candidates then picks between them.
bool same_candidate(const replacement_candidate& a, const replacement_candidate& b) {
  return a.name.kind == b.name.kind && a.name.mode == b.name.mode &&
         a.name.texture_hash == b.name.texture_hash &&
         a.name.palette_hash == b.name.palette_hash &&
         a.name.palette_min == b.name.palette_min && a.name.palette_max == b.name.palette_max &&
         a.origin_u == b.origin_u && a.origin_v == b.origin_v && a.size_u == b.size_u &&
         a.size_v == b.size_v && a.rect_u == b.rect_u && a.rect_v == b.rect_v &&
         a.rect_w == b.rect_w && a.rect_h == b.rect_h;
}

// hd_composition_build paints later candidates over earlier ones, so a list in this order puts
// large images underneath and small ones on top. Equal keys mean one entry found more than once,
// which the rectangle position then separates.
bool ordered_before(const replacement_candidate& a, const replacement_candidate& b) {
  if (a.name.kind != b.name.kind) return a.name.kind > b.name.kind;  // pages first
  const u32 area_a = static_cast<u32>(a.size_u) * a.size_v;
  const u32 area_b = static_cast<u32>(b.size_u) * b.size_v;
  if (area_a != area_b) return area_a > area_b;
  if (a.key != b.key) return a.key < b.key;
  if (a.rect_v != b.rect_v) return a.rect_v < b.rect_v;
  return a.rect_u < b.rect_u;
}

// The hash of a page rectangle, from the cache or computed (counting its
// bytes); false when hashing would pass the byte budget.
bool rect_hash(config_yaml_pack* pack, const hd_draw_request* q, const hd_vram_rect& r,
               u64* hashed, u64* out) {
  hd_dump_state& d = pack->dump;
  // A cached hash costs nothing against the byte budget; only a rectangle that must be read from
  // VRAM is charged.
  for (const hash_cache_entry& e : d.hash_cache)
    if (e.vram == q->vram && e.x == static_cast<i32>(r.x) && e.y == static_cast<i32>(r.y) &&
        e.w == static_cast<i32>(r.w) && e.h == static_cast<i32>(r.h)) {
      *out = e.hash;
      return true;
    }
  *hashed += static_cast<u64>(r.w) * r.h * 2;
  // A VRAM word is two bytes, so a rectangle of 64 x 256 words adds 32,768. 128 of those reach 4
  // MiB exactly and still pass; the next uncached one fails.
  if (*hashed > HD_CANDIDATE_HASHED_BYTES) return false;
  *out = hd_xxh3_vram_rect(q->vram, static_cast<std::size_t>(q->vram_words),
                           static_cast<u16>(r.x), static_cast<u16>(r.y), static_cast<u16>(r.w),
                           static_cast<u16>(r.h));
  const u32 limit = pack->options.max_hash_cache_entries;
  // A limit of 0 leaves the cache unbounded. Otherwise the oldest entries go first, so the new one
  // fits within the limit.
  if (limit != 0)
    while (d.hash_cache.size() >= limit) d.hash_cache.pop_front();
  d.hash_cache.push_back(hash_cache_entry{static_cast<i32>(r.x), static_cast<i32>(r.y),
                                          static_cast<i32>(r.w), static_cast<i32>(r.h), *out,
                                          q->vram});
  return true;
}

void gather(config_yaml_pack* pack, const hd_draw_request* q, const hd_vram_rect& box,
            hd_candidate_collector* c) {
  // Texels per VRAM word. Horizontal texel positions and widths are divided by it to reach VRAM
  // units; rows need no scaling.
  const u32 z = q->depth == 0 ? 4 : q->depth == 1 ? 2 : 1;
  u32 examined = 0;
  for (const dump_region& region : pack->dump.regions) {
    if (c->budget_exceeded) break;
    const hd_vram_rect rr{region.x, region.y, region.w, region.h};
    if (!hd_rect_meets(rr, box)) continue;
    Source& s = *region.source;
    // Set before the index is searched, so an upload the draw reads is marked even when the pack
    // has no entry for it.
    s.used = 1;
    const auto found = pack->upload_index[q->depth].find(s.hash);
    if (found == pack->upload_index[q->depth].end()) continue;
    for (const u32 position : found->second) {
      // The count runs on into the page loop below, so both kinds of entry share one limit. The
      // break leaves only this inner loop; the flag test at the top of each outer loop stops the
      // rest.
      if (++examined > HD_CANDIDATE_EXAMINED) {
        c->budget_exceeded = 1;
        break;
      }
      const hd_texture_name& n = pack->entries[position].name;
      if (n.source_width != s.w || n.source_height != s.h) continue;
      const hd_vram_rect er{s.x + n.x / z, s.y + n.y, n.width / z, n.height};
      if (!hd_rect_meets(er, box)) continue;
      // The origin is in texels relative to the page, and negative when the image starts left of
      // it or above it. At depth 0 with page_x 64, s.x 80 and n.x 8, it is 8 + 4 * (80 - 64) = 72.
      // The whole region is passed, since hd_candidate_add cuts to the entry's own size itself.
      hd_candidate_add(c, position,
                       static_cast<i32>(n.x) + static_cast<i32>(z) *
                                                   (static_cast<i32>(s.x) - q->page_x),
                       static_cast<i32>(s.y + n.y) - q->page_y, rr);
    }
  }
  u32 placements = 0;
  u64 hashed = 0;
  for (const auto& item : pack->page_index[q->depth]) {
    if (c->budget_exceeded) break;
    const page_placement& p = item.second;
    const hd_vram_rect r{q->page_x + p.x / z, q->page_y + p.y, p.width / z, p.height};
    if (!hd_rect_meets(r, box)) continue;
    // Placements outside the box were skipped above, so they use up neither this limit nor the
    // hash budget.
    if (++placements > HD_CANDIDATE_EXAMINED) {
      c->budget_exceeded = 1;
      break;
    }
    u64 hash = 0;
    if (!rect_hash(pack, q, r, &hashed, &hash)) {
      c->budget_exceeded = 1;
      break;
    }
    const auto found = p.by_texture.find(hash);
    if (found == p.by_texture.end()) continue;
    for (const u32 position : found->second) {
      if (++examined > HD_CANDIDATE_EXAMINED) {
        c->budget_exceeded = 1;
        break;
      }
      hd_candidate_add(c, position, static_cast<i32>(p.x), static_cast<i32>(p.y), r);
    }
  }
}

int deliver(const std::vector<replacement_candidate>& list, int result,
            replacement_candidate* buffer, std::size_t capacity, std::size_t* count) {
  if (result != 1) return result;
  // The memo holds the full list with result 1, so a call that fails here for lack of room can
  // still succeed with a larger buffer.
  if (list.size() > capacity) return -1;
  std::copy(list.begin(), list.end(), buffer);
  *count = list.size();
  return 1;
}

}  // namespace

void hd_candidate_add(hd_candidate_collector* c, u32 position, i32 ou, i32 ov,
                      const hd_vram_rect& r) {
  // Tested before the entry is checked: with 256 candidates held, the next entry offered fails the
  // lookup, even one the palette test would drop.
  if (c->candidates.size() >= HD_CANDIDATE_GATHERED) {
    c->budget_exceeded = 1;
    return;
  }
  const hd_draw_request* q = c->request;
  const config_yaml_entry& e = c->pack->entries[position];
  const hd_texture_name& n = e.name;
  u64 palette_hash = 0;
  // Deeper draws have no palette and keep the hash at 0, so they match only entries whose palette
  // hash is 0.
  if (q->depth <= 1) {
    const u32 last = q->depth == 0 ? 15 : 255;
    const u32 a = n.palette_min, b = n.palette_max;
    if (b < a || b > last || (q->clut_x % 16) != 0 || q->clut_x > 1023 || q->clut_y > 511) return;
    u32 entries = 0;
    if (a != 0 || b != last) {
      if (b + q->clut_x > 1023) return;
      entries = b - a + 1;
    } else {
      // A full palette is cut at the end of the VRAM row: 256 entries wanted at clut_x 1008 become
      // 16. A partial range that would cross the edge is refused above instead.
      entries = std::min<u32>(last + 1, 1024u - q->clut_x);
    }
    palette_hash =
        hd_xxh3_u16(q->vram + static_cast<std::size_t>(q->clut_y) * 1024 + q->clut_x, entries);
  }
  if (n.palette_hash != palette_hash) return;
  const i32 z = q->depth == 0 ? 4 : q->depth == 1 ? 2 : 1;
  const i32 rx = static_cast<i32>(r.x), ry = static_cast<i32>(r.y);
  const i32 rw = static_cast<i32>(r.w), rh = static_cast<i32>(r.h);
  // Intersects region, image and draw box in page texels, with right and bottom exclusive, hence
  // u_max + 1. At depth 0 and page_x 64, a region at x 80 of 16 words spans 64 to 128, an image at
  // 72 of width 32 ends at 104, and a box of u 0 to 99 ends at 100: left is 72, right 100, rect_w
  // 28.
  const i32 left = std::max({(rx - q->page_x) * z, ou, static_cast<i32>(q->u_min)});
  const i32 right =
      std::min({(rx + rw - q->page_x) * z, ou + static_cast<i32>(n.width), q->u_max + 1});
  const i32 top = std::max({ry - q->page_y, ov, static_cast<i32>(q->v_min)});
  const i32 bottom =
      std::min({q->v_max + 1, ry + rh - q->page_y, ov + static_cast<i32>(n.height)});
  if (left >= right || top >= bottom) return;
  replacement_candidate cand;
  cand.name = n;
  // hd_page_candidates takes 1 off the key to find the entry again, so the two must change
  // together.
  cand.key = static_cast<u64>(position) + 1;
  cand.file_name = e.path.c_str();
  cand.origin_u = ou;
  cand.origin_v = ov;
  cand.size_u = n.width;
  cand.size_v = n.height;
  cand.rect_u = left;
  cand.rect_v = top;
  cand.rect_w = static_cast<u16>(right - left);
  cand.rect_h = static_cast<u16>(bottom - top);
  c->candidates.push_back(cand);
}

int hd_page_candidates(config_yaml_pack* pack, const hd_draw_request* q, u8 st,
                       replacement_candidate* buffer, std::size_t capacity, std::size_t* count) {
  if (count == nullptr) return -1;
  *count = 0;
  if (buffer == nullptr && capacity != 0) return -1;
  if (pack == nullptr || q == nullptr) return 0;
  hd_vram_rect box;
  if (!hd_draw_vram_box(q, &box)) return 0;
  hd_dump_state& d = pack->dump;
  const u8 semi = st ? 1 : 0;
  // The semi-transparent flag is part of the match because it decides which of two duplicates is
  // kept.
  for (const lookup_memo_entry& m : d.lookup_memo)
    if (m.semi_transparent == semi && same_request(m.request, *q))
      return deliver(m.candidates, m.result, buffer, capacity, count);
  try {
    hd_candidate_collector c;
    c.pack = pack;
    c.request = q;
    gather(pack, q, box, &c);
    int result = 0;
    std::vector<replacement_candidate> kept;
    if (c.budget_exceeded) {
      if (!d.budget_warned) {
        config_yaml_pack_warn(pack, "page candidate geometry/hash budget exceeded");
        d.budget_warned = 1;
      }
      result = -1;
    } else {
      for (const replacement_candidate& cand : c.candidates) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const replacement_candidate& k) {
          return same_candidate(k, cand);
        });
        // The first duplicate stays unless a later one has the draw's own semi-transparent flag
        // and the kept one does not. Replacing it in place keeps the list free of duplicates.
        if (same == kept.end())
          kept.push_back(cand);
        else if (cand.name.semi_transparent == semi && same->name.semi_transparent != semi)
          *same = cand;
      }
      bool ambiguous = false;
      for (const replacement_candidate& k : kept)
        if (pack->entries[k.key - 1].ambiguous) ambiguous = true;
      if (kept.size() > HD_CANDIDATE_DELIVERED)
        result = -1;
      else if (ambiguous)
        result = 2;
      else if (kept.empty())
        result = 0;
      else
        result = 1;
      if (result != 1)
        kept.clear();
      else
        std::stable_sort(kept.begin(), kept.end(), ordered_before);
    }
    while (d.lookup_memo.size() >= HD_MEMO_LIMIT) d.lookup_memo.pop_front();
    // Failures and empty answers are stored too, so repeating such a draw does not gather and hash
    // again. Eviction follows insertion order, as a hit does not move its entry.
    lookup_memo_entry m;
    m.request = *q;
    m.semi_transparent = semi;
    m.result = result;
    m.candidates = kept;
    d.lookup_memo.push_back(std::move(m));
    return deliver(kept, result, buffer, capacity, count);
  } catch (const std::bad_alloc&) {
    *count = 0;
    return -1;
  }
}

int hd_unique_candidate_st(config_yaml_pack* pack, const hd_draw_request* q, u8 st,
                           replacement_candidate* out) {
  if (out != nullptr) *out = replacement_candidate();
  if (pack == nullptr || q == nullptr || out == nullptr) return -1;
  // Holds as many candidates as a successful lookup can return, so the capacity failure cannot
  // arise here.
  replacement_candidate list[HD_CANDIDATE_DELIVERED];
  std::size_t n = 0;
  const int result = hd_page_candidates(pack, q, st, list, HD_CANDIDATE_DELIVERED, &n);
  if (result != 1) return result;
  int found = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const replacement_candidate& c = list[i];
    // Candidates were clipped to the draw box, so one that holds the whole box equals it: for u 0
    // to 63 that means rect_u 0 and rect_w 64.
    if (c.rect_u <= q->u_min && c.rect_u + c.rect_w > q->u_max && c.rect_v <= q->v_min &&
        c.rect_v + c.rect_h > q->v_max) {
      if (++found > 1) {
        *out = replacement_candidate();
        return 2;
      }
      *out = c;
    }
  }
  if (found == 0) *out = replacement_candidate();
  return found;
}

int hd_unique_candidate(config_yaml_pack* pack, const hd_draw_request* q,
                        replacement_candidate* out) {
  return hd_unique_candidate_st(pack, q, 0, out);
}
