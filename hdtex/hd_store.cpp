/*
 * Tracks which parts of a 1024 x 512 VRAM still hold the pixels of each upload. An upload first
 * passes through the write path, which cuts older fragments under it, and is then appended as a
 * new record. The record list is the real state; the cell grid, id map and union box are derived
 * from it and must be rebuilt when records move to other indexes. A write narrows its search from
 * the union box to the grid to the exact boxes. Saving and loading share one set of record rules,
 * and loading swaps in records only after the whole input has parsed.
 */
#include "hdtex/hd_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "hdtex/hd_hash.h"

static bool empty(const hd_rect& r) { return r.w == 0 || r.h == 0; }

hd_rect hd_rect_union(const hd_rect& a, const hd_rect& b) {
  // An empty operand is skipped rather than merged, so a zeroed rectangle can start a fold;
  // merging it would drag the result's corner to (0, 0).
  if (empty(a)) return b;
  if (empty(b)) return a;
  const u32 x = std::min(a.x, b.x), y = std::min(a.y, b.y);
  const u32 right = std::max(a.x + a.w, b.x + b.w), bottom = std::max(a.y + a.h, b.y + b.h);
  return hd_rect{x, y, right - x, bottom - y};
}

bool hd_rect_overlap(const hd_rect& a, const hd_rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

static hd_rect rect_of(const hd_upload_fragment& f) { return hd_rect{f.x, f.y, f.w, f.h}; }

static hd_rect fragments_box(const std::vector<hd_upload_fragment>& fragments) {
  hd_rect box{};
  for (const hd_upload_fragment& f : fragments) box = hd_rect_union(box, rect_of(f));
  return box;
}

// Columns and rows of the grid cells a non-empty box touches.
struct cell_range {
  u32 c0, c1, r0, r1;
};
static cell_range cells_of(const hd_rect& b) {
  // The last pixel, not the end, picks the last cell: x 30 with w 4 covers pixels 30 to 33, so
  // columns 0 to 1, while x 0 with w 32 stays in column 0. An empty box at 0 would wrap below zero
  // in the subtraction, which is why callers filter those out first.
  return cell_range{b.x >> 5, std::min((b.x + b.w - 1) >> 5, 31u), b.y >> 5,
                    std::min((b.y + b.h - 1) >> 5, 15u)};
}

void hd_store_init(hd_upload_store* store) {
  if (store != nullptr) store->id_map.max_load_factor(1.0f);
}

// Only appends to the grid and to rec.cells, so an id that is already entered must be unindexed or
// cleared first, or it would be listed twice.
void hd_store_index_upload(hd_upload_store* store, std::size_t index) {
  hd_upload_record& rec = store->records[index];
  if (rec.fragments.empty() || empty(rec.box)) return;
  store->id_map[rec.id] = index;
  const cell_range cr = cells_of(rec.box);
  for (u32 r = cr.r0; r <= cr.r1; ++r)
    for (u32 c = cr.c0; c <= cr.c1; ++c) {
      // Cells are numbered row by row: a 10 x 10 box at (100, 40) touches only column 3 of row 1,
      // which is cell 35.
      const u16 cell = static_cast<u16>(c + 32 * r);
      store->grid[cell].push_back(rec.id);
      rec.cells.push_back(cell);
    }
}

void hd_store_unindex_upload(hd_upload_store* store, std::size_t index) {
  hd_upload_record& rec = store->records[index];
  // The stored cell list is used, not the box, because the write path has already changed the box
  // when it calls this.
  for (u16 cell : rec.cells) {
    std::vector<u64>& ids = store->grid[cell];
    ids.erase(std::remove(ids.begin(), ids.end(), rec.id), ids.end());
  }
  rec.cells.clear();
  store->id_map.erase(rec.id);
}

// Needed after records are erased, since id_map holds positions that shift. It also tightens the
// union box, which partial cuts may leave larger than necessary; too large only costs speed, never
// a missed hit.
void hd_store_rebuild_index(hd_upload_store* store) {
  for (std::vector<u64>& cell : store->grid) cell.clear();
  store->id_map.clear();
  store->union_box = hd_rect{};
  for (std::size_t i = 0; i < store->records.size(); ++i) {
    store->records[i].cells.clear();
    hd_store_index_upload(store, i);
    store->union_box = hd_rect_union(store->union_box, store->records[i].box);
  }
}

std::vector<hd_upload_fragment> hd_vram_rect_split(u32 x, u32 y, u32 w, u32 h) {
  std::vector<hd_upload_fragment> out;
  if (w < 1 || w > 1024 || h < 1 || h > 512) return out;
  const u32 xm = x & 0x3FF, ym = y & 0x1FF;
  // Example: 100 x 50 at (1000, 500) gives w0 24 and h0 12, so the pieces are 24 x 12 at (1000,
  // 500), 76 x 12 at (0, 500), 24 x 38 at (1000, 0) and 76 x 38 at (0, 0). The limits on w and h
  // keep a wrapped piece from reaching back over the first.
  const u32 w0 = std::min(w, 1024 - xm), h0 = std::min(h, 512 - ym);
  out.push_back({xm, ym, w0, h0, 0, 0});
  if (w0 < w) out.push_back({0, ym, w - w0, h0, w0, 0});
  if (h0 < h) out.push_back({xm, 0, w0, h - h0, 0, h0});
  if (w0 < w && h0 < h) out.push_back({0, 0, w - w0, h - h0, w0, h0});
  return out;
}

std::vector<hd_rect> hd_vram_rect_pieces(u32 x, u32 y, u32 w, u32 h) {
  std::vector<hd_rect> out;
  for (const hd_upload_fragment& f : hd_vram_rect_split(x, y, w, h)) out.push_back(rect_of(f));
  return out;
}

std::vector<hd_upload_fragment> hd_fragment_subtract(const hd_upload_fragment& f,
                                                     const hd_rect& c) {
  if (!hd_rect_overlap(rect_of(f), c)) return {f};
  std::vector<hd_upload_fragment> out;
  const u32 top = std::max(f.y, c.y), bottom = std::min(f.y + f.h, c.y + c.h);
  const u32 left = std::max(f.x, c.x), right = std::min(f.x + f.w, c.x + c.w);
  // The top and bottom bands take the fragment's full width and the side bands only the rows
  // between, so the pieces never overlap. Cutting a 2 x 2 hole at (4, 4) out of a 10 x 10 fragment
  // at (0, 0) leaves 10 x 4, 10 x 4, 4 x 2 and 4 x 2. sx and sy move with each piece's corner, and
  // a fully covered fragment leaves nothing.
  if (f.y < c.y) out.push_back({f.x, f.y, f.w, top - f.y, f.sx, f.sy});
  if (bottom < f.y + f.h) out.push_back({f.x, bottom, f.w, f.y + f.h - bottom, f.sx, f.sy + bottom - f.y});
  if (f.x < c.x) out.push_back({f.x, top, left - f.x, bottom - top, f.sx, f.sy + top - f.y});
  if (right < f.x + f.w)
    out.push_back({right, top, f.x + f.w - right, bottom - top, f.sx + right - f.x, f.sy + top - f.y});
  return out;
}

std::vector<u64> hd_store_ids_in_rects(const hd_upload_store* store,
                                       const std::vector<hd_rect>& rects) {
  std::vector<u64> ids;
  if (store == nullptr) return ids;
  for (const hd_rect& r : rects) {
    if (empty(r)) continue;
    const cell_range cr = cells_of(r);
    for (u32 row = cr.r0; row <= cr.r1; ++row)
      for (u32 col = cr.c0; col <= cr.c1; ++col) {
        const std::vector<u64>& cell = store->grid[col + 32 * row];
        ids.insert(ids.end(), cell.begin(), cell.end());
      }
  }
  // A box spanning several cells contributes its id once per cell. The result is a list of
  // candidates: sharing a cell does not mean the rectangles overlap, so the write path tests the
  // box again.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

void hd_store_note_write(hd_upload_store* store, u16 x, u16 y, u16 w, u16 h) {
  if (store == nullptr || w == 0 || w > 1024 || h == 0 || h > 512 || empty(store->union_box))
    return;
  // A wrapping rectangle skips the quick test, because its raw coordinates do not say where its
  // pieces land.
  const bool wraps = u32{x} + w > 1024 || u32{y} + h > 512;
  if (!wraps && !hd_rect_overlap(hd_rect{x, y, w, h}, store->union_box)) return;
  const std::vector<hd_rect> pieces = hd_vram_rect_pieces(x, y, w, h);
  // The ids are a copy, so the loop may edit the grid lists they came from.
  const std::vector<u64> ids = hd_store_ids_in_rects(store, pieces);
  bool emptied = false;
  for (u64 id : ids) {
    const auto it = store->id_map.find(id);
    if (it == store->id_map.end()) continue;
    const std::size_t index = it->second;
    hd_upload_record& rec = store->records[index];
    for (const hd_rect& piece : pieces) {
      if (!hd_rect_overlap(rec.box, piece)) continue;
      std::vector<hd_upload_fragment> kept;
      for (const hd_upload_fragment& f : rec.fragments) {
        if (hd_rect_overlap(rect_of(f), piece)) {
          const std::vector<hd_upload_fragment> rest = hd_fragment_subtract(f, piece);
          kept.insert(kept.end(), rest.begin(), rest.end());
        } else {
          kept.push_back(f);
        }
      }
      rec.fragments.swap(kept);
      if (rec.fragments.empty()) {
        // A zeroed box overlaps no piece, so the remaining pieces skip this record. It stays in
        // the vector until the loop ends; erasing it here would shift the indexes that id_map
        // gives for later ids.
        rec.box = hd_rect{};
        hd_store_unindex_upload(store, index);
        emptied = true;
      } else {
        rec.box = fragments_box(rec.fragments);
        hd_store_unindex_upload(store, index);
        hd_store_index_upload(store, index);
      }
    }
  }
  if (!emptied) return;
  store->records.erase(std::remove_if(store->records.begin(), store->records.end(),
                                      [](const hd_upload_record& r) { return r.fragments.empty(); }),
                       store->records.end());
  hd_store_rebuild_index(store);
}

int hd_store_note_upload(hd_upload_store* store, u16 x, u16 y, u16 w, u16 h, const u16* pixels,
                         std::size_t pixel_count, u32* crc) {
  if (crc != nullptr) *crc = 0;
  if (store == nullptr || pixels == nullptr || w == 0 || w > 1024 || h == 0 || h > 512 ||
      pixel_count < std::size_t{w} * h)
    return 0;
  // Ids stay below the next id; a store read with the last id taken has
  // none left to give.
  if (store->next_id == ~u64{0}) return 0;
  const u32 sum = hd_crc32_u16(pixels, std::size_t{w} * h);
  // Cuts older fragments before the new record exists. Done after the append, it would cut the new
  // upload itself.
  hd_store_note_write(store, x, y, w, h);
  hd_upload_record rec;
  rec.id = store->next_id++;
  rec.crc = sum;
  rec.width = w;
  rec.height = h;
  rec.fragments = hd_vram_rect_split(x, y, w, h);
  rec.box = fragments_box(rec.fragments);
  store->union_box = hd_rect_union(store->union_box, rec.box);
  store->records.push_back(std::move(rec));
  hd_store_rebuild_index(store);
  if (crc != nullptr) *crc = sum;
  return 1;
}

void hd_store_reset(hd_upload_store* store) {
  if (store == nullptr) return;
  store->records.clear();
  for (std::vector<u64>& cell : store->grid) cell.clear();
  store->id_map.clear();
  store->union_box = hd_rect{};
}

std::size_t hd_store_upload_count(const hd_upload_store* store) {
  return store == nullptr ? 0 : store->records.size();
}

const hd_upload_record* hd_store_find(const hd_upload_store* store, u64 id) {
  if (store == nullptr) return nullptr;
  const auto it = store->id_map.find(id);
  // The pointer goes into the records vector, so a later upload, write, reset or load may
  // invalidate it.
  return it == store->id_map.end() ? nullptr : &store->records[it->second];
}

// ---- the "HDT1" form ----

// The record and fragment rules shared by writing and reading (the id's
// uniqueness and fragment overlap are checked by the reader).
static bool record_ok(u64 id, u64 next_id, u32 width, u32 height,
                      const std::vector<hd_upload_fragment>& fragments) {
  if (id == 0 || id >= next_id) return false;
  if (width < 1 || width > 1024 || height < 1 || height > 512 || fragments.empty()) return false;
  for (const hd_upload_fragment& f : fragments) {
    if (f.w == 0 || f.h == 0 || f.x > 1023 || f.y > 511 || f.x + f.w > 1024 || f.y + f.h > 512)
      return false;
    // The source part must lie inside the upload: with width 100, sx 24 and w 76 just fit, w 77
    // does not.
    if (f.sx >= width || f.sy >= height || f.sx + f.w > width || f.sy + f.h > height) return false;
  }
  return true;
}

static void put16(std::vector<u8>& b, u32 v) {
  b.push_back(static_cast<u8>(v));
  b.push_back(static_cast<u8>(v >> 8));
}
static void put32(std::vector<u8>& b, u32 v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
static void put64(std::vector<u8>& b, u64 v) {
  put32(b, static_cast<u32>(v));
  put32(b, static_cast<u32>(v >> 32));
}
static u32 get16(const u8* p) { return u32{p[0]} | u32{p[1]} << 8; }
static u32 get32(const u8* p) { return get16(p) | get16(p + 2) << 16; }
static u64 get64(const u8* p) { return u64{get32(p)} | u64{get32(p + 4)} << 32; }

static int serialize(const hd_upload_store* store, u8** data, std::size_t* size) {
  const u64 next_id = store != nullptr ? store->next_id : 1;
  const std::size_t count = store != nullptr ? store->records.size() : 0;
  if (next_id == 0 || count > HD_STORE_MAX_RECORDS) return 0;
  std::size_t fragments = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const hd_upload_record& r = store->records[i];
    if (!record_ok(r.id, next_id, r.width, r.height, r.fragments)) return 0;
    fragments += r.fragments.size();
  }
  const std::size_t length = HD_STORE_HEADER_BYTES + 20 * count + 12 * fragments;
  if (fragments > HD_STORE_MAX_FRAGMENTS || length > HD_STORE_MAX_BYTES) return 0;
  std::vector<u8> b;
  b.reserve(length);
  put32(b, HD_STORE_MAGIC);
  put32(b, 1);
  put64(b, next_id);
  put32(b, static_cast<u32>(count));
  put32(b, 0);
  for (std::size_t i = 0; i < count; ++i) {
    const hd_upload_record& r = store->records[i];
    put64(b, r.id);
    put32(b, r.crc);
    put16(b, r.width);
    put16(b, r.height);
    put32(b, static_cast<u32>(r.fragments.size()));
    for (const hd_upload_fragment& f : r.fragments) {
      put16(b, f.x);
      put16(b, f.y);
      put16(b, f.w);
      put16(b, f.h);
      put16(b, f.sx);
      put16(b, f.sy);
    }
  }
  // Allocated with malloc because the caller releases the block with free; the vector's own memory
  // could not be handed over.
  u8* block = static_cast<u8*>(std::malloc(b.size()));
  if (block == nullptr) return 0;
  std::memcpy(block, b.data(), b.size());
  *data = block;
  *size = b.size();
  return 1;
}

int hd_store_serialize(const hd_upload_store* store, u8** data, std::size_t* size) {
  if (data == nullptr || size == nullptr) return 0;
  *data = nullptr;
  *size = 0;
  try {
    return serialize(store, data, size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int hd_store_parse(const u8* data, std::size_t size, u64* next_id,
                   std::vector<hd_upload_record>* records) {
  if (data == nullptr || size < HD_STORE_HEADER_BYTES || size > HD_STORE_MAX_BYTES) return 0;
  const u64 next = get64(data + 8);
  const u32 count = get32(data + 16);
  if (get32(data) != HD_STORE_MAGIC || get32(data + 4) != 1 || next == 0 || get32(data + 20) != 0 ||
      count > HD_STORE_MAX_RECORDS)
    return 0;
  std::vector<hd_upload_record> out;
  std::unordered_map<u64, u32> seen;
  seen.max_load_factor(1.0f);
  // Every VRAM pixel may belong to one fragment of one record at most; a
  // pixel painted twice is an overlap, within a record or across records.
  std::vector<u8> painted(HD_VRAM_WORDS, 0);
  std::size_t pos = HD_STORE_HEADER_BYTES, fragments = 0;
  for (u32 i = 0; i < count; ++i) {
    // pos never passes size, so the subtraction cannot wrap.
    if (size - pos < 20) return 0;
    hd_upload_record r;
    r.id = get64(data + pos);
    r.crc = get32(data + pos + 8);
    const u32 width = get16(data + pos + 12), height = get16(data + pos + 14);
    const u32 n = get32(data + pos + 16);
    pos += 20;
    // Dividing the bytes left avoids overflow in n * 12: with 30 bytes left, 2 fragments fit and 3
    // are refused. The check comes before the resize, so a bad count cannot cause a huge
    // allocation.
    if (n == 0 || n > HD_STORE_MAX_FRAGMENTS - fragments || (size - pos) / 12 < n) return 0;
    fragments += n;
    r.fragments.resize(n);
    for (u32 k = 0; k < n; ++k, pos += 12) {
      const u8* p = data + pos;
      r.fragments[k] = {get16(p), get16(p + 2), get16(p + 4), get16(p + 6), get16(p + 8), get16(p + 10)};
    }
    // Has to pass before the painting below, which uses the fragment coordinates as indexes.
    if (!record_ok(r.id, next, width, height, r.fragments)) return 0;
    if (!seen.emplace(r.id, i).second) return 0;
    for (const hd_upload_fragment& f : r.fragments)
      for (u32 y = f.y; y < f.y + f.h; ++y) {
        u8* line = painted.data() + y * 1024;
        for (u32 x = f.x; x < f.x + f.w; ++x) {
          if (line[x]) return 0;
          line[x] = 1;
        }
      }
    r.width = static_cast<u16>(width);
    r.height = static_cast<u16>(height);
    r.box = fragments_box(r.fragments);
    if (records != nullptr) out.push_back(std::move(r));
  }
  // Trailing bytes make the whole input bad. The outputs are written only past this point, so a
  // failed parse leaves them untouched.
  if (pos != size) return 0;
  if (next_id != nullptr) *next_id = next;
  if (records != nullptr) records->swap(out);
  return 1;
}

int hd_store_validate(const u8* data, std::size_t size) {
  try {
    return hd_store_parse(data, size, nullptr, nullptr);
  } catch (...) {
    return 0;
  }
}

int hd_store_deserialize(hd_upload_store* store, const u8* data, std::size_t size) {
  try {
    u64 next = 0;
    std::vector<hd_upload_record> fresh;
    if (!hd_store_parse(data, size, &next, store != nullptr ? &fresh : nullptr)) return 0;
    if (store == nullptr) return 1;
    store->next_id = next;
    store->records.swap(fresh);
    // Cells, id map and union box are not in the file form, so they are derived again here.
    hd_store_rebuild_index(store);
    return 1;
  } catch (...) {
    return 0;
  }
}
