// Dump tracking of VRAM uploads: wrapped write pieces, the reset on an
// oversized write, cutting regions by split depth, coalescing of adjacent
// uploads, the snapshot budget (refusal and forced dumps of the oldest), the
// 8,192-entry bounds, copies converted to writes, and null packs.
#include "hdtex/hd_dump_track.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "hdtex/hd_hash.h"
#include "hdtex/hd_texture_use.h"
#include "tests/hdtex/hd_dump_fixture.h"

using namespace hd_fixture;

namespace {

// Keeps the order of the regions, so comparing the result also pins the order in which a cut
// leaves its remainders.
std::vector<std::tuple<u32, u32, u32, u32>> rects(const std::vector<dump_region>& regions) {
  std::vector<std::tuple<u32, u32, u32, u32>> out;
  for (const dump_region& r : regions) out.emplace_back(r.x, r.y, r.w, r.h);
  return out;
}

}  // namespace

// A tracked write is at most 1024 by 512, so it crosses each edge at most once and four pieces are
// enough.
TEST(HdDumpTrack, WritePiecesWrapAtTheEdges) {
  struct row {
    u32 x, y, w, h;
    bool tracked;
    std::vector<std::tuple<u32, u32, u32, u32>> pieces;
  };
  // In the first row 1000 + 40 passes 1024, giving widths 24 and 16, and 500 + 20 passes 512,
  // giving heights 12 and 8. The pieces come in the order unwrapped, wrapped in x, wrapped in y,
  // wrapped in both. An origin outside VRAM is wrapped first: (1030,520) becomes (6,8). A write of
  // exactly 1024 by 512 is still tracked, while 2000 words across or 513 rows is not.
  const row rows[] = {
      {1000, 500, 40, 20, true, {{1000, 500, 24, 12}, {0, 500, 16, 12}, {1000, 0, 24, 8}, {0, 0, 16, 8}}},
      {10, 20, 30, 40, true, {{10, 20, 30, 40}}},
      {1030, 520, 10, 10, true, {{6, 8, 10, 10}}},
      {1020, 5, 8, 4, true, {{1020, 5, 4, 4}, {0, 5, 4, 4}}},
      {3, 510, 4, 4, true, {{3, 510, 4, 2}, {3, 0, 4, 2}}},
      {0, 0, 1024, 512, true, {{0, 0, 1024, 512}}},
      {5, 5, 2000, 10, false, {}},
      {5, 5, 10, 513, false, {}},
  };
  for (const row& r : rows) {
    hd_vram_rect out[4];
    // Starting at -1 keeps the loop below empty for an untracked write, whether the call sets the
    // count to 0 or leaves it alone.
    int n = -1;
    EXPECT_EQ(hd_vram_write_pieces(r.x, r.y, r.w, r.h, out, &n), r.tracked) << r.x << "," << r.y;
    std::vector<std::tuple<u32, u32, u32, u32>> got;
    for (int i = 0; i < n; ++i) got.emplace_back(out[i].x, out[i].y, out[i].w, out[i].h);
    EXPECT_EQ(got, r.pieces) << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }
}

TEST(HdDumpTrack, WrappedWriteCutsRegionsOnBothSides) {
  tw_test::scratch_dir dir("dump_track");
  auto pack = open_pack(dir.path(), "MaxVRAMWriteSplits: 1\n");
  vram_image v;
  // Uploads at the four corners, each met by one piece of the wrapped write.
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 992, 496, 32, 16, v.data(), v.size()), 1);
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 32, 16, v.data(), v.size()), 1);
  // The write splits into four pieces, and each upload is met by just one of them. That matters
  // with a split limit of 1: a second piece touching a remainder would drop it instead of cutting
  // it again.
  hd_dump_note_write(pack.get(), 1000, 500, 40, 20);
  // (992,496,32,16) loses (1000,500)-(1024,512): above band and left part stay.
  // (0,0,32,16) loses (0,0)-(16,8): the band below and the part right stay.
  EXPECT_EQ(rects(pack->dump.regions),
            (std::vector<std::tuple<u32, u32, u32, u32>>{
                {992, 496, 32, 4}, {992, 500, 8, 12}, {0, 8, 32, 8}, {16, 0, 16, 8}}));
  for (const dump_region& r : pack->dump.regions) EXPECT_EQ(r.split_depth, 1u);
}

// A write 2000 words wide cannot be cut into pieces, so nothing tracked can be relied on
// afterwards. The upload covers rows 64 to 79 and the write starts at row 3 with 10 rows, so the
// region goes although the rows never meet.
TEST(HdDumpTrack, OversizedWriteResetsEverything) {
  tw_test::scratch_dir dir("dump_track");
  auto pack = open_pack(dir.path());
  vram_image v;
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 64, 64, 16, 16, v.data(), v.size()), 1);
  // Read before the write, so that the last check shows the reset moves the generation on.
  const u64 gen = hd_dump_vram_generation(pack.get());
  hd_dump_note_write(pack.get(), 700, 3, 2000, 10);
  EXPECT_TRUE(pack->dump.regions.empty());
  EXPECT_TRUE(pack->dump.pending.empty());
  EXPECT_EQ(pack->dump.held_bytes, 0u);
  EXPECT_GT(hd_dump_vram_generation(pack.get()), gen);
}

TEST(HdDumpTrack, SplitDepthDecidesWhetherARegionIsCut) {
  vram_image v;
  {
    tw_test::scratch_dir dir("dump_track");
    auto pack = open_pack(dir.path());  // MaxVRAMWriteSplits 0
    ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 64, 64, v.data(), v.size()), 1);
    hd_dump_note_write(pack.get(), 8, 8, 16, 16);
    EXPECT_TRUE(pack->dump.regions.empty());
    EXPECT_TRUE(pack->dump.pending.empty());  // flushed: nothing can draw from it
    EXPECT_EQ(pack->dump.held_bytes, 0u);
  }
  tw_test::scratch_dir dir("dump_track");
  auto pack = open_pack(dir.path(), "MaxVRAMWriteSplits: 1\n");
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 64, 64, v.data(), v.size()), 1);
  hd_dump_note_write(pack.get(), 8, 8, 16, 16);
  // The write covers columns and rows 8 to 23. The bands above and below keep the full width of
  // 64, while the left and right parts take just the 16 written rows, so the four remainders do
  // not overlap.
  EXPECT_EQ(rects(pack->dump.regions), (std::vector<std::tuple<u32, u32, u32, u32>>{
                                           {0, 0, 64, 8}, {0, 24, 64, 40}, {0, 8, 8, 16}, {24, 8, 40, 16}}));
  // The four remainders share one Source. A cut takes no new snapshot, and the Source stays
  // pending while a region still refers to it.
  ASSERT_EQ(pack->dump.pending.size(), 1u);
  for (const dump_region& r : pack->dump.regions) {
    EXPECT_EQ(r.split_depth, 1u);
    EXPECT_EQ(r.source, pack->dump.pending.front());
  }
  // A partial write of a depth-1 remainder drops it; a full cover drops too.
  hd_dump_note_write(pack.get(), 0, 0, 4, 4);
  // The 4 by 4 write touches just the top band, which already has depth 1, the limit. The whole
  // band goes, including the 60 columns that were not written.
  EXPECT_EQ(rects(pack->dump.regions), (std::vector<std::tuple<u32, u32, u32, u32>>{
                                           {0, 24, 64, 40}, {0, 8, 8, 16}, {24, 8, 40, 16}}));
  hd_dump_note_write(pack.get(), 0, 0, 1024, 512);
  EXPECT_TRUE(pack->dump.regions.empty());
  // With the last region gone nothing refers to the Source any more, so it leaves the pending list
  // too.
  EXPECT_TRUE(pack->dump.pending.empty());
}

TEST(HdDumpTrack, AdjacentUploadsCoalesceWithinTheLimits) {
  vram_image v;
  // Varied words make the hash check below depend on where each word lies; a VRAM of zeros would
  // hide halves joined in the wrong order.
  v.fill(0, 0, 128, 256, 5);
  struct row {
    const char* config;
    std::size_t sources;
    u32 first_w;
  };
  // The uploads are 64 words wide, so a limit of 64 joins them and 63 does not. The limit applies
  // to the uploads and not to the result, which is 128 words wide under a limit of 64.
  const row rows[] = {{"", 2, 64}, {"MaxVRAMWriteCoalesceWidth: 64\n", 1, 128},
                      {"MaxVRAMWriteCoalesceWidth: 63\n", 2, 64}};
  for (const row& r : rows) {
    tw_test::scratch_dir dir("dump_track");
    auto pack = open_pack(dir.path(), r.config);
    ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 64, 256, v.data(), v.size()), 1);
    ASSERT_EQ(hd_dump_note_upload(pack.get(), 64, 0, 64, 256, v.data(), v.size()), 1);
    EXPECT_EQ(pack->dump.pending.size(), r.sources) << r.config;
    EXPECT_EQ(pack->dump.regions.size(), r.sources);
    EXPECT_EQ(pack->dump.regions.front().source->w, r.first_w);
    if (r.sources == 1) {
      const Source& s = *pack->dump.regions.front().source;
      // A joined Source hashes like a single upload of the whole 128 by 256 rectangle. Its bytes
      // are counted once, with nothing left over from the first half.
      EXPECT_EQ(s.hash, hd_xxh3_vram_rect(v.data(), v.size(), 0, 0, 128, 256));
      EXPECT_EQ(pack->dump.held_bytes, 128u * 256 * 2);
    }
  }
  // Vertical joining, and a drawn-from Source is never joined.
  tw_test::scratch_dir dir("dump_track");
  auto pack = open_pack(dir.path(), "MaxVRAMWriteCoalesceHeight: 16\n");
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 64, 16, v.data(), v.size()), 1);
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 16, 64, 16, v.data(), v.size()), 1);
  ASSERT_EQ(pack->dump.pending.size(), 1u);
  EXPECT_EQ(pack->dump.regions.front().source->h, 32u);
  const hd_draw_request q = request(v, 0, 0, 2, 0, 3, 0, 3);
  EXPECT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 0);  // 15-bit: marks used
  // This upload touches the joined area and is within the height limit of 16, so the draw above is
  // what keeps it a separate Source.
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 32, 64, 16, v.data(), v.size()), 1);
  EXPECT_EQ(pack->dump.pending.size(), 2u);
}

TEST(HdDumpTrack, SnapshotBudget) {
  vram_image v;
  {
    tw_test::scratch_dir dir("dump_track");
    auto pack = open_pack(dir.path(), "MaxHashCacheVRAMUsageMB: 0\n");
    // With a budget of 0 even 512 bytes do not fit and there is nothing to force out, so the
    // upload is refused and the reason is kept in engine_error.
    EXPECT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 16, 16, v.data(), v.size()), 0);
    EXPECT_TRUE(pack->dump.pending.empty());
    EXPECT_EQ(pack->dump.engine_error, "upload snapshot exceeds bounded authoring budget");
  }
  // 1 MiB holds two half-VRAM uploads; a third forces the oldest out.
  tw_test::scratch_dir dir("dump_track");
  auto pack = open_pack(dir.path(), "MaxHashCacheVRAMUsageMB: 1\n");
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 512, 512, v.data(), v.size()), 1);
  // Remembered before the budget runs out, so the checks below can tell which Source was forced
  // out.
  const source_ref first = pack->dump.pending.front();
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 512, 0, 512, 512, v.data(), v.size()), 1);
  // Each upload takes 512 * 512 * 2 = 524288 bytes, so two fill the budget exactly and the next
  // snapshot has no room.
  EXPECT_EQ(pack->dump.held_bytes, 1u << 20);
  // A snapshot with no room dumps and forgets the oldest pending Source.
  const source_ref third = hd_upload_snapshot(pack.get(), {0, 0, 16, 16}, v.data(), 0);
  ASSERT_TRUE(third);
  // One Source left and one came in, so the count stays at 2. The regions of the Source that left
  // must go with it, as the last check shows.
  EXPECT_EQ(pack->dump.pending.size(), 2u);
  EXPECT_NE(pack->dump.pending.front(), first);
  EXPECT_EQ(pack->dump.pending.back(), third);
  EXPECT_EQ(pack->dump.held_bytes, 512u * 512 * 2 + 16 * 16 * 2);
  for (const dump_region& r : pack->dump.regions) EXPECT_NE(r.source, first);
}

// Each upload covers a different word, so no region is lost to an overwrite. The bound alone
// removes entries: 8200 - 8192 = 8, which are uploads 0 to 7.
TEST(HdDumpTrack, RegionsAndPendingStayWithinTheirBounds) {
  tw_test::scratch_dir dir("dump_track");
  auto pack = open_pack(dir.path());
  vram_image v;
  for (u32 i = 0; i < 8200; ++i)
    ASSERT_EQ(hd_dump_note_upload(pack.get(), i % 1024, i / 1024, 1, 1, v.data(), v.size()), 1);
  EXPECT_EQ(pack->dump.pending.size(), 8192u);
  EXPECT_EQ(pack->dump.regions.size(), 8192u);
  EXPECT_EQ(pack->dump.held_bytes, 8192u * 2);
  // The oldest were forced out: the first region is upload 8.
  EXPECT_EQ(pack->dump.regions.front().x, 8u);
}

TEST(HdDumpTrack, CopiesConvertedToWritesSnapshotTheTextureAgain) {
  tw_test::scratch_dir dir("dump_track");
  auto pack = open_pack(dir.path(), "ConvertCopiesToWrites: true\n");
  vram_image v;
  v.fill(0, 0, 64, 64, 9);
  // The 16 palette entries lie at (0,480), the default palette position of request(), so the 4-bit
  // draw below has colours to record.
  for (u32 i = 0; i < 16; ++i) v.at(i, 480) = static_cast<u16>(0x1000 + i);
  ASSERT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 64, 64, v.data(), v.size()), 1);
  const source_ref before = pack->dump.regions.front().source;
  const hd_draw_request q = request(v, 0, 0, 0, 0, 63, 0, 31);  // 16 x 32 words
  ASSERT_EQ(hd_dump_record_texture_use(pack.get(), &q, 0, nullptr, 0), 1);

  // A copy takes two steps: it is noted before VRAM changes, while the old texture can still be
  // dumped, and committed once the new words are in place. The destination (16,16) lies inside the
  // uploaded texture.
  ASSERT_EQ(hd_dump_note_copy(pack.get(), 200, 200, 16, 16, 8, 8, v.data(), v.size()), 1);
  EXPECT_TRUE(before->palette_records.empty());  // dumped before the copy
  EXPECT_EQ(pack->dump.copy_rewrites.size(), 1u);
  EXPECT_TRUE(pack->dump.regions.empty());
  // The test changes VRAM itself, because hd_dump_note_copy is given const words and cannot
  // perform the copy.
  for (u32 j = 0; j < 8; ++j)
    for (u32 i = 0; i < 8; ++i) v.at(16 + i, 16 + j) = 0x7777;
  ASSERT_EQ(hd_dump_commit(pack.get(), v.data(), v.size()), 1);
  ASSERT_EQ(pack->dump.regions.size(), 1u);
  const dump_region& r = pack->dump.regions.front();
  EXPECT_NE(r.source, before);
  // The new snapshot covers the whole 64 by 64 texture and not just the 8 by 8 block, so its hash
  // matches the texture as it now stands.
  EXPECT_EQ(std::make_tuple(r.x, r.y, r.w, r.h), std::make_tuple(0u, 0u, 64u, 64u));
  EXPECT_EQ(r.source->hash, hd_xxh3_vram_rect(v.data(), v.size(), 0, 0, 64, 64));
  EXPECT_EQ(hd_dump_commit(pack.get(), v.data(), v.size()), 0);  // nothing pending now
  char why[128] = "";
  ASSERT_EQ(hd_dump_finalize(pack.get(), why, sizeof why), 1) << why;
  // The one file belongs to the texture as it was drawn before the copy. The new Source has had no
  // draw and adds none.
  EXPECT_EQ(files_in(dir.path() / "dumps").size(), 1u);

  // A copy across the VRAM edge is a plain write of the destination.
  EXPECT_EQ(hd_dump_note_copy(pack.get(), 1000, 0, 0, 0, 64, 8, v.data(), v.size()), 0);
  // The source runs from column 1000 to 1064, past the edge. The destination overlaps the tracked
  // region, which is dropped because the split limit is 0 here.
  EXPECT_TRUE(pack->dump.regions.empty());
  EXPECT_EQ(hd_dump_note_copy(pack.get(), 0, 0, 8, 8, 4, 4, nullptr, 0), 0);
}

TEST(HdDumpTrack, NullPackAndBadUploads) {
  vram_image v;
  // This call returns nothing, so the test passes if it simply comes back.
  hd_dump_note_write(nullptr, 0, 0, 4, 4);
  EXPECT_EQ(hd_dump_note_upload(nullptr, 0, 0, 4, 4, v.data(), v.size()), 0);
  EXPECT_EQ(hd_dump_note_copy(nullptr, 0, 0, 4, 4, 4, 4, v.data(), v.size()), 0);
  EXPECT_EQ(hd_dump_commit(nullptr, v.data(), v.size()), 0);
  EXPECT_FALSE(hd_upload_snapshot(nullptr, {0, 0, 4, 4}, v.data(), 0));
  hd_dump_flush_pending(nullptr);
  hd_dump_reset(nullptr);
  tw_test::scratch_dir dir("dump_track");
  auto pack = open_pack(dir.path());
  EXPECT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 4, 4, nullptr, 0), 0);
  // The size must cover all of VRAM: one word short is refused even though the 4 by 4 rectangle
  // itself would fit.
  EXPECT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 4, 4, v.data(), v.size() - 1), 0);
  // 1020 + 8 passes column 1024. A write there would be cut in two, but an upload across the edge
  // is refused.
  EXPECT_EQ(hd_dump_note_upload(pack.get(), 1020, 0, 8, 4, v.data(), v.size()), 0);
  EXPECT_EQ(hd_dump_note_upload(pack.get(), 0, 0, 0, 4, v.data(), v.size()), 0);
  // A refused upload must leave no Source behind.
  EXPECT_TRUE(pack->dump.pending.empty());
}
