// The upload store: the fragment examples, writes at and past the edges,
// records that vanish, and the "HDT1" form: exact bytes of an empty store,
// round trips, and a table of damaged inputs that leave the store as it was.
#include "hdtex/hd_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "hdtex/hd_hash.h"

namespace {

// Mirrors the six fields of hd_upload_fragment and adds operator==, so whole vectors compare in
// one EXPECT_EQ. x, y, w, h lie in VRAM; sx, sy is where the piece starts inside the upload.
struct frag {
  u32 x, y, w, h, sx, sy;
  bool operator==(const frag& o) const {
    return x == o.x && y == o.y && w == o.w && h == o.h && sx == o.sx && sy == o.sy;
  }
};

std::vector<frag> frags(const hd_upload_record& r) {
  std::vector<frag> out;
  for (const hd_upload_fragment& f : r.fragments) out.push_back({f.x, f.y, f.w, f.h, f.sx, f.sy});
  return out;
}

// Neighbouring pixels differ by 7, modulo 65536. Equal seeds give equal pixels and so equal crcs;
// the id tests use seeds 5 and 6 to get different ones.
std::vector<u16> pixels(u32 n, u16 seed) {
  std::vector<u16> p(n);
  for (u32 i = 0; i < n; ++i) p[i] = static_cast<u16>(seed + i * 7);
  return p;
}

struct store_fixture {
  hd_upload_store s;
  store_fixture() { hd_store_init(&s); }
  // The pixel count passed is exactly w * h. Widening w to u32 first keeps the product unsigned
  // instead of promoting both u16 values to int.
  int upload(u16 x, u16 y, u16 w, u16 h, u16 seed = 1, u32* crc = nullptr) {
    const std::vector<u16> p = pixels(u32{w} * h, seed);
    return hd_store_note_upload(&s, x, y, w, h, p.data(), p.size(), crc);
  }
};

// The store hands out a buffer the caller must release with std::free, so the bytes are copied
// first. After a failed call data is null and size 0, which yields an empty vector.
std::vector<u8> serialized(const hd_upload_store* s) {
  u8* data = nullptr;
  std::size_t size = 0;
  EXPECT_EQ(hd_store_serialize(s, &data, &size), 1);
  std::vector<u8> out(data, data + size);
  std::free(data);
  return out;
}

// Low byte first: 1025 (0x0401) becomes 01 04. Bits above the low 16 are dropped.
void put16(std::vector<u8>& b, u32 v) {
  b.push_back(static_cast<u8>(v));
  b.push_back(static_cast<u8>(v >> 8));
}
void put32(std::vector<u8>& b, u32 v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put64(std::vector<u8>& b, u64 v) {
  put32(b, static_cast<u32>(v));
  put32(b, static_cast<u32>(v >> 32));
}

// The 24-byte head: magic at 0, version at 4, next id at 8, record count at 16, reserved at 20.
// The damage table further down patches these offsets directly.
std::vector<u8> header(u64 next_id, u32 count, u32 reserved = 0, u32 version = 1) {
  std::vector<u8> b;
  put32(b, HD_STORE_MAGIC);
  put32(b, version);
  put64(b, next_id);
  put32(b, count);
  put32(b, reserved);
  return b;
}

// One record takes 20 bytes plus 12 per fragment. The crc is an arbitrary constant; the form
// carries no pixels to check it against, and the undamaged form in the tests below still
// validates.
void record(std::vector<u8>& b, u64 id, u32 w, u32 h, const std::vector<frag>& fs) {
  put64(b, id);
  put32(b, 0x1234);
  put16(b, w);
  put16(b, h);
  put32(b, static_cast<u32>(fs.size()));
  for (const frag& f : fs)
    for (u32 v : {f.x, f.y, f.w, f.h, f.sx, f.sy}) put16(b, v);
}

}  // namespace

TEST(HdStore, WrappingUploadSplitsIntoFour) {
  store_fixture f;
  // x runs to 1048, 24 past the 1024 edge, and y to 520, 8 past 512. Hence the widths 24 + 24 and
  // heights 12 + 8.
  ASSERT_EQ(f.upload(1000, 500, 48, 20), 1);
  ASSERT_EQ(f.s.records.size(), 1u);
  const hd_upload_record& r = f.s.records[0];
  // The order matters, since vectors compare element by element: the unwrapped part, wrapped in x,
  // wrapped in y, then both. sx and sy move on by the 24 columns and 12 rows already placed.
  const std::vector<frag> expect = {{1000, 500, 24, 12, 0, 0},
                                    {0, 500, 24, 12, 24, 0},
                                    {1000, 0, 24, 8, 0, 12},
                                    {0, 0, 24, 8, 24, 12}};
  EXPECT_EQ(frags(r), expect);
  // The box is the bounding rectangle of the fragments. Pieces at opposite edges stretch it over
  // all of VRAM, though just 960 pixels are covered.
  EXPECT_EQ(r.box.x, 0u);
  EXPECT_EQ(r.box.y, 0u);
  EXPECT_EQ(r.box.w, 1024u);
  EXPECT_EQ(r.box.h, 512u);
}

TEST(HdStore, WriteCutsAHole) {
  store_fixture f;
  ASSERT_EQ(f.upload(0, 0, 64, 64), 1);
  hd_store_note_write(&f.s, 16, 16, 32, 32);
  ASSERT_EQ(f.s.records.size(), 1u);
  // Full-width strips above and below the hole come first, then the left and right pieces beside
  // it. Their areas are 1024 + 1024 + 512 + 512 = 3072, which is 4096 less the 1024 overwritten.
  const std::vector<frag> expect = {{0, 0, 64, 16, 0, 0},
                                    {0, 48, 64, 16, 0, 48},
                                    {0, 16, 16, 32, 0, 16},
                                    {48, 16, 16, 32, 48, 16}};
  EXPECT_EQ(frags(f.s.records[0]), expect);
  // A hole in the middle leaves the outer extent alone, so the box stays 64 x 64.
  EXPECT_EQ(f.s.records[0].box.w, 64u);
  EXPECT_EQ(f.s.records[0].box.h, 64u);
}

TEST(HdStore, WritesThatChangeNothing) {
  const struct {
    u16 x, y, w, h;
  } cases[] = {
      {64, 0, 10, 10},    // touches the right edge of the box only
      {0, 64, 10, 10},    // the bottom edge
      {10, 10, 0, 5},     // width 0
      {10, 10, 1025, 5},  // width 1025
      {10, 10, 5, 513},   // height 513
      {500, 300, 20, 20}, // far away
  };
  // A new store per case keeps the cases independent. Comparing serialized bytes also catches a
  // changed id, crc or next id, not just changed fragments.
  for (const auto& c : cases) {
    store_fixture f;
    ASSERT_EQ(f.upload(0, 0, 64, 64), 1);
    const std::vector<u8> before = serialized(&f.s);
    hd_store_note_write(&f.s, c.x, c.y, c.w, c.h);
    EXPECT_EQ(serialized(&f.s), before) << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

TEST(HdStore, UploadOverUploadAndIds) {
  store_fixture f;
  u32 crc1 = 0, crc2 = 0;
  ASSERT_EQ(f.upload(32, 32, 16, 16, 5, &crc1), 1);
  // The second upload covers the first completely. Record 1 is left without fragments and is
  // dropped, and its id is not handed out again.
  ASSERT_EQ(f.upload(32, 32, 16, 16, 6, &crc2), 1);
  ASSERT_EQ(f.s.records.size(), 1u);
  EXPECT_EQ(f.s.records[0].id, 2u);
  EXPECT_EQ(f.s.records[0].crc, crc2);
  EXPECT_EQ(hd_store_find(&f.s, 1), nullptr);
  ASSERT_NE(hd_store_find(&f.s, 2), nullptr);
  // Identical pixels elsewhere: same crc, a new id.
  u32 crc3 = 0;
  ASSERT_EQ(f.upload(200, 100, 16, 16, 6, &crc3), 1);
  EXPECT_EQ(crc3, crc2);
  EXPECT_EQ(hd_store_upload_count(&f.s), 2u);
  const std::vector<u16> p = pixels(16 * 16, 6);
  EXPECT_EQ(crc2, hd_crc32_u16(p.data(), p.size()));
  // A whole-VRAM upload is taken and covers everything.
  std::vector<u16> all(HD_VRAM_WORDS, 3);
  // This upload takes id 4 and removes records 2 and 3, which it covers.
  ASSERT_EQ(hd_store_note_upload(&f.s, 0, 0, 1024, 512, all.data(), all.size(), nullptr), 1);
  ASSERT_EQ(f.s.records.size(), 1u);
  EXPECT_EQ(f.s.records[0].id, 4u);
  // After a reset the ids go on.
  hd_store_reset(&f.s);
  EXPECT_EQ(hd_store_upload_count(&f.s), 0u);
  ASSERT_EQ(f.upload(0, 0, 8, 8), 1);
  EXPECT_EQ(f.s.records[0].id, 5u);
}

TEST(HdStore, UploadRefusals) {
  store_fixture f;
  std::vector<u16> p(2048, 1);
  // A nonzero start value shows that a refused upload writes 0 to the crc output.
  u32 crc = 99;
  EXPECT_EQ(hd_store_note_upload(nullptr, 0, 0, 4, 4, p.data(), p.size(), &crc), 0);
  EXPECT_EQ(crc, 0u);
  EXPECT_EQ(hd_store_note_upload(&f.s, 0, 0, 0, 4, p.data(), p.size(), nullptr), 0);
  // 1025 words are needed and 2048 are given, so it is the width that refuses this call and not a
  // lack of pixels.
  EXPECT_EQ(hd_store_note_upload(&f.s, 0, 0, 1025, 1, p.data(), p.size(), nullptr), 0);
  EXPECT_EQ(hd_store_note_upload(&f.s, 0, 0, 4, 513, p.data(), p.size(), nullptr), 0);
  // 4 x 4 needs 16 words; 15 is one short.
  EXPECT_EQ(hd_store_note_upload(&f.s, 0, 0, 4, 4, p.data(), 15, nullptr), 0);
  EXPECT_EQ(hd_store_note_upload(&f.s, 0, 0, 4, 4, nullptr, 16, nullptr), 0);
  // Refused uploads use up no id.
  EXPECT_EQ(f.s.next_id, 1u);
}

TEST(HdStore, NoUploadOnceTheLastIdIsTaken) {
  // A form read back may carry the largest next id; no id is left below it.
  std::vector<u8> b = header(~u64{0}, 1);
  // A record's id must be below the next id, so the largest id possible here is two below 2^64.
  // Taking the last id for a new upload would wrap the next id to 0, a value the form does not
  // allow.
  record(b, ~u64{0} - 1, 16, 16, {{0, 0, 16, 16, 0, 0}});
  store_fixture f;
  ASSERT_EQ(hd_store_deserialize(&f.s, b.data(), b.size()), 1);
  EXPECT_EQ(f.upload(100, 100, 8, 8), 0);
  EXPECT_EQ(serialized(&f.s), b);
}

TEST(HdStore, GridListsIdsNearARectangle) {
  // Grid cells are 32 x 32 pixels, 32 across and 16 down, numbered row by row. Position (992, 480)
  // is column 31, row 15: 15 * 32 + 31 = 511.
  store_fixture f;
  ASSERT_EQ(f.upload(0, 0, 32, 32), 1);      // cell 0
  ASSERT_EQ(f.upload(992, 480, 32, 32), 1);  // cell 511
  ASSERT_EQ(f.upload(40, 0, 40, 8), 1);      // cells 1, 2
  // The answer is by cell, not by pixel. The query covers x 0 to 32 and so reaches cell 1, which
  // lists id 3 although that upload starts at x = 40. Callers get candidates, not confirmed
  // overlaps.
  EXPECT_EQ(hd_store_ids_in_rects(&f.s, {{0, 0, 33, 1}}), (std::vector<u64>{1, 3}));
  // Ids come back ascending, even though the first rectangle is the one that finds id 2.
  EXPECT_EQ(hd_store_ids_in_rects(&f.s, {{1000, 500, 5, 5}, {0, 0, 1, 1}}),
            (std::vector<u64>{1, 2}));
  EXPECT_EQ(hd_store_ids_in_rects(&f.s, {{500, 200, 0, 5}}), (std::vector<u64>{}));
  EXPECT_EQ(f.s.grid[2], (std::vector<u64>{3}));
}

TEST(HdStore, EmptyStoreIs24Bytes) {
  store_fixture f;
  // Eight different byte values would expose any swap in the byte order of the next id.
  f.s.next_id = 0x0102030405060708ull;
  const std::vector<u8> expect = header(0x0102030405060708ull, 0);
  EXPECT_EQ(serialized(&f.s), expect);
  EXPECT_EQ(expect.size(), 24u);
  EXPECT_EQ(std::memcmp(expect.data(), "HDT1", 4), 0);
  // A null store serializes like a new one: no records and next id 1.
  EXPECT_EQ(serialized(nullptr), header(1, 0));
}

TEST(HdStore, RoundTrip) {
  store_fixture f;
  ASSERT_EQ(f.upload(1000, 500, 48, 20), 1);
  ASSERT_EQ(f.upload(100, 100, 64, 64), 1);
  hd_store_note_write(&f.s, 110, 120, 10, 10);
  const std::vector<u8> bytes = serialized(&f.s);
  // Both records hold four fragments: the first from wrapping, the second from the hole cut by the
  // write. That makes 24 + 40 + 96 = 160 bytes.
  EXPECT_EQ(bytes.size(), 24u + 20 * 2 + 12 * (4 + 4));
  store_fixture g;
  ASSERT_EQ(hd_store_deserialize(&g.s, bytes.data(), bytes.size()), 1);
  EXPECT_EQ(serialized(&g.s), bytes);
  EXPECT_EQ(g.s.next_id, 3u);
  // The wrapped upload's box covers all of VRAM, so it stands in every cell.
  EXPECT_EQ(hd_store_ids_in_rects(&g.s, {{115, 115, 1, 1}}), (std::vector<u64>{1, 2}));
  // With a null store the call just reports whether the bytes are valid.
  EXPECT_EQ(hd_store_deserialize(nullptr, bytes.data(), bytes.size()), 1);
}

TEST(HdStore, DamagedFormsAreRefusedAndChangeNothing) {
  // Ids need not be consecutive: 1 and 3 are fine below next id 5. The second record's fragments
  // meet at x = 116 without overlapping.
  std::vector<u8> good = header(5, 2);
  record(good, 1, 16, 16, {{0, 0, 16, 16, 0, 0}});
  record(good, 3, 32, 8, {{100, 100, 16, 8, 0, 0}, {116, 100, 16, 8, 16, 0}});
  // Works on a copy, so each entry carries its own damage and good stays intact.
  auto with = [&](auto change) {
    std::vector<u8> b = good;
    change(b);
    return b;
  };
  std::vector<u8> cross = header(5, 2);  // one record's fragment lies on the other's
  record(cross, 1, 16, 16, {{0, 0, 16, 16, 0, 0}});
  record(cross, 2, 16, 16, {{8, 8, 16, 16, 0, 0}});
  std::vector<u8> inner = header(5, 1);  // two fragments of one record overlap
  record(inner, 1, 32, 32, {{0, 0, 16, 16, 0, 0}, {8, 0, 16, 16, 8, 0}});
  std::vector<u8> dup = header(5, 2);
  record(dup, 1, 16, 16, {{0, 0, 16, 16, 0, 0}});
  record(dup, 1, 16, 16, {{64, 0, 16, 16, 0, 0}});
  std::vector<u8> id_at_next = header(3, 1);
  record(id_at_next, 3, 16, 16, {{0, 0, 16, 16, 0, 0}});
  std::vector<u8> no_frags = header(3, 1);
  record(no_frags, 1, 16, 16, {});
  std::vector<u8> past_edge = header(3, 1);
  // 1020 + 16 = 1036 passes the 1024 edge; fragments in the form must already be split.
  record(past_edge, 1, 16, 16, {{1020, 0, 16, 16, 0, 0}});
  std::vector<u8> past_upload = header(3, 1);
  // sx 1 plus width 16 reaches 17 in an upload 16 wide.
  record(past_upload, 1, 16, 16, {{0, 0, 16, 16, 1, 0}});
  std::vector<u8> wide = header(3, 1);
  record(wide, 1, 1025, 16, {{0, 0, 16, 16, 0, 0}});
  // Patched bytes refer to the header offsets. For the count, 0x01 at 16 and 0x20 at 17 give
  // 0x2001, which is 8193.
  const struct {
    const char* what;
    std::vector<u8> bytes;
  } cases[] = {
      {"trailing byte", with([](std::vector<u8>& b) { b.push_back(0); })},
      {"short by one", with([](std::vector<u8>& b) { b.pop_back(); })},
      {"reserved not 0", with([](std::vector<u8>& b) { b[20] = 1; })},
      {"version 2", with([](std::vector<u8>& b) { b[4] = 2; })},
      {"magic", with([](std::vector<u8>& b) { b[0] = 'X'; })},
      {"next id 0", with([](std::vector<u8>& b) { std::memset(b.data() + 8, 0, 8); })},
      {"count above the records", with([](std::vector<u8>& b) { b[16] = 3; })},
      {"count above 8192", with([](std::vector<u8>& b) { b[16] = 0x01; b[17] = 0x20; })},
      {"duplicate id", dup},
      {"id equal to the next id", id_at_next},
      {"overlap inside a record", inner},
      {"overlap across records", cross},
      {"no fragments", no_frags},
      {"past the right edge", past_edge},
      {"past the upload", past_upload},
      {"width 1025", wide},
      {"header only, short", std::vector<u8>(good.begin(), good.begin() + 23)},
  };
  // The base form must pass first, or the refusals below would prove nothing about the individual
  // damage.
  ASSERT_EQ(hd_store_validate(good.data(), good.size()), 1);
  for (const auto& c : cases) {
    store_fixture f;
    ASSERT_EQ(f.upload(300, 300, 20, 20), 1);
    const std::vector<u8> before = serialized(&f.s);
    EXPECT_EQ(hd_store_validate(c.bytes.data(), c.bytes.size()), 0) << c.what;
    EXPECT_EQ(hd_store_deserialize(&f.s, c.bytes.data(), c.bytes.size()), 0) << c.what;
    EXPECT_EQ(serialized(&f.s), before) << c.what;
    // The grid is not part of the serialized bytes, so it needs its own check after a refused
    // load.
    EXPECT_EQ(hd_store_ids_in_rects(&f.s, {{305, 305, 1, 1}}), (std::vector<u64>{1})) << c.what;
  }
  EXPECT_EQ(hd_store_validate(nullptr, 24), 0);
}

TEST(HdStore, SerializeRefusesBrokenStores) {
  store_fixture f;
  ASSERT_EQ(f.upload(0, 0, 8, 8), 1);
  f.s.next_id = 1;  // the record's id is no longer below it
  // Junk start values prove that a failing call resets both outputs. The pointer is never
  // dereferenced.
  u8* data = reinterpret_cast<u8*>(1);
  std::size_t size = 5;
  EXPECT_EQ(hd_store_serialize(&f.s, &data, &size), 0);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(hd_store_serialize(&f.s, nullptr, &size), 0);
  store_fixture many;
  for (u32 i = 0; i < HD_STORE_MAX_RECORDS + 1; ++i) {
    hd_upload_record r;
    r.id = i + 1;
    r.width = 1;
    r.height = 1;
    // Gives each record its own pixel, so no overlap can cause the refusal; the count alone is one
    // too many. Dropping the last record makes the same store acceptable.
    r.fragments.push_back({i % 1024, i / 1024, 1, 1, 0, 0});
    many.s.records.push_back(r);
  }
  many.s.next_id = HD_STORE_MAX_RECORDS + 2;
  EXPECT_EQ(hd_store_serialize(&many.s, &data, &size), 0);
  many.s.records.pop_back();
  ASSERT_EQ(hd_store_serialize(&many.s, &data, &size), 1);
  // 20 bytes of record plus 12 for its one fragment make 32.
  EXPECT_EQ(size, 24u + 32u * HD_STORE_MAX_RECORDS);
  EXPECT_EQ(hd_store_validate(data, size), 1);
  std::free(data);
}

TEST(HdStore, SubtractKeepsOffsetsWithThePixels) {
  const hd_upload_fragment f{10, 20, 30, 40, 5, 6};
  const std::vector<hd_upload_fragment> parts = hd_fragment_subtract(f, {15, 25, 5, 5});
  ASSERT_EQ(parts.size(), 4u);
  for (const hd_upload_fragment& p : parts) {
    // Each piece must keep the distance between upload offset and VRAM position, here -5 and -14,
    // or it would point at the wrong pixels. The i64 casts keep the difference from wrapping as
    // unsigned.
    EXPECT_EQ(static_cast<i64>(p.sx) - p.x, 5 - 10);
    EXPECT_EQ(static_cast<i64>(p.sy) - p.y, 6 - 20);
  }
  EXPECT_EQ(hd_fragment_subtract(f, {40, 20, 5, 5}).size(), 1u);  // shares an edge only
  EXPECT_TRUE(hd_fragment_subtract(f, {0, 0, 100, 100}).empty());
  EXPECT_TRUE(hd_vram_rect_split(0, 0, 0, 1).empty());
  EXPECT_TRUE(hd_vram_rect_split(0, 0, 1, 513).empty());
  // The origin wraps before splitting: 1030 - 1024 = 6.
  EXPECT_EQ(hd_vram_rect_split(1030, 520, 4, 4)[0].x, 6u);
}
