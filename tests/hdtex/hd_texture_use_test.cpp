// Texture uses: the VRAM box of a draw, palette records (entry counts at the
// CLUT's edge, widening, the semi-transparency mark, one record per CLUT
// position), 15-bit draws without DumpC16Textures, page snapshots per CLUT,
// and the worker's error reaching the caller.
#include "hdtex/hd_texture_use.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "hdtex/hd_hash.h"
#include "tests/hdtex/hd_dump_fixture.h"

using namespace hd_fixture;

TEST(HdTextureUse, DrawVramBox) {
  vram_image v;
  struct row {
    u16 page_x, page_y;
    u8 depth, u0, u1, v0, v1;
    bool ok;
    hd_vram_rect box;
  };
  // Box x and w count 16-bit VRAM words, and the u and v ranges include both ends. At depth 0 a
  // word holds 4 texels, so u 5 to 6 stays in word 1: x = 65, w = 1. At depth 1 it holds 2, so u 3
  // to 200 covers words 1 to 100. Refused are pages off the 64 x 256 raster, pages past the right
  // edge, depth 3 and reversed ranges. A page ending exactly at 1024 is fine, as 896 + 128 shows.
  const row rows[] = {
      {0, 0, 0, 0, 15, 0, 15, true, {0, 0, 4, 16}},
      {64, 256, 0, 5, 6, 10, 10, true, {65, 266, 1, 1}},
      {128, 0, 1, 3, 200, 4, 9, true, {129, 4, 100, 6}},
      {896, 0, 1, 0, 255, 0, 255, true, {896, 0, 128, 256}},
      {768, 256, 2, 0, 255, 0, 255, true, {768, 256, 256, 256}},
      {0, 128, 0, 0, 1, 0, 1, false, {}},
      {100, 0, 0, 0, 1, 0, 1, false, {}},
      {960, 0, 1, 0, 1, 0, 1, false, {}},  // 960 + 128 > 1024
      {896, 0, 2, 0, 1, 0, 1, false, {}},
      {0, 0, 3, 0, 1, 0, 1, false, {}},
      {0, 0, 0, 5, 4, 0, 1, false, {}},
      {0, 0, 0, 0, 1, 9, 8, false, {}},
  };
  for (const row& r : rows) {
    const hd_draw_request q = request(v, r.page_x, r.page_y, r.depth, r.u0, r.u1, r.v0, r.v1);
    hd_vram_rect box;
    ASSERT_EQ(hd_draw_vram_box(&q, &box), r.ok) << r.page_x << "," << r.page_y << " d" << +r.depth;
    if (r.ok) {
      EXPECT_EQ(std::make_tuple(box.x, box.y, box.w, box.h),
                std::make_tuple(r.box.x, r.box.y, r.box.w, r.box.h));
    }
  }
  hd_draw_request q = request(v, 0, 0, 0, 0, 1, 0, 1);
  // One word less than the 1024 * 512 of a full VRAM is refused. The box output may be null here.
  q.vram_words = 0x7FFFF;
  EXPECT_FALSE(hd_draw_vram_box(&q, nullptr));
  EXPECT_FALSE(hd_draw_vram_box(nullptr, nullptr));
}

TEST(HdTextureUse, PaletteEntryCountsAtTheClutEdge) {
  // A CLUT position must be a multiple of 16 below 1024; 8-bit at 1008 reads
  // the 16 entries left in the row, 4-bit at 1016 is no CLUT position.
  struct row {
    u8 depth;
    u16 clut_x;
    u16 clut_y;
    int result;
    u16 entries;
  };
  // The entry count is the smaller of the palette size (16 or 256) and the words left in the row:
  // 1024 - 992 = 32 for the 8-bit CLUT at 992, while 768 leaves exactly 256. A CLUT row of 512
  // lies below VRAM.
  const row rows[] = {{0, 0, 480, 1, 16},   {0, 1008, 480, 1, 16}, {1, 1008, 480, 1, 16},
                      {1, 768, 480, 1, 256}, {1, 992, 1, 1, 32},   {0, 1016, 480, 0, 0},
                      {1, 8, 480, 0, 0},     {0, 16, 512, 0, 0}};
  for (const row& r : rows) {
    tw_test::scratch_dir dir("texture_use");
    // A new pack for each row starts the record counters at 0, so the totals below belong to one
    // draw.
    auto pack = open_pack(dir.path());
    vram_image v;
    v.fill(0, 0, 64, 64, 3);
    // Values differ along the row, so a hash or last entry taken from the wrong position would not
    // match.
    for (u32 i = 0; i < 1024; ++i) v.at(i, 480) = static_cast<u16>(i * 3 + 1);
    for (u32 i = 0; i < 1024; ++i) v.at(i, 1) = static_cast<u16>(i * 5 + 2);
    ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 64, 64, v.data(), v.size()), 1);
    const hd_draw_request q = request(v, 0, 0, r.depth, 0, 15, 0, 15, r.clut_x, r.clut_y);
    // The result is 1 when the draw added or changed something to dump, 0 when there was nothing
    // new and -1 on an error.
    EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), r.result)
        << +r.depth << " @" << r.clut_x;
    const Source& s = *pack->dump.regions.front().source;
    // The source counts as used even if the CLUT position is refused and no palette is recorded.
    EXPECT_EQ(s.used, 1);
    if (r.result == 0) {
      EXPECT_TRUE(s.palette_records.empty());
      continue;
    }
    ASSERT_EQ(s.palette_records.size(), 1u);
    const palette_record& p = s.palette_records.front();
    EXPECT_EQ(p.entry_count, r.entries);
    // The hash covers the entries actually read, not the zero padding checked below.
    EXPECT_EQ(p.palette_hash, hd_xxh3_u16(&v.at(r.clut_x, r.clut_y), r.entries));
    EXPECT_EQ(p.palette[r.entries - 1], v.at(r.clut_x + r.entries - 1u, r.clut_y));
    if (r.entries < 256) {
      EXPECT_EQ(p.palette[r.entries], 0);
    }
    EXPECT_EQ(pack->dump.palette_records, 1u);
    EXPECT_EQ(s.dirty, 1);
  }
}

TEST(HdTextureUse, RecordsWidenAndTakeTheBlendMarkOnce) {
  tw_test::scratch_dir dir("texture_use");
  auto pack = open_pack(dir.path());
  vram_image v;
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 64, 64, v.data(), v.size()), 1);
  const hd_draw_request q = request(v, 0, 0, 0, 0, 15, 0, 15);
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 1);
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 0);
  // The first blended draw sets the mark and counts as a change. Repeating it changes nothing, and
  // a later opaque draw does not clear the mark.
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &q, 1, nullptr, 0), 1);
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &q, 1, nullptr, 0), 0);
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 0);
  // u 8 to 31 at 4 bits covers words 2 to 7, and v runs from 4 to 20. Joined with the first draw's
  // 4 x 16 words from (0, 0), the record grows to 8 x 21; it is widened in place, not duplicated.
  const hd_draw_request wider = request(v, 0, 0, 0, 8, 31, 4, 20);
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &wider, 0, nullptr, 0), 1);
  const Source& s = *pack->dump.regions.front().source;
  ASSERT_EQ(s.palette_records.size(), 1u);
  const palette_record& p = s.palette_records.front();
  EXPECT_EQ(std::make_tuple(p.x, p.y, p.w, p.h), std::make_tuple(0, 0, 8, 21));
  EXPECT_EQ(p.semi_transparent, 1);

  // The same colours at another CLUT position make a second record.
  for (u32 i = 0; i < 16; ++i) v.at(32 + i, 480) = v.at(i, 480);
  const hd_draw_request other = request(v, 0, 0, 0, 0, 15, 0, 15, 32, 480);
  // Records are told apart by CLUT position as well as by colours, so equal palettes do not merge.
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &other, 0, nullptr, 0), 1);
  EXPECT_EQ(s.palette_records.size(), 2u);
  EXPECT_EQ(pack->dump.palette_records, 2u);
}

TEST(HdTextureUse, FifteenBitDrawsOnlyMarkSourcesUsed) {
  vram_image v;
  for (const char* config : {"", "DumpC16Textures: yes\n"}) {
    tw_test::scratch_dir dir("texture_use");
    auto pack = open_pack(dir.path(), config);
    ASSERT_EQ(hd_dump_note_upload(pack.get(), 256, 0, 32, 32, v.data(), v.size()), 1);
    const hd_draw_request q = request(v, 256, 0, 2, 0, 31, 0, 31);
    // A 15-bit texture has no CLUT. By default the draw returns 0 and leaves no record; with the
    // option on it gets exactly one. The source is marked used in both cases.
    const int expect = config[0] == '\0' ? 0 : 1;
    EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), expect) << config;
    const Source& s = *pack->dump.regions.front().source;
    EXPECT_EQ(s.used, 1);
    EXPECT_EQ(s.palette_records.size(), static_cast<std::size_t>(expect));
  }
}

TEST(HdTextureUse, PageSnapshotsPerClut) {
  tw_test::scratch_dir dir("texture_use");
  auto pack = open_pack(dir.path(), "DumpTexturePages: true\n");
  vram_image v;
  v.fill(64, 0, 64, 256, 1);
  const hd_draw_request a = request(v, 64, 0, 0, 0, 31, 0, 31, 0, 480);
  const hd_draw_request b = request(v, 64, 0, 0, 0, 31, 0, 31, 16, 480);
  // No upload is noted in this test, so the page snapshots are what these draws add. Repeating a
  // page with the same CLUT adds none.
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &a, 0, nullptr, 0), 1);
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &a, 0, nullptr, 0), 0);
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &b, 0, nullptr, 0), 1);
  ASSERT_EQ(pack->dump.page_snapshots.size(), 2u);
  const Source& s0 = *pack->dump.page_snapshots[0].source;
  const Source& s1 = *pack->dump.page_snapshots[1].source;
  EXPECT_NE(&s0, &s1);
  // The snapshot takes the whole 4-bit page, 64 x 256 words, although the draw reads just 8 x 32
  // of it.
  EXPECT_EQ(std::make_tuple(s0.x, s0.y, s0.w, s0.h, s0.kind), std::make_tuple(64u, 0u, 64u, 256u, u8{1}));
  // Both snapshots hold the same page pixels and so the same hash, yet each CLUT has its own
  // Source.
  EXPECT_EQ(s0.hash, s1.hash);
  // A write to the second CLUT row drops only the page that drew with it.
  hd_dump_note_write(pack.get(), 20, 480, 1, 1);
  ASSERT_EQ(pack->dump.page_snapshots.size(), 1u);
  EXPECT_EQ(pack->dump.page_snapshots[0].clut_x, 0);
}

TEST(HdTextureUse, WorkerErrorReachesTheCaller) {
  tw_test::scratch_dir dir("texture_use");
  auto pack = open_pack(dir.path());
  vram_image v;
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 16, 16, v.data(), v.size()), 1);
  {
    // The error text is shared with the worker, so it is set under the worker's lock. The inner
    // scope releases the lock before the draw call below.
    std::lock_guard<std::mutex> hold(pack->worker.lock);
    pack->worker.error = "cannot write texture dump PNG";
  }
  const hd_draw_request q = request(v, 0, 0, 0, 0, 15, 0, 15);
  // Twelve bytes hold 11 characters and the terminator, so the message is cut rather than
  // overrunning the buffer.
  char text[12] = "";
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, text, sizeof text), -1);
  EXPECT_STREQ(text, "cannot writ");
  EXPECT_EQ(hd_dump_record_texture_use(nullptr, &q, 0, text, sizeof text), -1);
  // A null text with size 0 is allowed; the error is then reported by the result alone.
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), nullptr, 0, nullptr, 0), -1);
}

TEST(HdTextureUse, ThePaletteRecordBudgetDumpsOlderRecordsFirst) {
  tw_test::scratch_dir dir("texture_use");
  auto pack = open_pack(dir.path());
  vram_image v;
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 16, 64, v.data(), v.size()), 1);
  // 8-texel-wide draws: below the dump threshold, so making room writes no file.
  for (u32 i = 0; i < 8192; ++i) {
    // 64 CLUT columns times 128 rows (256 to 383) give 8192 different positions, so each draw
    // makes a new record. The last column is 63 * 16 = 1008, still a valid CLUT position.
    const hd_draw_request q = request(v, 0, 0, 0, 0, 7, 0, 15, static_cast<u16>((i % 64) * 16),
                                      static_cast<u16>(256 + i / 64));
    ASSERT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 1) << i;
  }
  EXPECT_EQ(pack->dump.palette_records, 8192u);
  // Row 400 was not used by the loop, so this draw needs one record more than the budget holds.
  const hd_draw_request next = request(v, 0, 0, 0, 0, 7, 0, 15, 0, 400);
  char text[64] = "";
  ASSERT_EQ(hd_dump_record_texture_use(pack.get(), &next, 0, text, sizeof text), 1) << text;
  // Room is made by clearing all 8192 older records, not just one; what remains is the record of
  // this draw.
  EXPECT_EQ(pack->dump.palette_records, 1u);
  ASSERT_EQ(pack->dump.regions.front().source->palette_records.size(), 1u);
  EXPECT_EQ(pack->dump.regions.front().source->palette_records.front().clut_y, 400);
  EXPECT_TRUE(pack->dump.engine_error.empty());
  EXPECT_TRUE(files_in(dir.path() / "dumps").empty());
}
