// The Hashes.ini match of a draw: coverage by surviving fragments, wrapped
// ranges and uploads, ambiguity, the palette CRC and the offsets.
#include "hdtex/hd_match.h"

#include <gtest/gtest.h>

#include <vector>

#include "hdtex/hd_hash.h"
#include "hdtex/hd_pack.h"

namespace {

struct fixture {
  hashes_ini_pack* pack = new hashes_ini_pack;
  std::vector<u16> vram = std::vector<u16>(HD_VRAM_WORDS, 0);
  ~fixture() { hashes_ini_pack_free(pack); }

  // Uploads w x h pixels of value seed.. at (x, y) into VRAM and the store;
  // gives the CRC.
  u32 upload(u32 x, u32 y, u32 w, u32 h, u16 seed) {
    std::vector<u16> px(w * h);
    for (u32 i = 0; i < px.size(); ++i) px[i] = static_cast<u16>(seed + i);
    for (u32 r = 0; r < h; ++r)
      for (u32 c = 0; c < w; ++c) vram[((y + r) & 511) * 1024 + ((x + c) & 1023)] = px[r * w + c];
    u32 crc = 0;
    EXPECT_EQ(hd_store_note_upload(&pack->store, static_cast<u16>(x), static_cast<u16>(y),
                                   static_cast<u16>(w), static_cast<u16>(h), px.data(), px.size(), &crc),
              1);
    return crc;
  }
  void entry(u32 hi, u32 lo, u8 ambiguous = 0) {
    hashes_ini_entry e;
    e.texture_crc = hi;
    e.palette_crc = lo;
    e.image_path = "x.png";
    e.ambiguous = ambiguous;
    pack->entries[u64{hi} << 32 | lo] = e;
    pack->upload_crcs.insert(hi);
  }
  int match(u32 texpage, u32 u0, u32 u1, u32 v0, u32 v1, hd_pack_match* m, u32 cx = 0, u32 cy = 0) {
    return hashes_ini_pack_match_args(pack, texpage, cx, cy, u0, u1, v0, v1, vram.data(), vram.size(), m);
  }
};

constexpr u32 C16 = 2u << 7;

}  // namespace

TEST(HdMatch, CoverageAndOffsets) {
  fixture f;
  const u32 crc = f.upload(64, 0, 32, 32, 100);
  f.entry(crc, 0);
  hd_pack_match m;
  ASSERT_EQ(f.match(C16 | 1, 3, 10, 5, 20, &m), 1);
  EXPECT_EQ(m.texture_crc, crc);
  EXPECT_EQ(m.palette_crc, 0u);
  EXPECT_EQ(m.upload_w, 32);
  EXPECT_EQ(m.upload_h, 32);
  EXPECT_EQ(m.offset_x, 3);
  EXPECT_EQ(m.offset_y, 5);
  // Partly outside the upload.
  EXPECT_EQ(f.match(C16 | 1, 20, 40, 0, 4, &m), 0);
  // A later write over part of the box.
  hd_store_note_write(&f.pack->store, 70, 10, 2, 2);
  EXPECT_EQ(f.match(C16 | 1, 3, 10, 5, 20, &m), 0);
  EXPECT_EQ(f.match(C16 | 1, 0, 4, 0, 4, &m), 1);  // the untouched corner still matches
  // Invalid requests.
  EXPECT_EQ(f.match(3u << 7, 0, 4, 0, 4, &m), -1);
  EXPECT_EQ(hashes_ini_pack_match_args(nullptr, C16, 0, 0, 0, 1, 0, 1, f.vram.data(), f.vram.size(), &m), -1);
  EXPECT_EQ(hashes_ini_pack_match_args(f.pack, C16, 0, 0, 0, 1, 0, 1, f.vram.data(), 100, &m), -1);
}

TEST(HdMatch, PaletteDepthsAndAmbiguity) {
  fixture f;
  // A 4-bit texture: 16 pixels wide hold 64 texels.
  const u32 crc = f.upload(128, 256, 16, 16, 7);
  for (u32 i = 0; i < 16; ++i) f.vram[480 * 1024 + 0 + i] = static_cast<u16>(0x1000 + i);
  const u32 pal = hd_clut_crc32(f.vram.data(), f.vram.size(), 0, 480, 0);
  f.entry(crc, pal);
  hd_pack_match m;
  const u32 page = 2 | 0x10;  // x 128, y 256, depth 0
  ASSERT_EQ(f.match(page, 13, 40, 0, 15, &m, 0, 480), 1);
  EXPECT_EQ(m.offset_x, 3);  // texel 13 lies in pixel 3
  EXPECT_EQ(f.match(page, 13, 40, 0, 15, &m, 16, 480), 0);  // other palette
  EXPECT_EQ(f.match(page | C16, 0, 10, 0, 10, &m, 0, 480), 0);  // depth 2 uses LO 0
  f.entry(crc, pal, 1);  // marked ambiguous
  EXPECT_EQ(f.match(page, 13, 40, 0, 15, &m, 0, 480), 2);
}

TEST(HdMatch, TwoCoveringRecordsAreAmbiguous) {
  fixture f;
  const u32 a = f.upload(0, 0, 16, 16, 1);
  f.entry(a, 0);
  // A second record over the same pixels (as a crafted companion file could
  // give): both cover the box.
  hd_upload_record twin = f.pack->store.records[0];
  twin.id = f.pack->store.next_id++;
  twin.crc = a ^ 1;
  f.pack->store.records.push_back(twin);
  hd_store_rebuild_index(&f.pack->store);
  f.entry(a ^ 1, 0);
  hd_pack_match m;
  EXPECT_EQ(f.match(C16, 0, 3, 0, 3, &m), 2);
}

TEST(HdMatch, WrappedUploadsAndRanges) {
  fixture f;
  const u32 crc = f.upload(1000, 0, 64, 8, 50);  // columns 1000..1023 and 0..39
  f.entry(crc, 0);
  hd_pack_match m;
  ASSERT_EQ(f.match(C16 | 0, 10, 20, 0, 7, &m), 1);  // the wrapped part, page 0
  EXPECT_EQ(m.offset_x, 34);  // counted from the upload's own left edge
  ASSERT_EQ(f.match(C16 | 15, 40, 63, 0, 7, &m), 1);  // page 960: columns 1000..1023
  EXPECT_EQ(m.offset_x, 0);
  // u 250..255 and 0..5 on page 0 at depth 2: columns 250..255 are not in it.
  EXPECT_EQ(f.match(C16, 250, 5, 0, 3, &m), 0);
  fixture g;
  const u32 wide = g.upload(0, 0, 256, 4, 9);
  g.entry(wide, 0);
  ASSERT_EQ(g.match(C16, 250, 5, 0, 3, &m), 1);
  EXPECT_EQ(m.offset_x, 250);
  hd_store_note_write(&g.pack->store, 3, 0, 1, 1);
  EXPECT_EQ(g.match(C16, 250, 5, 0, 3, &m), 0);  // column 3 is in the wrapped half
  EXPECT_EQ(g.match(C16, 250, 255, 0, 3, &m), 1);
}
