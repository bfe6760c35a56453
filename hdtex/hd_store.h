// Upload tracking of Hashes.ini-kind packs: which CPU-to-VRAM uploads (by
// the CRC-32 of their pixels) still lie where in VRAM.
//
// Each upload is a record; the parts of VRAM that still hold its pixels are
// its fragments. A later upload or write cuts the fragments it covers, and a
// record whose last fragment goes is dropped. Fragments never overlap, of
// one record or of all records together, and never cross VRAM's right or
// bottom edge (wrapping rectangles are split first). A 32 x 32 grid of 32x32
// pixel cells lists the records whose box touches each cell, so a write only
// visits the uploads near it.
//
// The store serialises to the "HDT1" form carried in save-state companions
// and across pack reloads (all integers little-endian):
//   header, 24 bytes: "HDT1", u32 version 1, u64 next id (not 0),
//                     u32 record count (<= 8192), u32 reserved 0
//   record: u64 id, u32 crc, u16 width (1..1024), u16 height (1..512),
//           u32 fragment count (>= 1), then 12 bytes per fragment:
//           u16 x, y, w, h, sx, sy
// At most 262,144 fragments and 8 MiB in all. Reading refuses malformed
// data as a whole and leaves the store as it was.
//
// The store has no lock; one thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "core/types.h"

// A part of an upload that still holds its pixels.
struct hd_upload_fragment {
  u32 x, y, w, h;  // VRAM rectangle, inside 1024 x 512
  u32 sx, sy;      // its top-left pixel's place inside the uploaded rectangle
};

struct hd_rect {
  u32 x, y, w, h;
};

struct hd_upload_record {
  u64 id = 0;          // unique, 1..next id - 1
  u32 crc = 0;         // CRC-32 of the uploaded pixels
  u16 width = 0;       // uploaded size, 1..1024
  u16 height = 0;      // 1..512
  hd_rect box{};       // union of the fragments; all zero without any
  std::vector<hd_upload_fragment> fragments;
  std::vector<u16> cells;  // grid cells the id is entered in
};

constexpr int HD_STORE_CELLS = 512;  // 32 columns x 16 rows of 32x32 pixels
constexpr u32 HD_STORE_MAX_RECORDS = 8192;
constexpr u32 HD_STORE_MAX_FRAGMENTS = 0x40000;
constexpr std::size_t HD_STORE_MAX_BYTES = 0x800000;
constexpr std::size_t HD_STORE_HEADER_BYTES = 24;
constexpr u32 HD_STORE_MAGIC = 0x31544448;  // "HDT1"

struct hd_upload_store {
  u64 next_id = 1;  // never lowered by a reset
  std::vector<hd_upload_record> records;  // ascending id order
  std::array<std::vector<u64>, HD_STORE_CELLS> grid;  // ids, in insertion order
  std::unordered_map<u64, std::size_t> id_map;  // id -> index into records
  hd_rect union_box{};  // covers every record's box
};

// Resets the container settings of a fresh store (id map load factor).
void hd_store_init(hd_upload_store* store);

// Records an upload of w x h pixels (row by row) at (x, y); 1 when recorded,
// 0 when refused (no store or pixels, w outside 1..1024, h outside 1..512,
// fewer than w x h pixels, or no id left below 2^64 - 1). *crc (when given) gets the pixels' CRC-32, or 0.
int hd_store_note_upload(hd_upload_store* store, u16 x, u16 y, u16 w, u16 h, const u16* pixels,
                         std::size_t pixel_count, u32* crc);
// Forgets the parts of tracked uploads that a VRAM write covers.
void hd_store_note_write(hd_upload_store* store, u16 x, u16 y, u16 w, u16 h);
// Forgets every upload; the next id stays.
void hd_store_reset(hd_upload_store* store);
// Number of records; 0 without a store.
std::size_t hd_store_upload_count(const hd_upload_store* store);
// The record with that id, or null.
const hd_upload_record* hd_store_find(const hd_upload_store* store, u64 id);

// The "HDT1" form. serialize: 1 with *data (released with free) and *size;
// without a store, the empty header with next id 1; 0 (nothing written) when
// the store breaks the limits. validate: 1 when the bytes parse. deserialize:
// replaces the store's content only when the bytes parse; without a store a
// good parse still answers 1.
int hd_store_serialize(const hd_upload_store* store, u8** data, std::size_t* size);
int hd_store_validate(const u8* data, std::size_t size);
int hd_store_deserialize(hd_upload_store* store, const u8* data, std::size_t size);
// Parses the form; on success *next_id and (when asked) the records, in file
// order, with their boxes computed.
int hd_store_parse(const u8* data, std::size_t size, u64* next_id,
                   std::vector<hd_upload_record>* records);

// Ascending, distinct ids entered in the grid cells the rectangles touch.
std::vector<u64> hd_store_ids_in_rects(const hd_upload_store* store,
                                       const std::vector<hd_rect>& rects);
// A rectangle at (x & 0x3FF, y & 0x1FF) cut at the right and bottom edges:
// the part at the place, the part wrapped to the left, to the top, to both.
// Empty for w outside 1..1024 or h outside 1..512.
std::vector<hd_upload_fragment> hd_vram_rect_split(u32 x, u32 y, u32 w, u32 h);
std::vector<hd_rect> hd_vram_rect_pieces(u32 x, u32 y, u32 w, u32 h);
// F without C: top band, bottom band, left band, right band (each when not
// empty); F alone when they do not overlap.
std::vector<hd_upload_fragment> hd_fragment_subtract(const hd_upload_fragment& f,
                                                     const hd_rect& c);

// Index maintenance: enter every record again / one record / remove one.
void hd_store_rebuild_index(hd_upload_store* store);
void hd_store_index_upload(hd_upload_store* store, std::size_t index);
void hd_store_unindex_upload(hd_upload_store* store, std::size_t index);

// Box rules: empty when w or h is 0; union; overlap (a shared edge is none).
hd_rect hd_rect_union(const hd_rect& a, const hd_rect& b);
bool hd_rect_overlap(const hd_rect& a, const hd_rect& b);
